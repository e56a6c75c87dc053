// Loading a .KCX module and binding its exports by name, as a host does.
#ifndef KCX_HOST_PLUGIN_LOADER_H
#define KCX_HOST_PLUGIN_LOADER_H

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "plugin_interface.h"

namespace kcx::host {

class PluginModule;

// One export of the module contract: its name, whether every module must
// have it, and the member of PluginModule that loading binds it to.
struct ContractExport {
  const char* name;
  bool required;
  void (*bind)(PluginModule& module, void* address);
  bool (*bound)(const PluginModule& module);
};

// The contract's exports, the required ones first, in the order the contract
// lists them: PluginInfo, RGBtoX, XtoRGB, then PluginInitialize and
// ColorSetting. Loading, `kcxhost check` and the tests all go by this table.
std::span<const ContractExport> ContractExports();

// One loaded module. Unloads it when destroyed. The required exports are
// never null; the optional ones may be.
class PluginModule {
 public:
  // Loads `path` and binds its exports. On failure returns null and sets
  // `error` to one line naming the file and what was wrong.
  static std::unique_ptr<PluginModule> Load(const std::string& path, std::string& error);

  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  const std::string& path() const { return path_; }

  // The names of the contract's exports that this module has.
  std::vector<std::string> FoundExports() const;

  PluginInfoFunction pluginInfo = nullptr;
  RGBtoXFunction rgbToX = nullptr;
  XtoRGBFunction xToRgb = nullptr;
  PluginInitializeFunction pluginInitialize = nullptr;
  ColorSettingFunction colorSetting = nullptr;

 private:
  PluginModule(std::string path, void* handle) : path_(std::move(path)), handle_(handle) {}
  std::string path_;
  void* handle_;
};

// The paths of the *.KCX files directly in `directory` (the extension in any
// letter case, as on Windows), sorted by name. Of names that differ in letter
// case alone the first is kept, and each other one adds a line to
// `warnings`. On failure (no such directory) returns false and sets `error`.
bool FindModules(const std::string& directory, std::vector<std::string>& paths, std::string& error,
                 std::vector<std::string>* warnings = nullptr);

}  // namespace kcx::host

#endif  // KCX_HOST_PLUGIN_LOADER_H
