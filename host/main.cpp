// kcxhost: loads the colour-model plug-ins (.KCX) of a folder and shows a
// colour in every notation they know, or turns a value typed in one of them
// back into the colour.
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "colour_input.h"
#include "host_system.h"
#include "interactive.h"
#include "models.h"
#include "session.h"

namespace {

namespace fs = std::filesystem;
using namespace kcx::host;

constexpr const char* kFooter = R"(COLOUR is one of
  10,20,30   "10 20 30"   "#0A141E"   0A141E     red, green and blue, 0..255
  HLS=211,20,128   "HLS 211 20 128"              a value in one model's notation
The model name is the one the module reports, in any letter case. Numbers are
separated by commas and/or blanks; a text value (CMYK) is passed on as typed.

With no COLOUR, --list or --settings, kcxhost reads commands line by line:
interactively on a terminal, or without prompts from a pipe or file (then the
exit status is 1 if any line failed). Type help there for the commands.

The plug-in folder defaults to the folder of kcxhost itself, the settings file
to $XDG_CONFIG_HOME/kcxhost/kcxhost.ini (or ~/.config/kcxhost/kcxhost.ini).
The colour swatch is shown only on a terminal and when NO_COLOR is not set.

Exit status: 0 done; 1 a value that does not parse or that its model refuses,
an unknown model, or a model without settings; 2 bad arguments; 3 a file in the
plug-in folder did not load as a module (the others were used); 4 the plug-in
folder is missing or holds no module; 5 the settings folder cannot be made.
A failure of what was asked for wins over 3.
)";

// The option's file may be missing, but not the folder it would go in: the
// module writes the file and will not make folders for it.
std::string CheckSettingsFile(std::string& file) {
  std::error_code failure;
  fs::path path = fs::absolute(file, failure);
  if (failure || file.empty()) return "not a file name";
  if (fs::is_directory(path, failure)) return path.string() + " is a folder";
  if (!fs::is_directory(path.parent_path(), failure)) {
    return "folder " + path.parent_path().string() + " does not exist";
  }
  return std::string();
}

// The swatch needs a terminal with 24-bit colour, and NO_COLOR (set to
// anything but "") turns it off.
bool ShowSwatch(bool colourTerminal) {
  const char* noColor = std::getenv("NO_COLOR");
  return colourTerminal && (noColor == nullptr || noColor[0] == '\0');
}

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Shows a colour in every notation of the colour-model plug-ins (.KCX) found.",
               "kcxhost"};
  app.footer(kFooter);
  app.set_version_flag("--version", std::string("kcxhost ") + KCX_HOST_VERSION);

  std::vector<std::string> colourWords;
  std::string pluginFolder;
  std::string settingsFile;
  std::string settingsModel;
  bool json = false;
  bool list = false;
  CLI::Option* colourOption =
      app.add_option("COLOUR", colourWords, "the colour to show (several words are joined)")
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
  app.add_flag("--list", list, "list the modules: file, name, author, versions, exports")
      ->excludes(colourOption)
      ->excludes(settingsOption);

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    return app.exit(done);  // --help, --version
  } catch (const CLI::ParseError& failure) {
    std::cerr << "kcxhost: " << OneLine(failure.what()) << " (see kcxhost --help)\n";
    return kExitUsage;
  }

  const bool swatch = ShowSwatch(PrepareConsole());
  if (pluginFolder.empty()) pluginFolder = ExecutableFolder(argv[0]);
  bool defaultSettingsFile = settingsFile.empty();
  if (defaultSettingsFile) {
    std::string error;
    if (!DefaultSettingsPath(settingsFile, error)) {
      std::cerr << "kcxhost: " << error << '\n';
      return kExitSettingsFolder;
    }
  } else {
    std::error_code failure;
    settingsFile = fs::absolute(settingsFile, failure).string();
  }

  PluginHostInfo host{};
  host.ownerWindow = OwnerWindow();
  host.iniPath = settingsFile.c_str();
  std::vector<std::unique_ptr<Model>> models;
  std::vector<std::string> loadErrors;
  std::string folderError;
  if (!LoadModels(pluginFolder, host, models, loadErrors, folderError)) {
    std::cerr << "kcxhost: " << folderError << '\n';
    return kExitNoModules;
  }
  for (const std::string& error : loadErrors) std::cerr << "kcxhost: " << error << '\n';
  if (models.empty() && loadErrors.empty()) {
    std::cerr << "kcxhost: " << pluginFolder << ": no .KCX modules in the plug-in folder\n";
    return kExitNoModules;
  }
  const int loaded = loadErrors.empty() ? kExitOk : kExitModuleFailed;
  Session session(std::move(models), settingsFile, defaultSettingsFile);

  if (list) {
    std::cout << session.List(json);
    return loaded;
  }
  const bool runSettings = settingsOption->count() > 0;
  if (runSettings || !colourWords.empty()) {
    // A colour that cannot parse fails before any question is asked; a model
    // value is converted after the settings, on the scale they leave.
    std::string typed;
    for (const std::string& word : colourWords) typed += (typed.empty() ? "" : " ") + word;
    ColourInput input;
    std::string error;
    if (!colourWords.empty() && !SplitColourInput(typed, input, error)) {
      std::cerr << "kcxhost: " << error << '\n';
      return kExitBadInput;
    }
    if (runSettings) {
      int status = session.Settings(settingsModel, error);
      if (status != kExitOk) {
        std::cerr << "kcxhost: " << error << '\n';
        return status;
      }
      if (colourWords.empty()) return loaded;
    }
    if (!session.Apply(input, error)) {
      std::cerr << "kcxhost: " << error << '\n';
      return kExitBadInput;
    }
    std::cout << session.Render(json, swatch);
    return loaded;
  }

  LineModeOptions options;
  options.prompt = StdinIsTerminal();
  options.json = json;
  options.swatch = swatch;
  int status = RunLineMode(session, std::cin, std::cout, std::cerr, options);
  return status != kExitOk ? status : loaded;
}
