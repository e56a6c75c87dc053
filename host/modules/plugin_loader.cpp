#include "modules/plugin_loader.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <type_traits>
#include <utility>

#include "system/path_text.h"

#ifdef _WIN32
#include <windows.h>

#include "modules/module_file.h"
#else
#include <dlfcn.h>
#endif

namespace kcx::host {
namespace {

#ifdef _WIN32
void* OpenLibrary(const std::string& path, std::string& error) {
  // No error boxes for a file that is not a DLL: the host reports it itself.
  UINT old = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryW(WideOf(path).c_str());
  SetErrorMode(old);
  if (module == nullptr) {
    const DWORD code = GetLastError();
    // A file of the wrong format: the error number tells nothing, the file's
    // own bytes tell what it is.
    ModuleFile file;
    std::string what;
    const bool read = code == ERROR_BAD_EXE_FORMAT && ReadModuleFile(path, file, what);
    if (read && (file.format != ModuleFile::kPe || file.is64Bit))
      what = (file.format == ModuleFile::kElf ? "an " : "a ") + file.description;
    if (code != ERROR_BAD_EXE_FORMAT || (read && what.empty()))
      error = "not a loadable module (error " + std::to_string(code) + ")";
    else
      error = "not a loadable module (not a 32-bit Windows DLL: " + what + ")";
  }
  return reinterpret_cast<void*>(module);
}
void* FindSymbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void CloseLibrary(void* handle) {
  FreeLibrary(static_cast<HMODULE>(handle));
}
#else
void* OpenLibrary(const std::string& path, std::string& error) {
  // dlopen searches the library path for a bare name; a module is a file.
  std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* failure = dlerror();
    std::string reason = failure != nullptr ? failure : "";
    // dlerror names the file first; the caller names it already.
    if (reason.rfind(file + ": ", 0) == 0) reason.erase(0, file.size() + 2);
    error = "not a loadable module";
    if (!reason.empty()) error += " (" + reason + ")";
  }
  return handle;
}
void* FindSymbol(void* handle, const char* name) {
  return dlsym(handle, name);
}
void CloseLibrary(void* handle) {
  dlclose(handle);
}
#endif

// The table's entry for the export bound to `Member`.
template <auto Member>
constexpr ContractExport Export(const char* name, bool required) {
  using Function = std::remove_reference_t<decltype(std::declval<PluginModule&>().*Member)>;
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
  std::unique_ptr<PluginModule> module(new PluginModule(path, handle));
  for (const ContractExport& contract : ContractExports()) {
    contract.bind(*module, FindSymbol(handle, contract.name));
    if (contract.required && !contract.bound(*module)) {
      error = path + ": not a colour-model module (no " + contract.name + " export)";
      return nullptr;
    }
  }
  return module;
}

PluginModule::~PluginModule() {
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
  paths.clear();
  for (const fs::directory_entry& entry : it) {
    const fs::path& file = entry.path();
    if (lower(TextOf(file.extension())) == ".kcx" && entry.is_regular_file(failure))
      paths.push_back(TextOf(file));
  }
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
