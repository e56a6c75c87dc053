/*
 * Binds a module's exports through one table and chooses which module files in a folder count.
 * Loading looks up each table name in the opened library and stores the address in the matching
 * function pointer, and the same table later tells which pointers are set. The folder scan stands
 * apart: it yields paths and opens no library.
 */
#include "modules/plugin_loader.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <type_traits>
#include <utility>

#include "modules/library.h"
#include "system/path_text.h"

namespace kcx::host {
namespace {

// The table's entry for the export bound to `Member`.
template <auto Member>
constexpr ContractExport Export(const char* name, bool required) {
  using Function = std::remove_reference_t<decltype(std::declval<PluginModule&>().*Member)>;
  // `Member` is a template argument, so neither lambda captures anything and both convert to the
  // plain function pointers the entry holds.
  return {name, required,
          [](PluginModule& module, void* address) {
            module.*Member = reinterpret_cast<Function>(address);
          },
          [](const PluginModule& module) { return module.*Member != nullptr; }};
}

}  // namespace

std::span<const ContractExport> ContractExports() {
  static constexpr ContractExport kExports[] = {
      Export<&PluginModule::pluginInfo>("PluginInfo", true),
      Export<&PluginModule::rgbToX>("RGBtoX", true),
      Export<&PluginModule::xToRgb>("XtoRGB", true),
      Export<&PluginModule::pluginInitialize>("PluginInitialize", false),
      Export<&PluginModule::colorSetting>("ColorSetting", false),
  };
  return kExports;
}

std::unique_ptr<PluginModule> PluginModule::Load(const std::string& path, std::string& error) {
  std::string reason;
  void* handle = OpenLibrary(path, reason);
  if (handle == nullptr) {
    error = path + ": " + reason;
    return nullptr;
  }
  // From here the module owns the handle, so the early return in the loop also closes the library,
  // through the destructor.
  std::unique_ptr<PluginModule> module(new PluginModule(path, handle));
  for (const ContractExport& contract : ContractExports()) {
    contract.bind(*module, FindSymbol(handle, contract.name));
    // Stops at the first required export that is missing, so the error names that one even if
    // others are missing too.
    if (contract.required && !contract.bound(*module)) {
      error = path + ": not a colour-model module (no " + contract.name + " export)";
      return nullptr;
    }
  }
  return module;
}

PluginModule::~PluginModule() {
  // The bound function pointers lead into this library, so none may be called afterwards.
  CloseLibrary(handle_);
}

std::vector<std::string> PluginModule::FoundExports() const {
  std::vector<std::string> names;
  for (const ContractExport& contract : ContractExports()) {
    if (contract.bound(*this)) names.emplace_back(contract.name);
  }
  return names;
}

bool FindModules(const std::string& directory, std::vector<std::string>& paths, std::string& error,
                 std::vector<std::string>* warnings) {
  namespace fs = std::filesystem;
  std::error_code failure;
  fs::directory_iterator it(PathOf(directory), failure);
  if (failure) {
    error = directory + ": cannot read plug-in folder (" + failure.message() + ")";
    return false;
  }
  // The extension in any letter case, as Windows finds it.
  auto lower = [](std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  };
  // Cleared only once the folder has opened: on failure the caller's list stays as it was.
  paths.clear();
  for (const fs::directory_entry& entry : it) {
    const fs::path& file = entry.path();
    // A folder named like a module, or an entry whose type cannot be read, is passed over.
    if (lower(TextOf(file.extension())) == ".kcx" && entry.is_regular_file(failure))
      paths.push_back(TextOf(file));
  }
  // Directory order is unspecified, so sorting makes the choice below repeatable. Capitals sort
  // first: of `HSV.KCX` and `hsv.kcx`, the former is kept.
  std::sort(paths.begin(), paths.end());
  // Names that differ in letter case alone are one module to Windows: the
  // first in file-name order is used.
  std::vector<std::string> kept;
  for (const std::string& path : paths) {
    const std::string name = lower(TextOf(PathOf(path).filename()));
    auto same = std::find_if(kept.begin(), kept.end(), [&](const std::string& other) {
      return lower(TextOf(PathOf(other).filename())) == name;
    });
    if (same == kept.end()) {
      kept.push_back(path);
    } else if (warnings != nullptr) {
      warnings->push_back(path + ": not loaded, " + TextOf(PathOf(*same).filename()) +
                          " has the same name in another letter case");
    }
  }
  paths = std::move(kept);
  return true;
}

}  // namespace kcx::host
