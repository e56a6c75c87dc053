/*
 * Holds one current colour and moves it between RGB and the loaded models' own values. Render
 * shows colour_ through each model; Apply goes the other way, and a typed model value replaces
 * colour_ only after it has been parsed, converted and range-checked. Apply and Settings look
 * their model up by name in models_, which the constructor puts in display order, and report
 * failure through `error`.
 */
#include "session.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "host_system.h"
#include "output.h"

namespace kcx::host {
namespace {

std::string Shown(const Model& model) {
  return ForTerminal(Cp932ToUtf8(model.name()));
}

}  // namespace

bool DefaultSettingsPath(std::string& path, std::string& error) {
  std::string folder = UserConfigFolder();
  if (folder.empty()) {
    error = "no folder for the settings file (set HOME or use --ini FILE)";
    return false;
  }
  // Only the path is worked out: /home/u/.config gives /home/u/.config/kcxhost/kcxhost.ini.
  // Settings makes the folder when it is needed.
  path = (std::filesystem::path(folder) / "kcxhost" / "kcxhost.ini").string();
  return true;
}

Session::Session(std::vector<std::unique_ptr<Model>> models, std::string iniPath,
                 bool makeIniFolder)
    : models_(std::move(models)), iniPath_(std::move(iniPath)), makeIniFolder_(makeIniFolder) {
  SortForDisplay(models_);
}

PluginHostInfo Session::HostInfo() const {
  PluginHostInfo host{};
  host.ownerWindow = OwnerWindow();
  // Borrowed from iniPath_, so the pointer holds only while this session lives and the string is
  // unchanged.
  host.iniPath = iniPath_.c_str();
  return host;
}

std::string Session::Render(bool json, bool swatch) {
  std::vector<ModelRow> rows;
  for (const std::unique_ptr<Model>& model : models_) {
    rows.push_back({model->name(), model->Show(colour_)});
  }
  return json ? RenderJson(colour_, rows) : RenderText(colour_, rows, swatch);
}

bool Session::Apply(const ColourInput& input, std::string& error) {
  if (input.isRgb) {
    colour_ = input.rgb;
    return true;
  }
  Model* model = FindModel(models_, input.model);
  if (model == nullptr) {
    error = "no model named " + QuoteForMessage(input.model) +
            " (loaded: " + (models_.empty() ? std::string("none") : ModelNames()) + ")";
    return false;
  }
  const std::string what = Shown(*model) + " " + QuoteForMessage(input.value) + ": ";
  // The kind is whatever RGBtoX gives now; a model is free to change it.
  model->Show(colour_);
  XValue value{};
  std::string reason;
  if (!FillXValue(model->kind(), input.value, value, reason)) {
    error = what + reason;
    return false;
  }
  // The conversion works on a copy, so each failure return below leaves colour_ as it was.
  RGBColor result = colour_;
  if (!model->Convert(value, result)) {
    error = what + "not a valid " + Shown(*model) + " value";
    return false;
  }
  // A module can report success and still give a channel that is too large: a red of 256 is
  // refused here, with all three numbers in the message.
  if (result.red > 255 || result.green > 255 || result.blue > 255) {
    error = what + "the module gave channels outside 0..255 (" + std::to_string(result.red) + ", " +
            std::to_string(result.green) + ", " + std::to_string(result.blue) + ")";
    return false;
  }
  colour_ = result;
  return true;
}

int Session::Settings(std::string_view name, std::string& error) {
  Model* model = FindModel(models_, name);
  if (model == nullptr) {
    error = "no model named " + QuoteForMessage(name) +
            " (loaded: " + (models_.empty() ? std::string("none") : ModelNames()) + ")";
    return kExitBadInput;
  }
  if (!model->hasSettings()) {
    error = Shown(*model) + " has no settings";
    return kExitBadInput;
  }
  if (makeIniFolder_) {
    // The module writes the file but will not make the folder it lives in.
    std::filesystem::path folder = std::filesystem::path(iniPath_).parent_path();
    std::error_code failure;
    // An existing folder is no error, though the call then returns false; so `failure` is tested,
    // not the return value.
    std::filesystem::create_directories(folder, failure);
    if (failure) {
      error = folder.string() + ": cannot make the settings folder (" + failure.message() + ")";
      return kExitSettingsFolder;
    }
  }
  model->RunSettings(HostInfo());
  return kExitOk;
}

std::string Session::List(bool json) const {
  std::vector<const Model*> byFile;
  for (const std::unique_ptr<Model>& model : models_) byFile.push_back(model.get());
  // Sorts borrowed pointers, leaving models_ in display order; models with equal file names keep
  // that order between them.
  std::stable_sort(byFile.begin(), byFile.end(),
                   [](const Model* a, const Model* b) { return a->file() < b->file(); });
  return RenderList(byFile, json);
}

std::string Session::ModelNames() const {
  std::string names;
  for (const std::unique_ptr<Model>& model : models_) {
    if (!names.empty()) names += ", ";
    names += Shown(*model);
  }
  return names;
}

}  // namespace kcx::host
