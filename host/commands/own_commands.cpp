// kcxhost's own commands, chosen by its own options rather than a command's
// name: a colour shown in every notation, --list, --settings, and the line
// mode when none of them is asked for; with kcxhost's help, which is theirs.
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_entries.h"
#include "commands/command_host.h"
#include "commands/interactive.h"
#include "commands/line_reader.h"
#include "commands/png_writer.h"
#include "commands/usage_words.h"
#include "notation/colour_input.h"
#include "notation/css_colours.h"
#include "system/host_system.h"
#include "text/escape.h"

namespace kcx::host {

namespace {

// Defines what kcxhost does when no named subcommand is asked for, as CommandEntry records,
// together with the options and help text of the program itself. Each record joins a function that
// registers options, a test on Host and a function that runs. The registered options write into
// the shared Host while the command line is parsed; the tests and runners then read it, so neither
// is of use before parsing. Each runner first calls LoadSession and returns an exit status that
// takes in the one loading left. RunShow serves both the plain colour display and --settings.
constexpr const char* kFooterBeforeSettingsFile =
    R"text(COLOUR is one of:
  10,20,30, "10 20 30" or "rgb(10, 20, 30)"   red, green and blue, 0..255
  "#0A141E", 0A141E, "#ABC" or HEX=0A141E     hex; #ABC is #AABBCC
  "#0A141EFF", "rgba(10, 20, 30, 1)"          with an alpha of full opacity
  "hsl(211, 50%, 8%)"                         CSS hue, saturation, lightness
  rebeccapurple, Red                          a CSS colour name, any letter case
  HLS=211,20,128 or "HLS 211 20 128"          a value in one model's notation
The model name is the one the module reports, in any letter case. Blanks
around the "=" are dropped (HLS = 211, 20, 128). Numbers are separated by
commas and/or blanks; a text value (CMYK) starts at its first character that
is not a blank and is passed on as typed, in code page 932 (the modules'
text, shown in UTF-8): a character with several codes there goes as the one
the system's converter gives (not sign as 81 CA), one with none is refused,
and bytes that are not UTF-8 go as they are. A CSS name of several words is
one colour ("light blue", "Light  Blue"), unless its first word names a model.
RGB, HEX, CSS names and words that start with no letter are the host's own:
--list notes a module of such a name.
A bare 0x0A141E is refused as ambiguous (#0A141E, or a model's number as
DWORD=0x0A141E). Several words are read, in this order: all of them as one
colour (10 20 30); else joined as one CSS name (light blue; so orange red is
orangered, not two colours); else each word a colour of its own, each shown
in turn (tomato red).

The line mode: with no COLOUR, --list, --settings or COMMAND, kcxhost reads
lines of its own commands: interactively on a terminal (with line editing,
Tab completion of commands and names, and a history, where built with
libedit; Ctrl-C drops the line being typed), or without prompts from a pipe
or file (then the exit status is 1 if any line failed). Its commands, which
are not subcommands of kcxhost:
  COLOUR                      make it the current colour and show it
  settings MODEL              run the model's settings command
  list                        the loaded modules
  help                        its commands
  quit, exit                  leave (so does the end of input)
Lines are at most 65535 bytes and hold no NUL byte; a UTF-8 byte order mark
at the start is skipped.

The plug-in folder defaults to the folder of kcxhost itself, or to ../lib/kcx
from it when it holds no .KCX (as installed); module files are found whatever
the letter case of .KCX. --list and --verbose tell the folder and files in
use. The settings file is
)text";
// (the settings file, as SettingsFileHelp says)
constexpr const char* kFooterBeforeFolders =
    R"text(The colour swatch is shown with --color always, or with --color auto (the
default) when standard output is a terminal and NO_COLOR is not set.

A settings command (--settings MODEL, or settings in the line mode) says what
the module is about to ask, then what changed: "HLS: unchanged" or "HLS:
changed, saved in FILE" (status 0); "changed for this run, but not saved in
FILE" or "FILE changed, but the module's results did not" (status 2). A
settings file named with --ini in a folder that does not exist is read as
missing, and fails a settings command only.

Environment:
  NO_COLOR          set to anything but "": no swatch with --color auto
  COLORTERM         truecolor or 24bit: the swatch in 24-bit colour, else the
                    nearest of 256 colours
)text";
// (the user's folders, as UserFoldersHelp says)
constexpr const char* kFooterAfterFolders =
    R"text(
Exit status:
  0  done.
  1  bad input: a colour or value that does not parse, that its model refuses
     or that names no loaded model; a line of convert that failed; a module
     that does not conform (check); a file in the plug-in folder that does not
     load as a module (the others are still used); a slice of plane that the
     model refuses whole.
  2  bad usage: bad arguments, among them a model named in an option or
     argument that is not loaded (or has no settings); a plug-in folder that
     is missing or holds no module; a settings folder that cannot be made; a
     file that cannot be read or written, standard output among them; a
     settings change not saved, or saved with no change in the results.
  3  check only: nothing failed, but some checks were skipped, as for a
     module built for another system.

Examples:
  kcxhost 10,20,30              the colour in every notation
  kcxhost HLS=211,20,128        the colour of a value typed in HLS
  kcxhost tomato red            two colours, one after the other
  kcxhost --json tomato         the same as JSON
  kcxhost --list                the modules found, and the files in use
  kcxhost --settings HLS        the HLS module's settings question
  kcxhost check MYMODEL.KCX     does a new module keep the contract?
  kcxhost plane HLS --out hls.png
                                hue across, lightness down, as a picture
  kcxhost convert --to HLS,CMYK < colours.txt
                                each colour in HLS and CMYK, one per line
)text";

// The colours the words of the command line stand for, in this order of
// precedence: all the words as one colour ("10 20 30", "HLS 211 20 128");
// else the words joined as one CSS name ("light blue", and so "orange red" is
// orangered); else each word a colour of its own ("tomato red"). False, with
// `error`, when none of these reads.
bool ColoursOfWords(const std::vector<std::string>& words,
                    const std::vector<std::unique_ptr<Model>>& models,
                    std::vector<ColourInput>& colours, std::string& error) {
  // Two spellings of the same words are built in one pass: for "light" and "blue", `whole` is
  // "light blue" and `joined` is "lightblue". `whole` is tried first, so numbers split by the
  // shell, such as 10 20 30, are read as one colour. Callers pass at least one word.
  std::string whole;
  std::string joined;
  for (const std::string& word : words) {
    whole += (whole.empty() ? "" : " ") + word;
    joined += word;
  }
  ColourInput input;
  std::string wholeError;
  const bool wholeRead = SplitColourInput(whole, input, wholeError);
  // Reading alone does not settle it: several words can read as a model's name and its value
  // though no such model is loaded. They count as one colour only if they give RGB directly or the
  // model is found. A single word is accepted either way, as there is nothing left to split.
  if (wholeRead && (input.isRgb || words.size() == 1 || FindModel(models, input.model))) {
    colours = {input};
    return true;
  }
  if (words.size() > 1) {
    // FindCssColour comes first so that only a real colour name profits from joining. Without it,
    // words such as "1 2 3 4 5 6" could be run together and taken for hex digits.
    if (FindCssColour(joined) != nullptr && SplitColourInput(joined, input, error)) {
      colours = {input};
      return true;
    }
    std::vector<ColourInput> each;
    std::string wordError;
    for (const std::string& word : words) {
      ColourInput colour;
      // In a list every word must be a colour by itself, so a value in a model's notation (isRgb
      // false) ends the loop too. Such a word has read without an error, and if `wordError` is
      // still empty the message is made here. Stopping early leaves `each` shorter than `words`,
      // which the size test below relies on.
      if (!SplitColourInput(word, colour, wordError) || !colour.isRgb) {
        if (wordError.empty()) wordError = UnknownWordMessage(models, word);
        break;
      }
      each.push_back(colour);
    }
    if (each.size() == words.size()) {
      colours = std::move(each);
      return true;
    }
    // A list that starts with a colour of its own: the word that is none.
    if (!each.empty()) {
      error = wordError;
      return false;
    }
  }
  // Reached when the first word is no colour of its own, or when there is just one word. The error
  // for the whole text is then reported, since no list of colours had begun.
  if (!wholeRead) {
    error = wholeError;
    return false;
  }
  // The text reads as a model's value, but no such model was found. It is still returned as a
  // success, with the model's name in `input`, and session.Apply has the last word on it; ShowEach
  // passes a refusal on to FailColour.
  colours = {input};
  return true;
}

// A colour that does not read or is refused; but a first word that names
// nothing and is near a command's name was most likely meant as the command.
int FailColour(const Host& host, const Session& session, const std::string& error) {
  // front() needs at least one colour word. Both callers keep to this: RunShow tests for it, and
  // ShowEach gets here only from within its loop over colours that were read from those words.
  const std::string& first = host.colourWords.front();
  const std::string command = CommandSuggestion(first);
  // The suggestion gives way to a real meaning of the word: if it names a loaded model or a CSS
  // colour, the fault lies in the rest of the input, and the original error is kept.
  if (!command.empty() && FindModel(session.models(), first) == nullptr &&
      FindCssColour(first) == nullptr) {
    return Fail(kExitBadInput,
                "no command, colour or model named " + text::QuoteForMessage(first) + command);
  }
  return Fail(kExitBadInput,
              WithTakenNotation(WithNumberModel(error, session.models()), first, session.models()));
}

// Each colour in turn, once each has been read; a model value is converted
// after any settings command, on the scale it leaves.
int ShowEach(const Host& host, Session& session, const std::vector<ColourInput>& colours,
             const LoadedSession& loaded) {
  // The output is gathered and printed only after the last colour has been applied. If the second
  // of two colours is refused, the first is not printed either, and standard output stays empty.
  std::string shown;
  for (const ColourInput& input : colours) {
    std::string error;
    if (!session.Apply(input, error)) return FailColour(host, session, error);
    // A blank line parts the text displays, and none comes before the first. In JSON no such
    // separator is added.
    if (!shown.empty() && !host.json) shown += '\n';
    shown += session.Render(host.json, loaded.swatch);
  }
  std::cout << shown;
  // ReportCrashes comes after the loop because the conversions call into the modules, so a crash
  // may come as late as the last colour. It is given the status from loading, so that a problem
  // found then is not lost.
  return ReportCrashes(session, loaded.status);
}

// The colours shown, after the settings command if asked for. A colour that
// cannot parse fails before any question is asked.
int RunShow(CommandArgs*, Host& host) {
  // `loaded` owns the session, so it must outlive the reference taken below. When LoadSession
  // returns false, `status` holds the exit status to return.
  LoadedSession loaded;
  int status = kExitOk;
  if (!LoadSession(host, loaded, status)) return status;
  Session& session = *loaded.session;
  std::vector<ColourInput> colours;
  std::string error;
  if (!host.colourWords.empty() &&
      !ColoursOfWords(host.colourWords, session.models(), colours, error)) {
    return FailColour(host, session, error);
  }
  // The colours have been read by now but not converted. ShowEach does that afterwards, so a model
  // value is taken on the scale the settings command has just set.
  if (host.settings) {
    status = session.Settings(
        host.settingsModel,
        [](const std::string& line) {
          // Standard output is flushed before the note goes to standard error, so that text
          // already printed keeps its place ahead of the note when both go to one terminal.
          std::cout.flush();
          std::cerr << "kcxhost: " << text::EscapeForMessage(line) << '\n';
        },
        error);
    // A settings command that does not end in kExitOk stops here, and colours given with it are
    // not shown.
    if (status != kExitOk) return Fail(status, error);
    if (host.colourWords.empty()) return loaded.status;
  }
  return ShowEach(host, session, colours, loaded);
}

// The list is printed even if loading left a status other than success; that status is still
// returned, so a script can see the trouble as well as the modules that did load.
int RunList(CommandArgs*, Host& host) {
  LoadedSession loaded;
  int status = kExitOk;
  if (!LoadSession(host, loaded, status)) return status;
  std::cout << loaded.session->List(host.json, loaded.files);
  return loaded.status;
}

// Whether standard input is a terminal decides both the prompts and the reader: a terminal gets
// TerminalLineReader with the history file, a pipe or file gets FileLineReader.
int RunLineMode(CommandArgs*, Host& host) {
  LoadedSession loaded;
  int status = kExitOk;
  if (!LoadSession(host, loaded, status)) return status;
  Session& session = *loaded.session;
  LineModeOptions options;
  options.prompt = StdinIsTerminal();
  options.json = host.json;
  options.swatch = loaded.swatch;
  options.files = loaded.files;
  std::unique_ptr<LineReader> lines =
      options.prompt ? TerminalLineReader(HistoryFile()) : FileLineReader(stdin, std::cout);
  // `lines` is declared after `loaded`, so it is destroyed before the session its completions were
  // set from. Keep that order.
  SetLineModeCompletions(*lines, session);
  // This is a call to another function of the same name with five arguments, not recursion. The
  // larger status wins: if loading left 1 and the lines give 0, the result is 1.
  return std::max(RunLineMode(session, *lines, std::cout, std::cerr, options), loaded.status);
}

// The words go straight into host.colourWords, and RunShow ignores its CommandArgs, so there is no
// argument object to return. The same holds for the other functions here that add options.
std::unique_ptr<CommandArgs> AddColourWords(CLI::App& app, Host& host, ValueHints& hints) {
  CLI::Option* colours = app.add_option("COLOUR", host.colourWords,
                                        "the colour or colours to show (several words: see below)")
                             ->type_name("");
  hints[colours] = {ValueHint::kColourOrCommand, {}};
  return nullptr;
}

// excludes() looks the other options up by name, and CLI11 throws if one is not registered yet.
// AddColourWords and AddSettings must therefore have run on the same `app` before this.
std::unique_ptr<CommandArgs> AddList(CLI::App& app, Host& host, ValueHints&) {
  app.add_flag("--list", host.list,
               "list the modules (file, name, author, versions, exports) and the files in use")
      ->excludes("COLOUR")
      ->excludes("--settings");
  return nullptr;
}

// host.settings records that the option was given, apart from the model's name, so the entries'
// tests need not judge the name. The callback runs during parsing and holds `host` by reference,
// so `host` must outlive `app`.
std::unique_ptr<CommandArgs> AddSettings(CLI::App& app, Host& host, ValueHints& hints) {
  CLI::Option* settings =
      app.add_option("--settings", host.settingsModel,
                     "run MODEL's settings command (then show COLOUR, if given)")
          ->type_name("MODEL")
          ->each([&host](const std::string&) { host.settings = true; });
  hints[settings] = {ValueHint::kModelWithSettings, {}};
  return nullptr;
}

// The line mode has no option of its own, but its entry still needs a function in this place.
std::unique_ptr<CommandArgs> AddNothing(CLI::App&, Host&, ValueHints&) {
  return nullptr;
}

}  // namespace

void AddHostOptions(CLI::App& app, Host& host, ValueHints& hints) {
  // The help text is in three pieces because the settings file and the user's folders are
  // described by functions. The first piece ends in the middle of a sentence, which
  // SettingsFileHelp completes, so mind the wording and blanks at the joins. The std::string
  // conversions are needed because two C strings cannot be added.
  app.footer(kFooterBeforeSettingsFile + std::string(SettingsFileHelp()) + kFooterBeforeFolders +
             std::string(UserFoldersHelp()) + kFooterAfterFolders);
  app.set_help_flag("-h,--help", "show this help");
  // The first line is the version; the second says what this build can do.
  app.set_version_flag("-V,--version",
                       std::string("kcxhost ") + KCX_HOST_VERSION + "\nline editing: " +
                           (HasLineEditing() ? "libedit" : "none (plain lines)") +
                           "; pictures: " + (CanWritePng() ? "libpng" : "none"),
                       "show the version, and whether line editing and pictures are built in");
  CLI::Option* plugins =
      app.add_option("--plugins", host.pluginFolder, "folder of the .KCX modules")
          ->type_name("DIR");
  hints[plugins] = {ValueHint::kFolder, {}};
  // CheckSettingsFile runs while the command line is parsed, so a path it refuses is reported
  // before any module is loaded. Its empty description keeps extra words out of the help beside
  // FILE.
  CLI::Option* ini =
      app.add_option("--ini", host.settingsFile, "the settings file handed to the modules")
          ->type_name("FILE")
          ->check(CLI::Validator(CheckSettingsFile, "", "settings file"));
  hints[ini] = {ValueHint::kFile, {}};
  app.add_flag("--json", host.json, "print JSON instead of aligned text");
  app.add_flag("-v,--verbose", host.verbose,
               "tell the plug-in folder, the settings file and the history file in use");
  AddColourOption(app, host, hints,
                  "colour (swatches, check's verdicts): auto (on a terminal), always, never");
  AddTimeLimitOption(app, host.callTimeLimit);
}

// Colours given together with --settings are left to SettingsCommand, so the tests of these two
// entries never both hold.
CommandEntry ShowCommand() {
  return {"show",
          "COLOUR...",
          "show each colour in every notation",
          CommandEntry::kOwnOptions,
          AddColourWords,
          [](const Host& host) { return !host.colourWords.empty() && !host.settings; },
          RunShow};
}

// The colours are optional here: with `--settings HLS` alone RunShow ends after the settings
// command, and with `--settings HLS 10,20,30` it goes on to show the colour.
CommandEntry SettingsCommand() {
  return {"--settings",
          "--settings MODEL [COLOUR...]",
          "run a model's settings command, then show the colours",
          CommandEntry::kOwnOptions,
          AddSettings,
          [](const Host& host) { return host.settings; },
          RunShow};
}

// Testing host.list is enough, since the parser refuses --list together with COLOUR or --settings.
CommandEntry ListCommand() {
  return {"--list",
          "--list",
          "list the modules and the files in use",
          CommandEntry::kOwnOptions,
          AddList,
          [](const Host& host) { return host.list; },
          RunList};
}

// This test holds for any Host, so the entry must be tried after the others; placed earlier, it
// would take their command lines.
CommandEntry LineModeCommand() {
  return {"line mode",
          "",
          "read the line mode's commands, one a line",
          CommandEntry::kOwnOptions,
          AddNothing,
          [](const Host&) { return true; },
          RunLineMode};
}

}  // namespace kcx::host
