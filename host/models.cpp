#include "models.h"

#include <algorithm>
#include <filesystem>

#include "colour_input.h"
#include "model_description.h"
#include "model_setting.h"
#include "module_guard.h"

namespace kcx::host {
namespace {

// A module's text is copied inside the guarded call: a bad pointer or a text
// with no end faults or runs out there, and counts as the module's crash.
// `what` names the text for the message; the result is null or what is
// wrong, and `copy` holds the text (empty for a null pointer).
const char* CopyText(const char* text, const char* what, std::array<char, kModuleTextBytes>& copy,
                     const char*& reading) {
  copy[0] = '\0';
  if (text == nullptr) return nullptr;
  reading = what;
  if (!CopyModuleText(text, copy.data(), copy.size())) return what;
  reading = nullptr;
  return nullptr;
}

}  // namespace

template <typename Call>
bool Model::CallModule(const char* exportName, bool timed, Call&& call) const {
  if (crashed()) return false;
  CallFailure failure;
  // Set while a text the module handed out is copied, so that a fault there
  // is told as such; `unterminated` names a text that had no end.
  const char* reading = nullptr;
  const char* unterminated = nullptr;
  const bool returned = Guarded([&] { unterminated = call(reading); }, timed, failure);
  if (returned && unterminated == nullptr) return true;
  NoteCrash(exportName, returned ? nullptr : &failure, reading, unterminated);
  return false;
}

void Model::NoteCrash(const char* exportName, const CallFailure* failure, const char* reading,
                      const char* unterminated) const {
  if (failure == nullptr) {
    crash_ = module_->path() + ": crashed in " + exportName + " (its " + unterminated +
             " is not terminated within " + std::to_string(kModuleTextBytes) + " bytes)";
    return;
  }
  crash_ = module_->path() + (failure->timedOut ? ": hung in " : ": crashed in ") + exportName +
           " (" + DescribeFailure(*failure) +
           (reading != nullptr ? std::string(" reading its ") + reading : std::string()) + ")";
}

std::string Model::TakeCrashReport() const {
  if (!crashed() || crashReported_) return std::string();
  crashReported_ = true;
  return crash_;
}

Model::Model(std::unique_ptr<PluginModule> module, const PluginHostInfo& host)
    : module_(std::move(module)) {
  file_ = std::filesystem::path(module_->path()).filename().string();
  PluginInfoRecord info{};
  std::array<char, kModuleTextBytes> name;
  std::array<char, kModuleTextBytes> author;
  const bool identified = CallModule("PluginInfo", true, [&](const char*& reading) {
    module_->pluginInfo(&info);
    const char* wrong = CopyText(info.name, "name", name, reading);
    return wrong != nullptr ? wrong : CopyText(info.author, "author", author, reading);
  });
  if (!identified) return;
  name_ = name.data();
  // A module that names no model is still usable under its file's name.
  if (name_.empty()) name_ = std::filesystem::path(file_).stem().string();
  author_ = author.data();
  versionLow_ = static_cast<uint16_t>(info.versions & 0xFFFFu);
  versionHigh_ = static_cast<uint16_t>(info.versions >> 16);
  if (module_->pluginInitialize != nullptr) {
    CallModule("PluginInitialize", false, [&](const char*&) -> const char* {
      module_->pluginInitialize(&host);
      return nullptr;
    });
  }
  if (host.iniPath != nullptr) settingValue_ = ReadSettingValue(DescriptionOf(name_), host.iniPath);
}

const char* Model::settingWords() const {
  if (!settingValue_) return nullptr;
  const ModelDescription::SettingState* state =
      SettingStateOf(DescriptionOf(name_), *settingValue_);
  return state == nullptr ? nullptr : state->words;
}

int32_t Model::KnownKind() {
  if (kind_ == 0) ShowRaw({0, 0, 0});
  return kind_;
}

XValue Model::CallRgbToX(const RGBColor& colour) {
  // RGBtoX writes only the fields its kind names; the rest stay as set here.
  XValue value{};
  value.text = nullptr;
  const bool shown = CallModule("RGBtoX", true, [&](const char*& reading) -> const char* {
    module_->rgbToX(&colour, &value);
    if (value.kind != Text) return nullptr;
    const char* wrong = CopyText(value.text, "text", text_, reading);
    value.text = text_.data();
    return wrong;
  });
  if (!shown) value = XValue{};
  kind_ = value.kind;
  return value;
}

XValue Model::ShowRaw(const RGBColor& colour) {
  return CallRgbToX(colour);
}

Notation Model::Show(const RGBColor& colour) {
  const XValue value = CallRgbToX(colour);
  Notation notation;
  notation.kind = value.kind;
  notation.numbers[0] = value.component1;
  notation.numbers[1] = value.component2;
  notation.numbers[2] = value.component3;
  if (value.kind == Text) notation.text = value.text;
  return notation;
}

bool Model::Convert(const XValue& value, RGBColor& colour) const {
  // A refused value may still have written some channels: keep them apart.
  RGBColor result = colour;
  int32_t converted = KCX_REFUSED;
  const bool returned = CallModule("XtoRGB", true, [&](const char*&) -> const char* {
    converted = module_->xToRgb(&value, &result);
    return nullptr;
  });
  if (!returned || converted != KCX_DONE) return false;
  colour = result;
  return true;
}

void Model::RunSettings(const PluginHostInfo& host) const {
  // Untimed: it waits for the user's answer.
  CallModule("ColorSetting", false, [&](const char*&) -> const char* {
    module_->colorSetting(&host);
    return nullptr;
  });
}

bool LoadModels(const std::string& folder, const PluginHostInfo& host,
                std::vector<std::unique_ptr<Model>>& models, std::vector<std::string>& loadErrors,
                std::string& folderError, std::vector<std::string>* warnings) {
  std::vector<std::string> paths;
  if (!FindModules(folder, paths, folderError, warnings)) return false;
  for (const std::string& path : paths) {
    std::string error;
    std::unique_ptr<PluginModule> module = PluginModule::Load(path, error);
    if (module == nullptr) {
      loadErrors.push_back(error);
      continue;
    }
    auto model = std::make_unique<Model>(std::move(module), host);
    if (model->crashed()) {
      loadErrors.push_back(model->TakeCrashReport());
      continue;
    }
    models.push_back(std::move(model));
  }
  return true;
}

void SortForDisplay(std::vector<std::unique_ptr<Model>>& models) {
  const std::span<const KnownModel> known = KnownModels();
  auto rank = [&](const std::unique_ptr<Model>& model) {
    for (std::size_t i = 0; i < known.size(); ++i) {
      if (model->name() == known[i].name) return i;
    }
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

Model* FindModel(const std::vector<std::unique_ptr<Model>>& models, std::string_view name) {
  for (const std::unique_ptr<Model>& model : models) {
    if (EqualsIgnoreCase(model->name(), name)) return model.get();
  }
  return nullptr;
}

}  // namespace kcx::host
