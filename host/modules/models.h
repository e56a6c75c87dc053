// The loaded colour models, driven the way every module expects: PluginInfo
// once, PluginInitialize once where exported, then RGBtoX, XtoRGB and
// ColorSetting one call at a time.
#ifndef KCX_HOST_MODELS_H
#define KCX_HOST_MODELS_H

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modules/model_description.h"
#include "modules/module_worker.h"
#include "modules/plugin_loader.h"
#include "plugin_interface.h"

namespace kcx::host {

// One loaded module and what its PluginInfo said. The module itself lives
// in a worker process of its own (module_worker.h): whatever it does there,
// the host goes on.
class Model {
 public:
  // Takes a worker whose module has loaded, and what it said of itself.
  Model(std::unique_ptr<ModuleWorker> worker, std::string path, ModuleIdentity identity,
        const PluginHostInfo& host);
  // The worker is handed over to be unloaded at the end (UnloadModules).
  ~Model();

  const std::string& path() const { return path_; }
  const std::string& file() const { return file_; }      // "HLS.KCX"
  const std::string& name() const { return name_; }      // "HLS"
  const std::string& author() const { return author_; }  // code page 932
  uint16_t versionLow() const { return static_cast<uint16_t>(versions_ & 0xFFFFu); }
  uint16_t versionHigh() const { return static_cast<uint16_t>(versions_ >> 16); }
  const std::vector<std::string>& exports() const { return exports_; }
  bool hasSettings() const { return hasSettings_; }

  // The kind of the last value RGBtoX returned; 0 before the first call.
  int32_t kind() const { return kind_; }

  // The kind of the last value RGBtoX returned, asking for black's first if
  // there was none yet.
  int32_t KnownKind();

  // RGBtoX: `colour` in this model's notation.
  Notation ToValue(const RGBColor& colour);
  // RGBtoX into a record of the model's own: a Text value's text is a copy
  // that lives only until this model's next RGBtoX. Fields the kind does not
  // name are zero, and text is null unless the kind is Text.
  XValue ToValueRecord(const RGBColor& colour);
  // XtoRGB: true, with `colour` set, if the model takes `value`.
  bool ToColour(const XValue& value, RGBColor& colour);
  // ColorSetting. The caller checks hasSettings() first.
  // `goesOn` is called if the module goes on a while after a first Ctrl-C
  // (see ModuleWorker::RunSettings).
  void RunSettings(const std::function<void()>& goesOn = {});

  // Batches, for many colours at once: RGBtoX of each colour, appended to
  // `out`; XtoRGB of each value, each output record holding `before` at the
  // call. Each returns how many it did: fewer than asked if the model
  // crashed or hung on the value at that index. The two halves of a batch
  // may be split, so that several models work on one at the same time.
  std::size_t ToValues(std::span<const RGBColor> colours, std::vector<Notation>& out);
  bool SendToValues(std::span<const RGBColor> colours);
  std::size_t AwaitToValues(std::vector<Notation>& out);
  std::size_t ToColours(std::span<const XValue> values, const RGBColor& before,
                        std::vector<ColourResult>& out);
  bool SendToColours(std::span<const XValue> values, const RGBColor& before);
  std::size_t AwaitToColours(std::vector<ColourResult>& out);

  // The most values a batch takes; a longer one is split by the callers.
  static constexpr std::size_t kBatchMost = kWorkerBatchMost;

  // The number the setting its description names holds, as the module read
  // it at PluginInitialize or as a settings command left it; empty for a
  // model with no described setting, or when it is not known.
  std::optional<int32_t> settingValue() const { return settingValue_; }
  void setSettingValue(std::optional<int32_t> value) { settingValue_ = value; }
  // The words of that setting's state ("L, S 0-100"), or null.
  const char* settingWords() const;

  // A module that crashed, hung, exited or answered nonsense is ended and
  // not called again: ToValue and ToValueRecord then give kind 0, ToColour false, and
  // RunSettings does nothing.
  bool crashed() const { return !crash_.empty(); }
  // What happened, as one line for a message: "PATH: crashed in RGBtoX
  // (segmentation fault)", "PATH: hung in XtoRGB (no return within 5
  // seconds)"; empty if nothing did.
  const std::string& crash() const { return crash_; }
  // The crash once, for whoever reports it; empty afterwards.
  std::string TakeCrashReport() const;

 private:
  // Notes the worker's failure, if it failed.
  void NoteFailure();

  std::unique_ptr<ModuleWorker> worker_;
  std::string path_;
  std::string file_;
  std::string name_;
  std::string author_;
  uint32_t versions_ = 0;
  std::vector<std::string> exports_;
  bool hasSettings_ = false;
  int32_t kind_ = 0;
  std::optional<int32_t> settingValue_;
  Notation shown_;  // what ToValueRecord's record points into
  std::string crash_;
  mutable bool crashReported_ = false;
};

// Loads every *.KCX module in `folder` (sorted by file name) as a Model,
// each in a worker of its own, all at the same time. Returns false, with
// `folderError` set, if the folder cannot be read. A file that does not load,
// or whose loading, PluginInfo or PluginInitialize crashes or hangs, adds one
// line to `loadErrors` and is skipped; the others still load. A file
// passed over for another of its name in another letter case adds a line to
// `warnings`, if given.
bool LoadModels(const std::string& folder, const PluginHostInfo& host,
                std::vector<std::unique_ptr<Model>>& models, std::vector<std::string>& loadErrors,
                std::string& folderError, std::vector<std::string>* warnings = nullptr);

// Loads the one module at `path` as LoadModels does; null, with `error` one
// line, if it does not load.
std::unique_ptr<Model> LoadModel(const std::string& path, const PluginHostInfo& host,
                                 std::string& error);

// Unloads the modules of every Model destroyed so far, all at the same time,
// each worker given a short grace period to end; the host calls it once its
// output is written. Returns one line for each module whose unloading
// crashed, hung or exited with a status of its own.
std::vector<std::string> UnloadModules();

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
