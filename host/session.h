// The host's working state: the loaded models, the current colour and the
// settings file, and the few things a user can do with them.
#ifndef KCX_HOST_SESSION_H
#define KCX_HOST_SESSION_H

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "colour_input.h"
#include "models.h"
#include "plugin_interface.h"

namespace kcx::host {

// kcxhost's exit statuses. A failure of what was asked for wins over a module
// that did not load: a refused value in a folder with a broken module exits
// with 1, and a good value there with 3.
enum ExitStatus : int {
  kExitOk = 0,
  kExitBadInput = 1,       // a value that does not parse or that its model refuses,
                           // an unknown model, a model without settings
  kExitUsage = 2,          // bad arguments
  kExitModuleFailed = 3,   // a file did not load as a module; the others did their work
  kExitNoModules = 4,      // the plug-in folder is missing, unreadable or holds no module
  kExitSettingsFolder = 5  // the settings file's folder cannot be made
};

// The host's settings file: $XDG_CONFIG_HOME/kcxhost/kcxhost.ini when that
// variable holds an absolute path, else ~/.config/kcxhost/kcxhost.ini (on
// Windows %APPDATA%\kcxhost\kcxhost.ini). False, with `error` set, when no
// such folder can be found.
bool DefaultSettingsPath(std::string& path, std::string& error);

class Session {
 public:
  // `iniPath` is handed to the modules as PluginHostInfo::iniPath. With
  // `makeIniFolder`, its folder is created if missing before any module may
  // write the file (the default path's folder need not exist yet).
  Session(std::vector<std::unique_ptr<Model>> models, std::string iniPath, bool makeIniFolder);

  const RGBColor& colour() const { return colour_; }
  const std::vector<std::unique_ptr<Model>>& models() const { return models_; }

  // The current colour in every model, in display order.
  std::string Render(bool json, bool swatch);

  // Makes `input` the current colour. On failure the colour stays as it was
  // and `error` is one line naming the model and the value as typed.
  bool Apply(const ColourInput& input, std::string& error);

  // Runs the ColorSetting of the model named `model`. Returns an ExitStatus;
  // on failure `error` is one line.
  int Settings(std::string_view model, std::string& error);

  // The modules in file-name order, as a table or as JSON.
  std::string List(bool json) const;

  // "HLS, CMYK, YUV" (display order), for messages.
  std::string ModelNames() const;

 private:
  PluginHostInfo HostInfo() const;

  std::vector<std::unique_ptr<Model>> models_;
  std::string iniPath_;
  bool makeIniFolder_;
  RGBColor colour_{0, 0, 0};
};

}  // namespace kcx::host

#endif  // KCX_HOST_SESSION_H
