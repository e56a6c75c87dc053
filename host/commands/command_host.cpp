/*
 * Turns the parsed host options into a session that commands can run on, and reports trouble on
 * standard error. LoadSession drives the work: it settles the folder and settings paths, loads the
 * models, prints what went wrong, and only then hands models and settings over to the session.
 * Failures travel as an exit status that Fail prints a message for and returns, so a caller can
 * report and leave in one step. ReportCrashes is separate from loading: it drains the crash
 * reports a session has gathered and folds them into the status a command already has.
 */
#include "commands/command_host.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "modules/models.h"
#include "modules/module_worker.h"
#include "notation/colour_input.h"
#include "system/host_system.h"
#include "system/path_text.h"
#include "text/escape.h"

namespace kcx::host {

namespace {

namespace fs = std::filesystem;

// The modules beside the program (the build tree, and Windows, where hosts
// keep their plug-ins so), else the plug-in folder of an installation,
// ../lib/kcx from bin/.
// `tried` gets both, for a message when neither holds a module.
std::string DefaultPluginFolder(const std::string& programFolder, std::vector<std::string>& tried) {
  std::vector<std::string> modules;
  std::string error;
  // The parent of the program's folder is the installation root: /opt/x/bin gives /opt/x/lib/kcx.
  const fs::path installed = PathOf(programFolder).parent_path() / "lib" / "kcx";
  tried = {programFolder, TextOf(installed)};
  if (FindModules(programFolder, modules, error) && !modules.empty()) return programFolder;
  std::error_code failure;
  // With neither place usable, the program's folder is still returned, so the caller always has a
  // folder to try and to name; an error while testing the directory counts as not being one.
  return fs::is_directory(installed, failure) ? TextOf(installed) : programFolder;
}

// The plug-in folder and the settings file as `host` names them, or their
// defaults; false, with `status`, when there is no settings folder.
bool ResolveFiles(Host& host, std::vector<std::string>& triedFolders, bool& defaultSettingsFile,
                  int& status) {
  if (host.pluginFolder.empty()) {
    host.pluginFolder = DefaultPluginFolder(ExecutableFolder(host.program.c_str()), triedFolders);
  } else {
    triedFolders = {host.pluginFolder};
  }
  defaultSettingsFile = host.settingsFile.empty();
  if (defaultSettingsFile) {
    std::string error;
    if (!DefaultSettingsPath(host.settingsFile, error)) {
      status = Fail(kExitUsage, error);
      return false;
    }
  } else {
    std::error_code failure;
    // Made absolute so that the path no longer depends on the working directory.
    host.settingsFile = TextOf(fs::absolute(PathOf(host.settingsFile), failure));
  }
  return true;
}

// Why no module is there to use, with the folders tried.
int NoModule(const Host& host, const std::vector<std::string>& loadErrors,
             const std::vector<std::string>& triedFolders) {
  // The reason for each file was already printed by LoadSession, so one summary line is enough
  // here.
  if (!loadErrors.empty()) {
    return Fail(kExitUsage, host.pluginFolder + ": no .KCX module that loads");
  }
  std::string folders;
  for (std::size_t i = 0; i < triedFolders.size(); ++i) {
    // The first folder gets no joiner: two folders A and B read "A, nor in B".
    folders += (i == 0 ? "" : ", nor in ") + triedFolders[i];
  }
  return Fail(kExitUsage,
              "no .KCX module in " + folders + " (name the modules' folder with --plugins DIR)");
}

void TellFilesInUse(const FilesInUse& files) {
  std::cerr << "kcxhost: plug-in folder " << text::EscapeForMessage(files.pluginFolder) << "\n"
            << "kcxhost: settings file " << text::EscapeForMessage(files.settingsFile) << "\n"
            << "kcxhost: history file "
            << (files.historyFile.empty() ? "none" : text::EscapeForMessage(files.historyFile))
            << "\n";
}

}  // namespace

// Fills in the plug-in folder and settings file of `host` as it goes. `status` is written only
// when this returns false; on success the outcome is in `loaded.status`.
bool LoadSession(Host& host, LoadedSession& loaded, int& status) {
  loaded.swatch = SwatchFor(host.colourWhen, PrepareConsole());
  std::vector<std::string> triedFolders;
  bool defaultSettingsFile = false;
  if (!ResolveFiles(host, triedFolders, defaultSettingsFile, status)) return false;
  SetCallTimeLimit(Milliseconds(host.callTimeLimit));
  // forModules starts as an empty string, not as an empty optional, because the next call writes
  // through *settings.forModules.
  SettingsFile settings{host.settingsFile, std::string(), std::string()};
  if (!PathForModule(settings.path, *settings.forModules, settings.whyNone))
    settings.forModules.reset();
  PluginHostInfo info{};
  info.ownerWindow = OwnerWindow();
  // Where no form of the file can be handed over, none is: the modules
  // start on their defaults, and the display goes on.
  info.iniPath = settings.forModules ? settings.forModules->c_str() : nullptr;
  std::vector<std::unique_ptr<Model>> models;
  std::vector<std::string> loadErrors;
  std::string folderError;
  std::vector<std::string> warnings;
  if (!LoadModels(host.pluginFolder, info, models, loadErrors, folderError, &warnings)) {
    status = Fail(kExitUsage, folderError + " (name the modules' folder with --plugins DIR)");
    return false;
  }
  for (const std::string& warning : warnings) {
    std::cerr << "kcxhost: warning: " << text::EscapeForMessage(warning) << '\n';
  }
  for (const std::string& error : loadErrors) {
    std::cerr << "kcxhost: " << text::EscapeForMessage(error) << '\n';
  }
  if (models.empty()) {
    status = NoModule(host, loadErrors, triedFolders);
    return false;
  }
  // Models without settings lose nothing when no file can be handed over, so they get no warning.
  // This must run before `models` and `settings` are moved into the session.
  for (const std::unique_ptr<Model>& model : models) {
    if (!settings.forModules && model->hasSettings())
      std::cerr << "kcxhost: warning: " << text::EscapeForMessage(model->path()) << ": "
                << text::EscapeForMessage(NotKeptLine(settings)) << '\n';
  }
  std::error_code failure;
  loaded.files = {TextOf(fs::absolute(PathOf(host.pluginFolder), failure)), host.settingsFile,
                  HistoryFile()};
  if (host.verbose) TellFilesInUse(loaded.files);
  // A file that did not load is bad input; what was asked for still runs.
  loaded.status = loadErrors.empty() ? kExitOk : kExitBadInput;
  loaded.session =
      std::make_unique<Session>(std::move(models), std::move(settings), defaultSettingsFile);
  return true;
}

Swatch SwatchFor(const std::string& when, bool colourTerminal) {
  if (when == "never") return Swatch::kNone;
  const char* noColor = std::getenv("NO_COLOR");
  // "always" skips both the terminal test and NO_COLOR; any word other than "always" and "never"
  // is treated as "auto".
  if (when != "always" && (!colourTerminal || (noColor != nullptr && noColor[0] != '\0'))) {
    return Swatch::kNone;
  }
  const char* colorTerm = std::getenv("COLORTERM");
  // A string_view must not be built from a null pointer, so an unset variable becomes "". The
  // comparison below is exact: "TrueColor" would give k256.
  const std::string_view announced = colorTerm == nullptr ? "" : colorTerm;
  return announced == "truecolor" || announced == "24bit" ? Swatch::kTrueColour : Swatch::k256;
}

int Fail(int status, const std::string& error) {
  std::cerr << "kcxhost: " << text::EscapeForMessage(error) << '\n';
  return status;
}

int ReportCrashes(Session& session, int status) {
  for (const std::string& crash : session.TakeCrashReports()) {
    // Flushed first so that output already written appears ahead of the crash message when both
    // streams go to one terminal.
    std::cout.flush();
    std::cerr << "kcxhost: " << text::EscapeForMessage(crash) << '\n';
    // The larger status wins, so a crash never lowers one that was already higher.
    status = std::max(status, static_cast<int>(kExitBadInput));
  }
  return status;
}

std::string HistoryFile() {
  std::string folder = UserStateFolder();
  // The empty result is what TellFilesInUse shows as "none".
  if (folder.empty()) return std::string();
  return TextOf(PathOf(folder) / "kcxhost" / "history");
}

std::chrono::milliseconds Milliseconds(double seconds) {
  // The cast drops any fraction of a millisecond: 5 gives 5000, 0.2505 gives 250, and anything
  // positive below 0.001 gives 0.
  return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
}

}  // namespace kcx::host
