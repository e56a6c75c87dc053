#include "commands/interactive.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/colour_input.h"
#include "commands/css_colours.h"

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
  for (const std::unique_ptr<Model>& model : session.models()) {
    words.first.push_back(model->name());
    if (model->hasSettings()) withSettings.push_back(model->name());
  }
  for (const NamedColour& named : CssColours()) words.first.emplace_back(named.name);
  words.after.emplace_back("settings", std::move(withSettings));
  lines.SetCompletions(std::move(words));
}

int RunLineMode(Session& session, LineReader& lines, std::ostream& out, std::ostream& err,
                const LineModeOptions& options) {
  int status = kExitOk;
  // Lines read from a file or a pipe are named by number in errors, as
  // convert names them; at a prompt the line is the one just typed.
  unsigned long lineNumber = 0;
  auto fail = [&](const std::string& error) {
    out.flush();
    err << "kcxhost: ";
    if (!options.prompt) err << "line " << lineNumber << ": ";
    err << EscapeForMessage(error) << '\n';
    if (!options.prompt) status = kExitBadInput;
  };
  auto show = [&] {
    out << session.Render(options.json, options.swatch);
    for (const std::string& crash : session.TakeCrashReports()) fail(crash);
  };
  // Nothing is shown until a colour is typed: the black a session starts
  // with is no colour the user asked for.
  bool colourTyped = false;
  if (options.prompt) out << "Type help for the commands.\n";
  std::string line;
  bool tooLong = false;
  // Output that cannot be written ends the mode; the caller reports it.
  while (out.flush()) {
    if (!lines.Next(options.prompt ? "kcxhost> " : nullptr, line, tooLong)) {
      if (options.prompt) out << '\n';
      break;
    }
    ++lineNumber;
    const std::string problem = InputLineProblem(line, tooLong);
    if (!problem.empty()) {
      fail(problem);
      continue;
    }
    Command command = ParseCommand(line);
    std::string error;
    switch (command.kind) {
      case Command::kShow:
        if (options.prompt && colourTyped) show();
        break;
      case Command::kColour:
        if (session.Apply(command.colour, error)) {
          colourTyped = true;
          show();
        } else {
          fail(error);
        }
        break;
      case Command::kSettings:
        out.flush();
        if (session.Settings(
                command.model,
                [&](const std::string& line) {
                  out.flush();
                  err << "kcxhost: " << EscapeForMessage(line) << '\n';
                },
                error) == kExitOk) {
          if (colourTyped) show();
        } else {
          fail(error);
        }
        break;
      case Command::kList:
        out << session.List(options.json, options.files);
        break;
      case Command::kHelp:
        out << kLineModeHelp;
        break;
      case Command::kQuit:
        return status;
      case Command::kInvalid:
        fail(WithNumberModel(command.error, session.models()));
        break;
    }
  }
  return status;
}

}  // namespace kcx::host
