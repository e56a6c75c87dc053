/*
 * Runs colour models that each live in a worker process: loading, conversion in batches, settings,
 * unloading and lookup by name. A conversion has a Send half that hands the worker a batch and an
 * Await half that collects the answers; the whole-batch calls loop over the two, and the
 * single-value calls are batches of one. After an exchange the worker's failure is copied into the
 * model, whose later calls then return without reaching the worker. Destroying a model only moves
 * its worker to a shared list, so models have to be destroyed before UnloadModules for it to
 * unload them.
 */
#include "modules/models.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include "modules/model_description.h"
#include "system/path_text.h"
#include "text/ascii.h"
#include "text/cp932.h"

namespace kcx::host {
namespace {

// The workers of the models destroyed so far, still to be unloaded.
std::vector<std::pair<std::string, std::unique_ptr<ModuleWorker>>>& Retired() {
  // Built at first use and without a lock, so models must not be destroyed on one thread while
  // another destroys or unloads some.
  static std::vector<std::pair<std::string, std::unique_ptr<ModuleWorker>>> workers;
  return workers;
}

}  // namespace

Model::Model(std::unique_ptr<ModuleWorker> worker, std::string path, ModuleIdentity identity,
             const PluginHostInfo& host)
    : worker_(std::move(worker)),
      path_(std::move(path)),
      name_(std::move(identity.name)),
      author_(std::move(identity.author)),
      versions_(identity.versions),
      exports_(std::move(identity.exports)),
      hasSettings_(identity.hasSettings) {
  file_ = TextOf(PathOf(path_).filename());
  // A module that names no model is still usable under its file's name.
  if (name_.empty()) name_ = TextOf(PathOf(file_).stem());
  // Looked up by the name settled above, so a nameless "HLS.KCX" is looked up as "HLS".
  const ModelDescription* description = DescriptionOf(name_);
  if (host.iniPath != nullptr) {
    settingValue_ = ReadSettingValue(description, host.iniPath);
  } else if (description != nullptr && description->settingsKey != nullptr &&
             !description->settingStates.empty()) {
    // Handed no settings file, the module keeps its first state, as with a
    // file that lacks the key.
    settingValue_ = description->settingStates.front().value;
  }
}

Model::~Model() {
  // The path goes along because UnloadModules names the module after the model is gone. A null
  // worker is left out, as that function calls through each entry unchecked.
  if (worker_ != nullptr) Retired().emplace_back(path_, std::move(worker_));
}

void Model::NoteFailure() {
  // crashed() looks at crash_ and not at the worker, so this has to follow each call into the
  // worker. The first failure stays: a later one would hide the cause.
  if (crash_.empty() && !worker_->failure().empty()) crash_ = path_ + ": " + worker_->failure();
}

std::string Model::TakeCrashReport() const {
  if (!crashed() || crashReported_) return std::string();
  // Mutable, so that the report can be taken from a const model; crash() still gives the text
  // afterwards.
  crashReported_ = true;
  return crash_;
}

const char* Model::settingWords() const {
  if (!settingValue_) return nullptr;
  // Null also when the value is known but matches none of the described states.
  const ModelDescription::SettingState* state =
      SettingStateOf(DescriptionOf(name_), *settingValue_);
  return state == nullptr ? nullptr : state->words;
}

int32_t Model::KnownKind() {
  // The answer itself is dropped; AwaitToValues sets kind_ on the way. A failed call leaves 0, so
  // the next one asks again.
  if (kind_ == 0) ToValue({0, 0, 0});
  return kind_;
}

bool Model::SendToValues(std::span<const RGBColor> colours) {
  if (crashed()) return false;
  const bool sent = worker_->SendToValues(colours);
  NoteFailure();
  return sent;
}

std::size_t Model::AwaitToValues(std::vector<Notation>& out) {
  if (crashed()) return 0;
  const std::size_t before = out.size();
  const std::size_t done = worker_->AwaitToValues(out);
  NoteFailure();
  // `out` may hold earlier batches, so the newest entry is counted from the old size: with 10 held
  // and 3 added it is out[12].
  if (done > 0) kind_ = out[before + done - 1].kind;
  return done;
}

std::size_t Model::ToValues(std::span<const RGBColor> colours, std::vector<Notation>& out) {
  std::size_t done = 0;
  while (done < colours.size() && !crashed()) {
    // The last batch takes what remains: were kBatchMost 100, 250 colours would go as 100, 100 and
    // 50.
    const std::span<const RGBColor> batch =
        colours.subspan(done, std::min(kBatchMost, colours.size() - done));
    if (!SendToValues(batch)) break;
    const std::size_t got = AwaitToValues(out);
    done += got;
    // A short answer means the model failed at index `done`. Sending the next batch would put its
    // results against the wrong colours.
    if (got < batch.size()) break;
  }
  return done;
}

bool Model::SendToColours(std::span<const XValue> values, const RGBColor& before) {
  if (crashed()) return false;
  const bool sent = worker_->SendToColours(values, before);
  NoteFailure();
  return sent;
}

std::size_t Model::AwaitToColours(std::vector<ColourResult>& out) {
  if (crashed()) return 0;
  const std::size_t done = worker_->AwaitToColours(out);
  NoteFailure();
  return done;
}

std::size_t Model::ToColours(std::span<const XValue> values, const RGBColor& before,
                             std::vector<ColourResult>& out) {
  std::size_t done = 0;
  while (done < values.size() && !crashed()) {
    const std::span<const XValue> batch =
        values.subspan(done, std::min(kBatchMost, values.size() - done));
    // Each batch gets the same `before`, so where the values are split does not change what a
    // record starts from.
    if (!SendToColours(batch, before)) break;
    const std::size_t got = AwaitToColours(out);
    done += got;
    if (got < batch.size()) break;
  }
  return done;
}

bool Model::SendTwoWay(std::span<const XValue> values, std::span<const RGBColor> colours,
                       const RGBColor& before) {
  if (crashed()) return false;
  const bool sent = worker_->SendTwoWay(values, colours, before);
  NoteFailure();
  return sent;
}

std::size_t Model::AwaitTwoWay(std::vector<ColourResult>& read, std::vector<Notation>& shown) {
  if (crashed()) return 0;
  const std::size_t before = shown.size();
  const std::size_t done = worker_->AwaitTwoWay(read, shown);
  NoteFailure();
  // Walks back to the newest entry that has a kind. With 2 entries held and kinds 3, 3, 0 added, i
  // is 5, then 4, and shown[3] gives the kind. Stopping at `before` keeps entries of earlier calls
  // out of it.
  for (std::size_t i = before + done; i > before; --i) {
    if (shown[i - 1].kind != 0) {
      kind_ = shown[i - 1].kind;
      break;
    }
  }
  return done;
}

Notation Model::ToValue(const RGBColor& colour) {
  std::vector<Notation> out;
  if (ToValues({&colour, 1}, out) != 1) {
    // Forgets the kind of earlier calls, so that kind() agrees with the empty notation returned.
    kind_ = 0;
    return Notation{};
  }
  return std::move(out.front());
}

XValue Model::ToValueRecord(const RGBColor& colour) {
  shown_ = ToValue(colour);
  return RecordOf(shown_);
}

bool Model::ToColour(const XValue& value, RGBColor& colour) {
  // A refused value may still have written some channels: keep them apart.
  std::vector<ColourResult> out;
  // The count is tested first, because `out` may be empty after a failure and front() needs an
  // entry.
  if (ToColours({&value, 1}, colour, out) != 1 || !out.front().converted) return false;
  colour = out.front().colour;
  return true;
}

void Model::RunSettings(const std::function<void()>& goesOn) {
  if (crashed()) return;
  // settingValue_ stays as it was; a caller that learns the new value stores it with
  // setSettingValue.
  worker_->RunSettings(goesOn);
  NoteFailure();
}

namespace {

// The loaded model of a started worker, or null with `error` set.
std::unique_ptr<Model> AwaitModel(std::unique_ptr<ModuleWorker> worker, const std::string& path,
                                  const PluginHostInfo& host, std::string& error) {
  ModuleIdentity identity;
  std::string refusal;
  if (!worker->AwaitLoad(identity, refusal)) {
    // A refusal is passed on as it stands, while the worker's own failure text gets the path put
    // before it. The worker ends with this function and never joins the retired ones.
    error = refusal.empty() ? path + ": " + worker->failure() : refusal;
    return nullptr;
  }
  return std::make_unique<Model>(std::move(worker), path, std::move(identity), host);
}

}  // namespace

std::unique_ptr<Model> LoadModel(const std::string& path, const PluginHostInfo& host,
                                 std::string& error) {
  std::unique_ptr<ModuleWorker> worker = ModuleWorker::Start(path, host, error);
  return worker == nullptr ? nullptr : AwaitModel(std::move(worker), path, host, error);
}

bool LoadModels(const std::string& folder, const PluginHostInfo& host,
                std::vector<std::unique_ptr<Model>>& models, std::vector<std::string>& loadErrors,
                std::string& folderError, std::vector<std::string>* warnings) {
  std::vector<std::string> paths;
  if (!FindModules(folder, paths, folderError, warnings)) return false;
  // Every worker starts and loads its module before the first is waited for.
  std::vector<std::unique_ptr<ModuleWorker>> workers(paths.size());
  std::vector<std::string> errors(paths.size());
  if (StartChildrenOnThreads()) {
    std::vector<std::thread> starters;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      // Each thread writes only the slots of its own index, in vectors that already have their
      // full size, so no lock is needed. The index is captured by value because the loop goes on
      // changing it.
      starters.emplace_back(
          [&, i] { workers[i] = ModuleWorker::Start(paths[i], host, errors[i]); });
    }
    // The slots are read below, and a std::thread destroyed unjoined would terminate the program.
    for (std::thread& starter : starters) starter.join();
  } else {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      workers[i] = ModuleWorker::Start(paths[i], host, errors[i]);
    }
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // Workers that did not start are listed before modules that failed to load, whatever their
    // order in the folder.
    if (workers[i] == nullptr) loadErrors.push_back(errors[i]);
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (workers[i] == nullptr) continue;
    std::string error;
    // Waiting in path order keeps the models in that order, whichever worker is ready first.
    std::unique_ptr<Model> model = AwaitModel(std::move(workers[i]), paths[i], host, error);
    if (model == nullptr) {
      loadErrors.push_back(error);
    } else {
      models.push_back(std::move(model));
    }
  }
  return true;
}

std::vector<std::string> UnloadModules() {
  std::vector<std::string> failures;
  auto& retired = Retired();
  // All are told to unload before any is waited for, so the grace periods overlap instead of
  // adding up.
  for (auto& [path, worker] : retired) worker->BeginUnload();
  for (auto& [path, worker] : retired) {
    if (!worker->FinishUnload()) failures.push_back(path + ": " + worker->failure());
  }
  // Done after the failure texts are read, as it destroys the workers; a later call then sees only
  // models destroyed since.
  retired.clear();
  return failures;
}

void SortForDisplay(std::vector<std::unique_ptr<Model>>& models) {
  const std::span<const KnownModel> known = KnownModels();
  auto rank = [&](const std::unique_ptr<Model>& model) {
    for (std::size_t i = 0; i < known.size(); ++i) {
      if (model->name() == known[i].name) return i;
    }
    // Unknown models share the rank after the last known one, so the sort must be stable to keep
    // their order.
    return known.size();
  };
  std::stable_sort(models.begin(), models.end(),
                   [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
}

const ModelDescription* DescriptionOf(std::string_view name) {
  for (const KnownModel& known : KnownModels()) {
    if (known.name == name) return known.description;
  }
  return nullptr;
}

bool SameModelName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto byte = static_cast<unsigned char>(a[i]);
    // A lead byte and its trail are one character: the trail (40..FC) may
    // look like a letter, but is none.
    const bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    if (lead && i + 1 < a.size()) {
      // The bytes 83 41 and 83 61 differ here, though folding the trail as a letter would make
      // them equal. A lead byte at the very end has no trail and is compared alone below.
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (text::AsciiLower(a[i]) != text::AsciiLower(b[i])) return false;
  }
  return true;
}

Model* FindModelNamed(const std::vector<std::unique_ptr<Model>>& models, std::string_view cp932) {
  for (const std::unique_ptr<Model>& model : models) {
    // The first match wins, and the pointer is good only while the vector's model lives.
    if (SameModelName(model->name(), cp932)) return model.get();
  }
  return nullptr;
}

Model* FindModel(const std::vector<std::unique_ptr<Model>>& models, std::string_view typed) {
  bool ascii = true;
  for (char c : typed) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return FindModelNamed(models, typed);
  // A name code page 932 cannot hold is no module's name.
  std::string cp932;
  std::string_view unheld;
  if (!text::Utf8ToCp932(typed, cp932, unheld)) {
    // A failure that names no character leaves the typed bytes to be compared unchanged.
    if (!unheld.empty()) return nullptr;
    cp932.assign(typed);
  }
  return FindModelNamed(models, cp932);
}

}  // namespace kcx::host
