#include "models.h"

#include <algorithm>
#include <filesystem>

#include "colour_input.h"
#include "model_description.h"
#include "module_guard.h"

namespace kcx::host {
namespace {

std::string CopyText(const char* text) {
  return text == nullptr ? std::string() : text;
}

}  // namespace

template <typename Call>
bool Model::CallModule(const char* exportName, Call&& call) const {
  if (crashed()) return false;
  int signal = 0;
  if (Guarded(call, signal)) return true;
  crash_ = module_->path() + ": crashed in " + exportName + " (" + DescribeSignal(signal) + ")";
  return false;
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
  if (!CallModule("PluginInfo", [&] { module_->pluginInfo(&info); })) return;
  name_ = CopyText(info.name);
  // A module that names no model is still usable under its file's name.
  if (name_.empty()) name_ = std::filesystem::path(file_).stem().string();
  author_ = CopyText(info.author);
  versionLow_ = static_cast<uint16_t>(info.versions & 0xFFFFu);
  versionHigh_ = static_cast<uint16_t>(info.versions >> 16);
  if (module_->pluginInitialize != nullptr) {
    CallModule("PluginInitialize", [&] { module_->pluginInitialize(&host); });
  }
}

int32_t Model::KnownKind() {
  if (kind_ == 0) ShowRaw({0, 0, 0});
  return kind_;
}

XValue Model::ShowRaw(const RGBColor& colour) {
  XValue value{};
  value.text = nullptr;
  if (!CallModule("RGBtoX", [&] { module_->rgbToX(&colour, &value); })) value = XValue{};
  kind_ = value.kind;
  return value;
}

Notation Model::Show(const RGBColor& colour) {
  // RGBtoX writes only the fields its kind names; the rest stay as set here.
  XValue value{};
  value.text = nullptr;
  if (!CallModule("RGBtoX", [&] { module_->rgbToX(&colour, &value); })) value = XValue{};
  Notation notation;
  notation.kind = value.kind;
  notation.numbers[0] = value.component1;
  notation.numbers[1] = value.component2;
  notation.numbers[2] = value.component3;
  if (value.kind == Text) notation.text = CopyText(value.text);
  kind_ = value.kind;
  return notation;
}

bool Model::Convert(const XValue& value, RGBColor& colour) const {
  // A refused value may still have written some channels: keep them apart.
  RGBColor result = colour;
  int32_t converted = KCX_REFUSED;
  if (!CallModule("XtoRGB", [&] { converted = module_->xToRgb(&value, &result); })) return false;
  if (converted != KCX_DONE) return false;
  colour = result;
  return true;
}

void Model::RunSettings(const PluginHostInfo& host) const {
  CallModule("ColorSetting", [&] { module_->colorSetting(&host); });
}

bool LoadModels(const std::string& folder, const PluginHostInfo& host,
                std::vector<std::unique_ptr<Model>>& models, std::vector<std::string>& loadErrors,
                std::string& folderError) {
  std::vector<std::string> paths;
  if (!FindModules(folder, paths, folderError)) return false;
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
