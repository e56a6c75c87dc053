#include "commands/interactive.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "notation/colour_input.h"
#include "notation/css_colours.h"
#include "text/escape.h"

namespace kcx::host {

const std::string_view kLineModeHelp =
    "Type a colour to make it the current one and see it in every notation:\n"
    "  10,20,30   10 20 30   rgb(10, 20, 30)    red, green and blue, 0..255\n"
    "  #0A141E   0A141E   #ABC   rebeccapurple  hex, or a CSS colour name\n"
    "  hsl(211, 50%, 8%)   HEX=0A141E           CSS hsl(), hex named\n"
    "  HLS 211 20 128   HLS=211,20,128          a value in a model's notation\n"
    "  CMYK 20,10,0,200                         (model names in any letter case)\n"
    "The commands of this mode:\n"
    "  settings HLS   change a model's settings\n"
    "  list           the loaded modules and the files in use\n"
    "  help           this text\n"
    "  quit           leave (so does exit, or the end of input)\n"
    "On a terminal, Tab completes commands and names, Ctrl-C drops the line\n"
    "being typed, and the up arrow brings back earlier lines.\n";

void SetLineModeCompletions(LineReader& lines, const Session& session) {
  LineCompletions words;
  words.first = {"help", "list", "settings", "quit", "exit"};
  std::vector<std::string> withSettings;
  // Names as typed: UTF-8, as they are shown.
  for (const std::unique_ptr<Model>& model : session.models()) {
    const std::string name = ShownName(*model);
    words.first.push_back(name);
    words.valued.push_back(name);
    if (model->hasSettings()) withSettings.push_back(name);
  }
  for (const NamedColour& named : CssColours()) words.first.emplace_back(named.name);
  words.after.emplace_back("settings", std::move(withSettings));
  lines.SetCompletions(std::move(words));
}

namespace {

// One run of the line mode: what it has shown and how it will end.
class LineMode {
 public:
  LineMode(Session& session, std::ostream& out, std::ostream& err, const LineModeOptions& options)
      : session_(session), out_(out), err_(err), options_(options) {}

  int status() const { return status_; }

  // Reads and does the next line; false at the end of input or on "quit".
  bool Next(LineReader& lines) {
    if (!lines.Next(options_.prompt ? "kcxhost> " : nullptr, line_, tooLong_)) {
      if (options_.prompt) out_ << '\n';
      return false;
    }
    ++lineNumber_;
    const std::string problem = InputLineProblem(line_, tooLong_);
    if (!problem.empty()) {
      Fail(problem);
      return true;
    }
    return Do(ParseCommand(line_));
  }

 private:
  bool Do(const Command& command) {
    std::string error;
    switch (command.kind) {
      case Command::kShow:
        if (options_.prompt && colourTyped_) Show();
        break;
      case Command::kColour:
        if (!session_.Apply(command.colour, error)) {
          Fail(error);
          break;
        }
        colourTyped_ = true;
        Show();
        break;
      case Command::kSettings:
        Settings(command.model);
        break;
      case Command::kList:
        out_ << session_.List(options_.json, options_.files);
        break;
      case Command::kHelp:
        out_ << kLineModeHelp;
        break;
      case Command::kQuit:
        return false;
      case Command::kInvalid:
        Fail(WithTakenNotation(WithNumberModel(command.error, session_.models()), line_,
                               session_.models()));
        break;
    }
    return true;
  }

  void Settings(const std::string& model) {
    out_.flush();
    std::string error;
    const auto tell = [&](const std::string& line) {
      out_.flush();
      err_ << "kcxhost: " << text::EscapeForMessage(line) << '\n';
    };
    if (session_.Settings(model, tell, error) != kExitOk) {
      Fail(error);
    } else if (colourTyped_) {
      Show();
    }
  }

  // Lines read from a file or a pipe are named by number in errors, as
  // convert names them; at a prompt the line is the one just typed.
  void Fail(const std::string& error) {
    out_.flush();
    err_ << "kcxhost: ";
    if (!options_.prompt) err_ << "line " << lineNumber_ << ": ";
    err_ << text::EscapeForMessage(error) << '\n';
    if (!options_.prompt) status_ = kExitBadInput;
  }

  void Show() {
    out_ << session_.Render(options_.json, options_.swatch);
    for (const std::string& crash : session_.TakeCrashReports()) Fail(crash);
  }

  Session& session_;
  std::ostream& out_;
  std::ostream& err_;
  const LineModeOptions& options_;
  int status_ = kExitOk;
  unsigned long lineNumber_ = 0;
  // Nothing is shown until a colour is typed: the black a session starts
  // with is no colour the user asked for.
  bool colourTyped_ = false;
  std::string line_;
  bool tooLong_ = false;
};

}  // namespace

int RunLineMode(Session& session, LineReader& lines, std::ostream& out, std::ostream& err,
                const LineModeOptions& options) {
  LineMode mode(session, out, err, options);
  if (options.prompt) out << "Type help for the commands.\n";
  // Output that cannot be written ends the mode; the caller reports it.
  while (out.flush() && mode.Next(lines)) {
  }
  return mode.status();
}

}  // namespace kcx::host
