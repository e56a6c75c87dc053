// The loaded colour models, driven the way every module expects: PluginInfo
// once, PluginInitialize once where exported, then RGBtoX, XtoRGB and
// ColorSetting one call at a time.
#ifndef KCX_HOST_MODELS_H
#define KCX_HOST_MODELS_H

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model_description.h"
#include "module_guard.h"
#include "plugin_interface.h"
#include "plugin_loader.h"

namespace kcx::host {

// A model's notation of one colour, copied out of the module at once: the
// CMYK text, for one, lives only until that module's next RGBtoX.
struct Notation {
  int32_t kind = 0;
  int32_t numbers[3] = {0, 0, 0};  // the first one only for SingleNumber
  std::string text;                // code page 932, as the module wrote it
};

// The most a module's text may hold with its terminating NUL (a name, an
// author, a Text value); a longer one counts as not terminated.
constexpr std::size_t kModuleTextBytes = 4096;

// One loaded module and what its PluginInfo said.
class Model {
 public:
  // Calls PluginInfo, then PluginInitialize if the module has it. `host` is
  // read during the call only.
  Model(std::unique_ptr<PluginModule> module, const PluginHostInfo& host);

  const std::string& file() const { return file_; }      // "HLS.KCX"
  const std::string& name() const { return name_; }      // "HLS"
  const std::string& author() const { return author_; }  // code page 932
  uint16_t versionLow() const { return versionLow_; }
  uint16_t versionHigh() const { return versionHigh_; }
  std::vector<std::string> exports() const { return module_->FoundExports(); }
  bool hasSettings() const { return module_->colorSetting != nullptr; }

  // The kind of the last value RGBtoX returned; 0 before the first call.
  int32_t kind() const { return kind_; }

  // The kind of the last value RGBtoX returned, asking for black's first if
  // there was none yet.
  int32_t KnownKind();

  // RGBtoX: `colour` in this model's notation.
  Notation Show(const RGBColor& colour);
  // RGBtoX into a record of the model's own: a Text value's text is a copy
  // that lives only until this model's next RGBtoX. Fields the kind does not
  // name are zero, and text is null unless the kind is Text.
  XValue ShowRaw(const RGBColor& colour);
  // XtoRGB: true, with `colour` set, if the model takes `value`.
  bool Convert(const XValue& value, RGBColor& colour) const;
  // ColorSetting. The caller checks hasSettings() first.
  void RunSettings(const PluginHostInfo& host) const;

  // The number the setting its description names holds, as the module read
  // it at PluginInitialize or as a settings command left it; empty for a
  // model with no described setting, or when it is not known.
  std::optional<int32_t> settingValue() const { return settingValue_; }
  void setSettingValue(std::optional<int32_t> value) { settingValue_ = value; }
  // The words of that setting's state ("L, S 0-100"), or null.
  const char* settingWords() const;

  // Every call into the module is guarded (module_guard.h), and every text
  // it hands out is copied inside the guard: a call that crashes, hangs past
  // the time limit (PluginInfo, RGBtoX and XtoRGB; not PluginInitialize nor
  // ColorSetting, which waits for the user) or hands out a text that cannot
  // be read returns at once, and the model is not called again. Show and
  // ShowRaw then give kind 0, Convert false, and RunSettings does nothing.
  bool crashed() const { return !crash_.empty(); }
  // What crashed, as one line for a message: "PATH: crashed in RGBtoX
  // (segmentation fault)", "PATH: hung in XtoRGB (no return within 5
  // seconds)"; empty if nothing did.
  const std::string& crash() const { return crash_; }
  // The crash once, for whoever reports it; empty afterwards.
  std::string TakeCrashReport() const;

 private:
  std::unique_ptr<PluginModule> module_;
  std::string file_;
  std::string name_;
  std::string author_;
  uint16_t versionLow_ = 0;
  uint16_t versionHigh_ = 0;
  int32_t kind_ = 0;
  std::optional<int32_t> settingValue_;
  // Set by a guarded call that crashed, which may be a const one. `call`
  // returns null, or what was wrong with a text it copied.
  template <typename Call>
  bool CallModule(const char* exportName, bool timed, Call&& call) const;
  // Sets crash_ for a call that failed (`failure`), or for a text with no end.
  [[gnu::noinline]] void NoteCrash(const char* exportName, const CallFailure* failure,
                                   const char* reading, const char* unterminated) const;
  // RGBtoX with its text, if any, copied into text_.
  XValue CallRgbToX(const RGBColor& colour);
  std::array<char, kModuleTextBytes> text_{};
  mutable std::string crash_;
  mutable bool crashReported_ = false;
};

// Loads every *.KCX module in `folder` (sorted by file name) as a Model.
// Returns false, with `folderError` set, if the folder cannot be read. A file
// that does not load, or whose PluginInfo or PluginInitialize crashes, adds
// one line to `loadErrors` and is skipped; the others still load. A file
// passed over for another of its name in another letter case adds a line to
// `warnings`, if given.
bool LoadModels(const std::string& folder, const PluginHostInfo& host,
                std::vector<std::unique_ptr<Model>>& models, std::vector<std::string>& loadErrors,
                std::string& folderError, std::vector<std::string>* warnings = nullptr);

// Puts the models this build makes first, in its display order; any others
// follow in the order they came (their file names).
void SortForDisplay(std::vector<std::unique_ptr<Model>>& models);

// What this build knows of the model named `name` (exactly as PluginInfo
// names it) beyond the contract; null for a model it does not describe.
const ModelDescription* DescriptionOf(std::string_view name);

// The model whose name is `name` in any letter case, or null.
Model* FindModel(const std::vector<std::unique_ptr<Model>>& models, std::string_view name);

}  // namespace kcx::host

#endif  // KCX_HOST_MODELS_H
