// The host's working state: the loaded models, the current colour and the
// settings file, and the few things a user can do with them.
#ifndef KCX_HOST_SESSION_H
#define KCX_HOST_SESSION_H

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/output.h"
#include "modules/models.h"
#include "notation/colour_input.h"
#include "notation/exit_status.h"
#include "plugin_interface.h"

namespace kcx::host {

// The host's settings file: $XDG_CONFIG_HOME/kcxhost/kcxhost.ini when that
// variable holds an absolute path, else ~/.config/kcxhost/kcxhost.ini (on
// Windows %APPDATA%\kcxhost\kcxhost.ini). False, with `error` set, when no
// such folder can be found.
bool DefaultSettingsPath(std::string& path, std::string& error);

// A model's name as messages show it: UTF-8, with no control bytes.
std::string ShownName(const Model& model);

// An error on a value typed for `model`: `HLS "1,2": ` and what is wrong.
std::string ValueError(const Model& model, std::string_view typed, const std::string& what);

// The model's XtoRGB of `typed`, read as a value of `kind`; `colour` is what
// the output record holds before the call, and is set only on success. On
// failure `error` is one line naming the model and the value as typed.
// `textStore` keeps a Text value's copy (see FillXValue).
bool ConvertValue(Model& model, int32_t kind, std::string_view typed, std::string& textStore,
                  RGBColor& colour, std::string& error);
// ConvertValue in its two halves, for a batch of values: the record for
// `typed` (false, with `error`, for one that does not parse or a model that
// crashed), and the verdict on what XtoRGB made of it.
bool PrepareValue(Model& model, int32_t kind, std::string_view typed, std::string& textStore,
                  XValue& value, std::string& error);
bool JudgeConverted(Model& model, std::string_view typed, bool converted, const RGBColor& result,
                    std::string& error);

// The colour whose value is the example a refused text is given.
constexpr RGBColor kExampleColour{10, 20, 30};

// After ConvertValue refused `typed`: for a text model, adds to `error` an
// example of the form the module writes ("CMYK writes values like
// "20,10,0,225""): a value typed with blanks as its numbers between commas,
// if the module takes that, else `example`, the module's text of a colour.
void AddWrittenForm(Model& model, const Notation& example, std::string_view typed,
                    const RGBColor& colour, std::string& error);

// The messages for a word that names nothing loaded: a single word (a colour
// name or a model without its value), or the model of a MODEL=value. Each
// suggests the nearest known name, if one is near.
std::string UnknownWordMessage(const std::vector<std::unique_ptr<Model>>& models,
                               std::string_view word);
std::string UnknownModelMessage(const std::vector<std::unique_ptr<Model>>& models,
                                std::string_view name);

// `message` with "MODEL=0x" (the form a bare 0x number is asked to be typed
// in) naming the first loaded model whose description shows its number in
// hexadecimal, where there is one.
std::string WithNumberModel(std::string message, const std::vector<std::unique_ptr<Model>>& models);

// `message`, an error on `typed`, with the notation of the host's that took
// it where its first word is a loaded model's name too ("RGB=..." with a
// module named RGB): "(RGB is the host's own notation, not the model RGB's,
// ...)".
std::string WithTakenNotation(std::string message, std::string_view typed,
                              const std::vector<std::unique_ptr<Model>>& models);

// The settings file as the host names it, and as the modules are handed it
// in PluginHostInfo::iniPath (PathForModule, system/path_text.h): empty,
// with `whyNone` one line, where it has no form a module can open.
struct SettingsFile {
  std::string path;
  std::optional<std::string> forModules;
  std::string whyNone;
};

// "the module's setting cannot be kept in FILE: WHY", for a file that has no
// form a module can open.
std::string NotKeptLine(const SettingsFile& file);

class Session {
 public:
  // The modules were handed `file.forModules`. With `makeIniFolder`, its
  // folder is created if missing before any module may write the file (the
  // default path's folder need not exist yet).
  Session(std::vector<std::unique_ptr<Model>> models, SettingsFile file, bool makeIniFolder);

  const RGBColor& colour() const { return colour_; }
  const std::vector<std::unique_ptr<Model>>& models() const { return models_; }

  // The current colour in every model, in display order.
  std::string Render(bool json, Swatch swatch);

  // Makes `input` the current colour. On failure the colour stays as it was
  // and `error` is one line naming the model and the value as typed.
  bool Apply(const ColourInput& input, std::string& error);

  // Runs the ColorSetting of the model named `model` and tells what it
  // changed, comparing the settings file's bytes and the model's results
  // before and after. `tell` gets, one line each, what is about to be asked
  // (or that there is no terminal to ask on) and an outcome of status 0:
  // "HLS: unchanged", "HLS: changed, saved in FILE (now L, S 0-100)".
  // Returns an ExitStatus: kExitUsage for a name that names no model with
  // settings, for a settings file in a missing folder, and for a change not
  // saved or a file changed with no change in the results, with `error` one
  // line ("HLS: changed for this run, but not saved in FILE (the file is
  // read-only)").
  int Settings(std::string_view model, const std::function<void(const std::string&)>& tell,
               std::string& error);

  // The modules in display order, as a table or as JSON, and the files in use.
  std::string List(bool json, const FilesInUse& files) const;

  // The modules that crashed since the last call, one line each, for the
  // caller to report; a crash already told as an error is not among them.
  // A crashed module is left out of everything from then on.
  std::vector<std::string> TakeCrashReports();

 private:
  std::vector<std::unique_ptr<Model>> models_;
  SettingsFile file_;
  bool makeIniFolder_;
  RGBColor colour_{0, 0, 0};
  std::string textStore_;
};

}  // namespace kcx::host

#endif  // KCX_HOST_SESSION_H
