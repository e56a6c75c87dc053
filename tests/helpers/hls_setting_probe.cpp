// Runs HLS.KCX's settings command the way a host does, for tests that run it
// in a process of its own (under a fault-injecting LD_PRELOAD library, or as
// another user):
//
//   hls_setting_probe HLS.KCX SETTINGS_FILE
//
// loads the module, calls PluginInitialize and then ColorSetting, which asks
// on the terminal, and exits with the lightness that RGBtoX gives pure red
// afterwards: 127 on the 0..255 scale, 50 on the 0..100 scale. An export that
// does not return 1 exits with 90; a module that does not load, with 91.
#include <iostream>
#include <memory>
#include <string>

#include "modules/plugin_loader.h"
#include "plugin_interface.h"

namespace {

constexpr int kNotOne = 90;
constexpr int kNotLoaded = 91;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: hls_setting_probe HLS.KCX SETTINGS_FILE\n";
    return kNotLoaded;
  }
  std::string error;
  std::unique_ptr<kcx::host::PluginModule> module = kcx::host::PluginModule::Load(argv[1], error);
  if (module == nullptr || module->pluginInitialize == nullptr || module->colorSetting == nullptr) {
    std::cerr << "hls_setting_probe: " << (module == nullptr ? error : "not HLS.KCX") << '\n';
    return kNotLoaded;
  }
  PluginHostInfo host{};
  host.iniPath = argv[2];
  if (module->pluginInitialize(&host) != 1 || module->colorSetting(&host) != 1) return kNotOne;
  const RGBColor red{255, 0, 0};
  XValue value{};
  if (module->rgbToX(&red, &value) != 1) return kNotOne;
  return value.component2;
}
