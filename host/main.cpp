// kcxhost: loads the colour-model plug-ins (.KCX) of a folder and shows a
// colour in every notation they know, turns a value typed in one of them back
// into the colour, converts colours in bulk, checks that a module keeps the
// contract, and draws a model's values.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "check/check.h"
#include "commands/colour_input.h"
#include "commands/convert.h"
#include "commands/css_colours.h"
#include "commands/interactive.h"
#include "commands/line_reader.h"
#include "commands/plane.h"
#include "commands/png_writer.h"
#include "commands/session.h"
#include "modules/model_description.h"
#include "modules/models.h"
#include "modules/module_worker.h"
#include "system/host_system.h"

namespace {

namespace fs = std::filesystem;
using namespace kcx::host;

constexpr const char* kFooter =
    R"text(COLOUR is one of:
  10,20,30, "10 20 30" or "rgb(10, 20, 30)"   red, green and blue, 0..255
  "#0A141E", 0A141E, "#ABC" or HEX=0A141E     hex; #ABC is #AABBCC
  "#0A141EFF", "rgba(10, 20, 30, 1)"          with an alpha of full opacity
  "hsl(211, 50%, 8%)"                         CSS hue, saturation, lightness
  rebeccapurple, Red                          a CSS colour name, any letter case
  HLS=211,20,128 or "HLS 211 20 128"          a value in one model's notation
The model name is the one the module reports, in any letter case. Numbers are
separated by commas and/or blanks; a text value (CMYK) is passed on as typed.
A bare 0x0A141E is refused as ambiguous (#0A141E, or a model's number as
DWORD=0x0A141E). Several words are read, in this order: all of them as one
colour (10 20 30); else joined as one CSS name (light blue; so orange red is
orangered, not two colours); else each word a colour of its own, each shown
in turn (tomato red).

Commands (kcxhost COMMAND ...):
  convert --to LIST [FILE...] convert colours read one per line
  check FILE...               tell whether module files keep the contract
  plane MODEL --out FILE      draw a slice of a model's values as a PNG
  help [COMMAND]              this help, or the help of one command
See kcxhost COMMAND --help for each.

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
)text"
#ifdef _WIN32
    R"text(%APPDATA%\kcxhost\kcxhost.ini.
)text"
#else
    R"text($XDG_CONFIG_HOME/kcxhost/kcxhost.ini (or ~/.config/kcxhost/kcxhost.ini).
)text"
#endif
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
)text"
#ifdef _WIN32
    R"text(  APPDATA           the settings file is %APPDATA%\kcxhost\kcxhost.ini
  LOCALAPPDATA      the history is %LOCALAPPDATA%\kcxhost\history

Files:
  %APPDATA%\kcxhost\kcxhost.ini      the settings file handed to the modules
                                     (or --ini FILE)
  %LOCALAPPDATA%\kcxhost\history     the line mode's history, one line each
  *.KCX                              the modules, beside kcxhost.exe
)text"
#else
    R"text(  XDG_CONFIG_HOME   the settings file is $XDG_CONFIG_HOME/kcxhost/kcxhost.ini
                    (an absolute path; else ~/.config/kcxhost/kcxhost.ini)
  XDG_STATE_HOME    the history is $XDG_STATE_HOME/kcxhost/history (an
                    absolute path; else ~/.local/state/kcxhost/history)
  APPDATA           on Windows, the settings file is
                    %APPDATA%\kcxhost\kcxhost.ini (the history
                    %LOCALAPPDATA%\kcxhost\history)

Files:
  ~/.config/kcxhost/kcxhost.ini      the settings file handed to the modules
                                     (or --ini FILE)
  ~/.local/state/kcxhost/history     the line mode's history, one line each
  ../lib/kcx/*.KCX                   the modules, from the folder of kcxhost
)text"
#endif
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

constexpr const char* kConvertFooter =
    R"text(Each line of the FILEs, in turn, or of standard input (also read for a FILE
named -), is a colour as kcxhost takes it (see kcxhost --help), such as
10,20,30, #0A141E, tomato or HLS=211,20,128. Each gives one line of output:
the values in the notations of --to, separated by tabs, each written as the
notation is typed ("211,20,128", "20,10,0,225", "#0A141E"); or with --json
one JSON object per line, as the colour display writes it with the models of
--to. With --header the first line names the columns ("HLS<TAB>CMYK").
A line that fails gives a message on standard error with its line number
("line 3: ...", or "FILE:3: ..." when FILEs are named), and an empty line
(with --json, {"line":N,"error":"..."}, with "file" first when FILEs are
named) on standard output, so that output lines stay in step with input
lines. A blank line gives a blank line (with --json, {}). A line longer than
65535 bytes or holding a NUL byte fails; a UTF-8 byte order mark at the
start of an input is skipped. The exit status is 1 if any line failed, 2 if
a FILE cannot be read (the others are still converted).

LIST is a comma-separated list of model names (any letter case), RGB, HEX,
and all for every loaded model, in display order (the order of kcxhost
--list: the models kcxhost was built with, in their order, then any other by
file name).

Examples:
  printf '10,20,30\nrebeccapurple\n' | kcxhost convert --to HLS
                                211,20,128 and 270,102,128
  kcxhost convert --to RGB,HEX < hls-values.txt
                                lines such as HLS=211,20,128 as colours
  kcxhost convert --to all --header colours.txt
                                every notation, the column names first
  kcxhost convert --to all --json < colours.txt
                                every notation, as JSON lines
)text";

constexpr const char* kCheckFooter =
    R"text(The check reads the file's export table (ELF or Windows DLL), then loads the
module in a child process and calls it as a host does: PluginInfo (twice),
PluginInitialize with a settings file that does not exist, RGBtoX on all
16777216 colours (a module so slow that they would take longer than --budget,
timed on the first colours, gets a seeded sample that fits, and a warning),
XtoRGB on each result, on values most models refuse, at the
edges of the values RGBtoX gives (-2 to +2; for texts, their mutations) and on
--fuzz random values from --seed (printed, so that a failure replays), each
also with another kind; the same colours and values twice and after many other
calls; 200 loads and unloads; PluginInitialize and ColorSetting with a settings
file that holds values, which they must not change. ColorSetting runs with no
terminal to ask on; on Windows, where it shows a message box, only with
--color-setting (answer No). A call that crashes or does not return within the
time limit is reported with the colour or value it was given. Each line of the
report is led by ok, FAIL, warn (allowed, but no host may rely on it), info or
skip; --color colours them. Each check has an id (see --list-tests) for --only,
--skip, --json (one object per file) and --junit (a JUnit XML file for CI).
A module built for another system gets the file checks only, the rest skipped.

Exit status: 0 if every FILE conforms in every check run, 1 if any check of
any FILE fails (with --strict, also if one warns), 3 if none fails but some
were skipped, 2 for bad usage or a FILE that cannot be found.

Examples:
  kcxhost check build/*.KCX     every module of a build
  kcxhost check --junit check.xml --strict MYMODEL.KCX
                                for CI: failures and warnings fail the job
  kcxhost check --seed 42 --fuzz 100000 --only xtorgb-fuzz MYMODEL.KCX
                                more random values, replaying a seed
)text";

// The plane command's help: the layout of each known model comes from its
// description, as the picture itself does.
std::string PlaneFooter() {
  std::string footer =
      R"text(The picture is a slice of the model's values: two of its numbers run across
(low to high, left to right) and down (high at the top), the others are held,
and each pixel is the colour the model's XtoRGB gives for its value; a value it
refuses shows as a grey checker. The ranges are those of the values the model
gives over all colours.
)text";
  for (const KnownModel& known : KnownModels()) {
    const ModelDescription* description = known.description;
    if (description == nullptr) continue;
    const auto& labels = description->labels;
    if (description->across >= labels.size() || description->down >= labels.size()) continue;
    std::string heldNames;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (i == description->across || i == description->down) continue;
      heldNames += std::string(heldNames.empty() ? "" : " and ") + labels[i];
    }
    std::string line = "  " + std::string(known.name);
    line.resize(std::max<std::size_t>(line.size() + 1, 9), ' ');
    line += std::string(labels[description->across]) + " across, " + labels[description->down] +
            " down";
    if (!heldNames.empty()) {
      line += ", " + heldNames + " held at the " +
              (description->held == ModelDescription::Held::kLow      ? "lowest"
               : description->held == ModelDescription::Held::kMiddle ? "middle"
                                                                      : "top");
    }
    footer += line + "\n";
  }
  footer += R"text(  other  the first number across, the second down, the rest at the middle

Examples:
  kcxhost plane HLS --out hls.png
                                hue across, lightness down, full saturation
  kcxhost plane HLS --at 128 --scale 2 --out hls-128.png
                                half saturation, each value 2 by 2 pixels
  kcxhost plane CMYK --at 0,100 --out cmyk.png
                                cyan across, magenta down, black 100
)text";
  return footer;
}

// The option's file may be missing, and so may its folder while nothing is
// written: a settings command checks the folder (Session::Settings).
std::string CheckSettingsFile(std::string& file) {
  std::error_code failure;
  fs::path path = fs::absolute(file, failure);
  if (failure || file.empty()) return "not a file name";
  if (fs::is_directory(path, failure)) return path.string() + " is a folder";
  if (failure == std::errc::filename_too_long) return "the path or a name in it is too long";
  return std::string();
}

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// A number option's check, in the tool's words: "\"abc\" is not a number
// from 0.1 to 3600" (CLI11 puts the option's name in front).
CLI::Validator NumberFrom(double low, double high, bool whole) {
  auto shown = [](double number) {
    std::string text = std::to_string(number);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
  };
  const std::string range = shown(low) + " to " + shown(high);
  return CLI::Validator(
      [=](std::string& typed) {
        const std::string problem = "\"" + EscapeForMessage(typed) + "\" is not a " +
                                    (whole ? "whole number" : "number") + " from " + range;
        double number = 0;
        std::size_t used = 0;
        try {
          number = std::stod(typed, &used);
        } catch (const std::exception&) {
          return problem;
        }
        if (used != typed.size() || !(number >= low && number <= high)) return problem;
        if (whole && number != static_cast<double>(static_cast<int64_t>(number))) return problem;
        return std::string();
      },
      "", "number");
}

CLI::Validator OneOf(std::vector<std::string> words) {
  std::string list;
  for (const std::string& word : words) list += (list.empty() ? "" : ", ") + word;
  return CLI::Validator(
      [=](std::string& typed) {
        if (std::find(words.begin(), words.end(), typed) != words.end()) return std::string();
        return "\"" + EscapeForMessage(typed) + "\" is not one of " + list;
      },
      "", "word");
}

// The option names of `app` ("--list", "-V"), for a suggestion.
std::vector<std::string> OptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

std::string Suggestion(std::string_view typed, const std::vector<std::string>& names) {
  std::vector<std::string_view> views(names.begin(), names.end());
  const std::string_view nearest = NearestName(typed, views);
  return nearest.empty() ? std::string() : " (did you mean " + std::string(nearest) + "?)";
}

// Words that are no option of `command` (or of kcxhost, whose options it
// takes too) nor an argument it takes: the first, as one line.
std::string ExtraArgumentMessage(const std::string& word, const CLI::App& app,
                                 const CLI::App* command) {
  if (word.size() > 1 && word[0] == '-') {
    std::vector<std::string> names = OptionNames(app);
    if (command != nullptr) {
      std::vector<std::string> more = OptionNames(*command);
      names.insert(names.end(), more.begin(), more.end());
    }
    std::string name = word.substr(0, word.find('='));
    return "unknown option " + QuoteForMessage(name) + Suggestion(name, names);
  }
  return "unexpected argument " + QuoteForMessage(word);
}

// A CLI11 error in the tool's words: what is wrong with which option, or
// which argument is missing, extra or in the way of another.
std::string UsageMessage(const CLI::ParseError& failure, const CLI::App* command) {
  std::string text = OneLine(failure.what());
  const std::string kind = failure.get_name();
  auto nameOf = [&](const std::string& option) {
    return option == "COLOUR" ? std::string("a COLOUR") : option;
  };
  if (kind == "RequiredError") {
    const std::size_t end = text.find(" is required");
    if (end != std::string::npos) {
      std::string name = text.substr(0, end);
      const CLI::Option* option = command == nullptr ? nullptr : command->get_option_no_throw(name);
      if (option != nullptr && !option->get_type_name().empty()) {
        name += " " + option->get_type_name();
      }
      return "missing " + name;
    }
  } else if (kind == "ArgumentMismatch") {
    const std::size_t colon = text.find(':');
    const std::size_t required = text.find(" required ");
    const std::size_t missing = text.rfind(" missing");
    if (colon != std::string::npos && required != std::string::npos &&
        missing != std::string::npos && required < missing) {
      const std::string what = text.substr(required + 10, missing - required - 10);
      return text.substr(0, colon) + ": expected a value" + (what.empty() ? "" : " (" + what + ")");
    }
  } else if (kind == "ExcludesError") {
    const std::size_t at = text.find(" excludes ");
    if (at != std::string::npos) {
      return nameOf(text.substr(at + 10)) + " cannot be used with " + nameOf(text.substr(0, at));
    }
  } else if (kind == "ConversionError") {
    return "a value that is not of the option's type (" + text + ")";
  }
  return text;
}

// The colours the words of the command line stand for, in this order of
// precedence: all the words as one colour ("10 20 30", "HLS 211 20 128");
// else the words joined as one CSS name ("light blue", and so "orange red" is
// orangered); else each word a colour of its own ("tomato red"). False, with
// `error`, when none of these reads.
bool ColoursOfWords(const std::vector<std::string>& words,
                    const std::vector<std::unique_ptr<Model>>& models,
                    std::vector<ColourInput>& colours, std::string& error) {
  std::string whole;
  std::string joined;
  for (const std::string& word : words) {
    whole += (whole.empty() ? "" : " ") + word;
    joined += word;
  }
  ColourInput input;
  std::string wholeError;
  const bool wholeRead = SplitColourInput(whole, input, wholeError);
  if (wholeRead && (input.isRgb || words.size() == 1 || FindModel(models, input.model))) {
    colours = {input};
    return true;
  }
  if (words.size() > 1) {
    if (FindCssColour(joined) != nullptr && SplitColourInput(joined, input, error)) {
      colours = {input};
      return true;
    }
    std::vector<ColourInput> each;
    std::string wordError;
    for (const std::string& word : words) {
      ColourInput colour;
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
  if (!wholeRead) {
    error = wholeError;
    return false;
  }
  colours = {input};
  return true;
}

// --color: "always" and "never" say so; "auto" shows colour on a terminal
// unless NO_COLOR is set to anything but "". The colour itself where
// COLORTERM announces 24-bit colour, else the nearest of 256.
Swatch SwatchFor(const std::string& when, bool colourTerminal) {
  if (when == "never") return Swatch::kNone;
  const char* noColor = std::getenv("NO_COLOR");
  if (when != "always" && (!colourTerminal || (noColor != nullptr && noColor[0] != '\0'))) {
    return Swatch::kNone;
  }
  const char* colorTerm = std::getenv("COLORTERM");
  const std::string_view announced = colorTerm == nullptr ? "" : colorTerm;
  return announced == "truecolor" || announced == "24bit" ? Swatch::kTrueColour : Swatch::k256;
}

int Fail(int status, const std::string& error) {
  std::cerr << "kcxhost: " << EscapeForMessage(error) << '\n';
  return status;
}

// Whatever is still buffered for standard output goes out; output that could
// not be written, now or before, is one line and the cannot-write status.
int FinishOutput(int status) {
  std::cout.flush();
  const bool failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (!failed) return status;
  std::cerr << "kcxhost: standard output: cannot write\n";
  return std::max(status, static_cast<int>(kExitUsage));
}

std::string HistoryFile() {
  std::string folder = UserStateFolder();
  if (folder.empty()) return std::string();
  return (fs::path(folder) / "kcxhost" / "history").string();
}

const NamedChildWork kChildWorks[] = {kCheckChildWork, kModuleWorkerWork};

// --time-limit, the seconds a module call may take before it counts as hung:
// for check, and for every other command's guarded calls.
void AddTimeLimitOption(CLI::App& app, double& seconds) {
  app.add_option("--time-limit", seconds,
                 "seconds a module call may take before it counts as hung (default " +
                     std::to_string(static_cast<int>(seconds)) + ")")
      ->type_name("SECONDS")
      ->check(NumberFrom(0.1, 3600.0, false));
}

std::chrono::milliseconds Milliseconds(double seconds) {
  return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
}

// Tells of the modules that crashed, one line each: bad input, like a file
// that does not load. Returns the status to exit with.
int ReportCrashes(Session& session, int status) {
  for (const std::string& crash : session.TakeCrashReports()) {
    std::cout.flush();
    std::cerr << "kcxhost: " << EscapeForMessage(crash) << '\n';
    status = std::max(status, static_cast<int>(kExitBadInput));
  }
  return status;
}

// The modules beside the program (the build tree, and Windows, where hosts
// keep their plug-ins so), else the plug-in folder of an installation,
// ../lib/kcx from bin/.
// `tried` gets both, for a message when neither holds a module.
std::string DefaultPluginFolder(const std::string& programFolder, std::vector<std::string>& tried) {
  std::vector<std::string> modules;
  std::string error;
  const fs::path installed = fs::path(programFolder).parent_path() / "lib" / "kcx";
  tried = {programFolder, installed.string()};
  if (FindModules(programFolder, modules, error) && !modules.empty()) return programFolder;
  std::error_code failure;
  return fs::is_directory(installed, failure) ? installed.string() : programFolder;
}

// A standard descriptor the program was started without is taken by
// /dev/null, opened for reading only: no file opened later can take its
// number and receive the output, and writing to it still fails.
void HoldStandardDescriptors() {
#ifndef _WIN32
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int held = open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
#endif
}

// Runs what the arguments ask for; `outputChecked` is set where the command
// has checked its own output (convert).
int Run(int argc, char** argv, bool& outputChecked) {
  CLI::App app{
      "Shows a colour in every notation of the colour-model plug-ins (.KCX) found, "
      "converts colours in bulk, checks modules and draws their values.",
      "kcxhost"};
  app.footer(kFooter);
  // The first line is the version; the second says what this build can do.
  app.set_version_flag("-V,--version", std::string("kcxhost ") + KCX_HOST_VERSION +
                                           "\nline editing: " +
                                           (HasLineEditing() ? "libedit" : "none (plain lines)") +
                                           "; pictures: " + (CanWritePng() ? "libpng" : "none"));
  app.fallthrough();
  // CLI11 reads "/opt" as an option in Windows builds: there a path such as
  // "/tmp/X.KCX" would be taken for one. The subcommands inherit this.
  app.allow_windows_style_options(false);

  std::vector<std::string> colourWords;
  std::string pluginFolder;
  std::string settingsFile;
  std::string settingsModel;
  std::string colourWhen = "auto";
  bool json = false;
  bool list = false;
  CLI::Option* colourOption =
      app.add_option("COLOUR", colourWords,
                     "the colour or colours to show (several words: see below)")
          ->type_name("");
  app.add_option("--plugins", pluginFolder, "folder of the .KCX modules")->type_name("DIR");
  app.add_option("--ini", settingsFile, "the settings file handed to the modules")
      ->type_name("FILE")
      ->check(CLI::Validator(CheckSettingsFile, "", "settings file"));
  CLI::Option* settingsOption =
      app.add_option("--settings", settingsModel,
                     "run MODEL's settings command (then show COLOUR, if given)")
          ->type_name("MODEL");
  app.add_flag("--json", json, "print JSON instead of aligned text");
  bool verbose = false;
  app.add_flag("-v,--verbose", verbose,
               "tell the plug-in folder, the settings file and the history file in use");
  app.add_option("--color", colourWhen,
                 "colour (swatches, check's verdicts): auto (on a terminal), always, never")
      ->type_name("WHEN")
      ->check(OneOf({"auto", "always", "never"}));
  double callTimeLimit = 5;
  AddTimeLimitOption(app, callTimeLimit);
  CLI::Option* listOption =
      app.add_flag("--list", list,
                   "list the modules (file, name, author, versions, exports) and the files in use")
          ->excludes(colourOption)
          ->excludes(settingsOption);

  CLI::App* convert = app.add_subcommand("convert", "Converts colours read one per line.");
  convert->footer(kConvertFooter);
  std::string targetList;
  convert->add_option("--to", targetList, "the notations to write: models, RGB, HEX or all")
      ->type_name("LIST")
      ->required();
  std::vector<std::string> convertFiles;
  convert->add_option("FILE", convertFiles, "files to read, in turn (- or none: standard input)")
      ->type_name("");
  bool convertHeader = false;
  convert->add_flag("--header", convertHeader, "write the column names first, tab-separated");

  CLI::App* check = app.add_subcommand("check", "Tells whether module files keep the contract.");
  check->footer(kCheckFooter);
  std::vector<std::string> checkFiles;
  double timeLimit = 10;
  double budget = 300;
  CheckOptions checkOptions;
  CheckOutput checkOutput;
  std::string checkOnly, checkSkip;
  bool listTests = false;
  check->add_option("FILE", checkFiles, "the module files (.KCX) to check")->type_name("");
  AddTimeLimitOption(*check, timeLimit);
  check->add_option("--fuzz", checkOptions.fuzz, "random values XtoRGB is given (default 10000)")
      ->type_name("N")
      ->check(CLI::Range(0u, 100000000u));
  check
      ->add_option("--budget", budget,
                   "seconds the sweep over every colour may take, timed on its first colours; "
                   "past it, a sample as large as fits (default 300)")
      ->type_name("SECONDS")
      ->check(NumberFrom(0.1, 86400.0, false));
  CLI::Option* seedOption =
      check->add_option("--seed", checkOptions.seed, "the seed of the random values")
          ->type_name("S");
  check->add_option("--only", checkOnly, "run only these checks (comma-separated ids)")
      ->type_name("IDS");
  check->add_option("--skip", checkSkip, "do not run these checks")->type_name("IDS");
  check->add_flag("--list-tests", listTests, "list the checks' ids and what each asks");
  check->add_option("--junit", checkOutput.junitPath, "also write a JUnit XML report to FILE")
      ->type_name("FILE");
  check->add_flag("--strict", checkOptions.strict, "count warnings as failures");
  check->add_flag("--json", json, "write one JSON object per file instead of the text report");
  check->add_option("--color", colourWhen, "colour ok, warn and FAIL: auto, always, never")
      ->type_name("WHEN")
      ->check(CLI::IsMember({"auto", "always", "never"}));
  check->add_flag("--color-setting", checkOptions.askOnScreen,
                  "on Windows, also call ColorSetting, which asks on screen (answer No)");

  CLI::App* plane = app.add_subcommand("plane", "Draws a slice of a model's values as a PNG.");
  plane->footer(PlaneFooter());
  std::string planeModel;
  std::string planeOut;
  std::string planeAt;
  uint32_t planeScale = 1;
  plane->add_option("MODEL", planeModel, "the model to draw")->type_name("")->required();
  plane->add_option("--out", planeOut, "the PNG file to write")->type_name("FILE")->required();
  plane->add_option("--at", planeAt, "the values of the numbers held, comma-separated")
      ->type_name("LIST");
  plane->add_option("--scale", planeScale, "pixels per value, across and down")
      ->type_name("N")
      ->check(NumberFrom(1, 16, true));

  CLI::App* help = app.add_subcommand("help", "Shows the help of kcxhost or of one command.");
  help->add_option("COMMAND", "the command whose help to show")->type_name("");

  // Words left over are told in the tool's words below, not CLI11's.
  app.allow_extras();
  const std::vector<CLI::App*> commands = {convert, check, plane, help};
  // The command being read when an error came, for the help to point at.
  auto commandOf = [&]() -> CLI::App* {
    for (CLI::App* command : commands) {
      if (command->parsed()) return command;
    }
    return nullptr;
  };
  auto usage = [&](const std::string& message) {
    const CLI::App* command = commandOf();
    const std::string name = command == nullptr ? "" : command->get_name() + " ";
    std::cerr << "kcxhost: " << (command == nullptr ? "" : command->get_name() + ": ")
              << EscapeForMessage(message) << " (see kcxhost " << name << "--help)\n";
    return static_cast<int>(kExitUsage);
  };
  // "kcxhost help [COMMAND]", after kcxhost's own options if any: read here,
  // since to CLI11 "help check" would be a check to run.
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--plugins" || word == "--ini" || word == "--settings" || word == "--color" ||
        word == "--time-limit") {
      ++i;
      continue;
    }
    if (word.rfind("-", 0) == 0) continue;
    if (word != "help") break;
    if (i + 2 < argc) {
      std::cerr << "kcxhost: help: unexpected argument " << QuoteForMessage(argv[i + 2])
                << " (see kcxhost --help)\n";
      return kExitUsage;
    }
    const std::string topic = i + 1 < argc ? argv[i + 1] : "";
    for (const CLI::App* command : {convert, check, plane, help}) {
      if (command->get_name() == topic) {
        std::cout << command->help("kcxhost");
        return kExitOk;
      }
    }
    if (!topic.empty()) {
      std::cerr << "kcxhost: help: no command named " << QuoteForMessage(topic)
                << Suggestion(topic, {"convert", "check", "plane", "help"})
                << " (see kcxhost --help)\n";
      return kExitUsage;
    }
    std::cout << app.get_formatter()->make_help(&app, "kcxhost", CLI::AppFormatMode::Normal);
    return kExitOk;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    return app.exit(done);  // --help, --version
  } catch (const CLI::ParseError& failure) {
    // A mistyped option is what to tell of, not the option it then lacks.
    if (!app.remaining().empty()) {
      return usage(ExtraArgumentMessage(app.remaining().front(), app, commandOf()));
    }
    return usage(UsageMessage(failure, commandOf()));
  }
  if (!app.remaining().empty()) {
    return usage(ExtraArgumentMessage(app.remaining().front(), app, commandOf()));
  }
  if (CLI::App* command = commandOf(); command != nullptr) {
    if (!colourWords.empty()) return usage(ExtraArgumentMessage(colourWords.front(), app, command));
    for (const CLI::Option* option : {listOption, settingsOption}) {
      if (option->count() > 0) {
        return usage(option->get_name() + " is not an option of " + command->get_name());
      }
    }
  }

  if (*check) {
    // The modules to check are files of their own: no plug-in folder needed.
    if (listTests) {
      std::fputs(ListChecks().c_str(), stdout);
      return kExitOk;
    }
    std::string error;
    if (checkFiles.empty()) error = "check: no FILE given (see kcxhost check --help)";
    if (error.empty()) SelectChecks(checkOnly, checkSkip, checkOptions.selected, error);
    if (!error.empty()) return Fail(kExitUsage, error);
    if (seedOption->count() == 0) checkOptions.seed = std::random_device{}();
    checkOptions.timeLimit = Milliseconds(timeLimit);
    checkOptions.budget = Milliseconds(budget);
    checkOutput.json = json;
    // How far it has got, on a terminal only: never in a pipe or a report.
    checkOptions.progress = !json && StderrIsTerminal();
    checkOutput.colour = !json && SwatchFor(colourWhen, PrepareConsole()) != Swatch::kNone;
    return RunCheck(checkFiles, checkOptions, checkOutput, stdout);
  }

  const Swatch swatch = SwatchFor(colourWhen, PrepareConsole());
  // The files in use, as --list and --verbose tell them.
  auto filesInUse = [&] {
    std::error_code failure;
    return FilesInUse{fs::absolute(pluginFolder, failure).string(), settingsFile, HistoryFile()};
  };
  std::vector<std::string> triedFolders;
  if (pluginFolder.empty()) {
    pluginFolder = DefaultPluginFolder(ExecutableFolder(argv[0]), triedFolders);
  } else {
    triedFolders = {pluginFolder};
  }
  bool defaultSettingsFile = settingsFile.empty();
  if (defaultSettingsFile) {
    std::string error;
    if (!DefaultSettingsPath(settingsFile, error)) return Fail(kExitUsage, error);
  } else {
    std::error_code failure;
    settingsFile = fs::absolute(settingsFile, failure).string();
  }

  SetCallTimeLimit(Milliseconds(callTimeLimit));
  PluginHostInfo host{};
  host.ownerWindow = OwnerWindow();
  host.iniPath = settingsFile.c_str();
  std::vector<std::unique_ptr<Model>> models;
  std::vector<std::string> loadErrors;
  std::string folderError;
  std::vector<std::string> warnings;
  if (!LoadModels(pluginFolder, host, models, loadErrors, folderError, &warnings)) {
    return Fail(kExitUsage, folderError + " (name the modules' folder with --plugins DIR)");
  }
  for (const std::string& warning : warnings) {
    std::cerr << "kcxhost: warning: " << EscapeForMessage(warning) << '\n';
  }
  for (const std::string& error : loadErrors) {
    std::cerr << "kcxhost: " << EscapeForMessage(error) << '\n';
  }
  if (models.empty()) {
    if (!loadErrors.empty()) {
      return Fail(kExitUsage, pluginFolder + ": no .KCX module that loads");
    }
    std::string folders;
    for (std::size_t i = 0; i < triedFolders.size(); ++i) {
      folders += (i == 0 ? "" : ", nor in ") + triedFolders[i];
    }
    return Fail(kExitUsage,
                "no .KCX module in " + folders + " (name the modules' folder with --plugins DIR)");
  }
  if (verbose) {
    const FilesInUse files = filesInUse();
    std::cerr << "kcxhost: plug-in folder " << EscapeForMessage(files.pluginFolder) << "\n"
              << "kcxhost: settings file " << EscapeForMessage(files.settingsFile) << "\n"
              << "kcxhost: history file "
              << (files.historyFile.empty() ? "none" : EscapeForMessage(files.historyFile)) << "\n";
  }
  // A file that did not load is bad input; what was asked for still runs.
  const int loaded = loadErrors.empty() ? kExitOk : kExitBadInput;
  Session session(std::move(models), settingsFile, defaultSettingsFile);

  if (*convert) {
    std::vector<Target> targets;
    std::string error;
    if (!ParseTargets(targetList, session.models(), targets, error)) {
      return Fail(kExitUsage, error);
    }
    if (convertHeader && json) {
      return Fail(kExitUsage, "convert: --header writes no JSON; use one or the other");
    }
    ConvertOptions options;
    options.json = json;
    options.header = convertHeader;
    options.flushEachLine = StdinIsTerminal() && convertFiles.empty();
    std::cout.flush();
    if (convertFiles.empty()) {
      const int status = RunConvert(session.models(), targets, options, stdin, stdout, stderr);
      outputChecked = true;
      return ReportCrashes(session, std::max(loaded, status));
    }
    // Files as a filter takes them: each in turn, "-" for standard input;
    // one that cannot be read is told and the others still converted.
    std::vector<ConvertInput> inputs;
    std::vector<std::FILE*> opened;
    int openStatus = kExitOk;
    for (const std::string& file : convertFiles) {
      if (file == "-") {
        inputs.push_back({"(standard input)", stdin});
        continue;
      }
      std::error_code failure;
      std::FILE* in = fs::is_directory(file, failure) ? nullptr : std::fopen(file.c_str(), "rb");
      if (in == nullptr) {
        const std::string why =
            fs::is_directory(file, failure) ? "is a folder" : std::strerror(errno);
        std::cerr << "kcxhost: " << EscapeForMessage(file) << ": cannot read (" << why << ")\n";
        openStatus = kExitUsage;
        continue;
      }
      opened.push_back(in);
      inputs.push_back({file, in});
    }
    const int status = RunConvert(session.models(), targets, options, inputs, stdout, stderr);
    for (std::FILE* in : opened) std::fclose(in);
    outputChecked = true;
    return ReportCrashes(session, std::max({loaded, status, openStatus}));
  }

  if (*plane) {
    Model* model = FindModel(session.models(), planeModel);
    if (model == nullptr) {
      return Fail(kExitUsage, "plane: " + UnknownModelMessage(session.models(), planeModel));
    }
    if (!CanWritePng()) return Fail(kExitUsage, "plane: this kcxhost was built without libpng");
    // A file that cannot be written is told before the drawing, not after.
    const bool toStdout = planeOut == "-";
    std::error_code failure;
    const fs::path out = fs::absolute(planeOut, failure);
    if (toStdout) {
      if (StdoutIsTerminal()) {
        return Fail(kExitUsage, "plane: --out -: standard output is a terminal, not a file");
      }
    } else {
      if (fs::is_directory(out, failure))
        return Fail(kExitUsage, "plane: " + planeOut + " is a folder");
      // The name says what the file is: refused rather than renamed, so that
      // the file written is the one named.
      std::string extension = out.extension().string();
      for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (extension != ".png") {
        return Fail(kExitUsage, "plane: " + planeOut + ": the picture is a PNG file; name it " +
                                    out.filename().string() + ".png, or - for standard output");
      }
      if (!fs::is_directory(out.parent_path(), failure)) {
        return Fail(kExitUsage, "plane: " + planeOut + ": folder " + out.parent_path().string() +
                                    " does not exist");
      }
    }
    Slice slice;
    std::string error;
    if (!PlanSlice(*model, planeAt, slice, error)) {
      return Fail(error.rfind("--at", 0) == 0 ? kExitUsage : kExitBadInput, "plane: " + error);
    }
    uint64_t shownValues = 0;
    const Picture picture = DrawSlice(*model, slice, planeScale, &shownValues);
    if (shownValues == 0 && !model->crashed()) {
      return Fail(kExitBadInput, "plane: " + ShownName(*model) +
                                     " refuses every value of this slice" +
                                     (planeAt.empty() ? std::string() : " (--at " + planeAt + ")") +
                                     "; nothing drawn");
    }
    // Standard output written here is checked here, and told once.
    outputChecked = toStdout;
    if (!WritePng(planeOut, picture, error)) {
      return Fail(kExitUsage, "plane: " + error);
    }
    return ReportCrashes(session, loaded);
  }

  if (list) {
    std::cout << session.List(json, filesInUse());
    return loaded;
  }
  const bool runSettings = settingsOption->count() > 0;
  if (runSettings || !colourWords.empty()) {
    // A colour that cannot parse fails before any question is asked; a model
    // value is converted after the settings, on the scale they leave.
    std::vector<ColourInput> colours;
    std::string error;
    // A first word that names nothing but is near a command's name was
    // most likely meant as the command.
    auto failColour = [&](const std::string& message) {
      const std::string& first = colourWords.front();
      const std::string command = Suggestion(first, {"convert", "check", "plane", "help"});
      if (!command.empty() && FindModel(session.models(), first) == nullptr &&
          FindCssColour(first) == nullptr) {
        return Fail(kExitBadInput,
                    "no command, colour or model named " + QuoteForMessage(first) + command);
      }
      return Fail(kExitBadInput, WithNumberModel(message, session.models()));
    };
    if (!colourWords.empty() && !ColoursOfWords(colourWords, session.models(), colours, error)) {
      return failColour(error);
    }
    if (runSettings) {
      int status = session.Settings(
          settingsModel,
          [](const std::string& line) {
            std::cout.flush();
            std::cerr << "kcxhost: " << EscapeForMessage(line) << '\n';
          },
          error);
      if (status != kExitOk) return Fail(status, error);
      if (colourWords.empty()) return loaded;
    }
    // Several colours are shown in turn, once each has been read.
    std::string shown;
    for (const ColourInput& input : colours) {
      if (!session.Apply(input, error)) return failColour(error);
      if (!shown.empty() && !json) shown += '\n';
      shown += session.Render(json, swatch);
    }
    std::cout << shown;
    return ReportCrashes(session, loaded);
  }

  LineModeOptions options;
  options.prompt = StdinIsTerminal();
  options.json = json;
  options.swatch = swatch;
  options.files = filesInUse();
  std::unique_ptr<LineReader> lines =
      options.prompt ? TerminalLineReader(HistoryFile()) : FileLineReader(stdin, std::cout);
  // Tab completes the mode's commands, the models' names and the CSS names.
  std::vector<std::string> words = {"help", "list", "settings", "quit", "exit"};
  for (const std::unique_ptr<Model>& model : session.models()) words.push_back(model->name());
  for (const NamedColour& named : CssColours()) words.emplace_back(named.name);
  lines->SetCompletions(std::move(words));
  int status = RunLineMode(session, *lines, std::cout, std::cerr, options);
  return std::max(status, loaded);
}

}  // namespace

int main(int argc, char** argv) {
  HoldStandardDescriptors();
  int childStatus = 0;
  if (RunChildWorkIfAsked(argc, argv, kChildWorks, childStatus)) return childStatus;
  bool outputChecked = false;
  int status = Run(argc, argv, outputChecked);
  status = outputChecked ? status : FinishOutput(status);
  // The modules are unloaded once everything is written: an unload that
  // crashes or hangs costs the output nothing, and is told after it.
  for (const std::string& failure : UnloadModules()) {
    std::cerr << "kcxhost: " << EscapeForMessage(failure) << '\n';
    status = std::max(status, static_cast<int>(kExitBadInput));
  }
  return status;
}
