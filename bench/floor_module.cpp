// The call floor: a module with the exports' signatures whose conversions do
// nothing at all. Calling it through a bound pointer costs what any export
// costs before it does any work, so every conversion is measured against it.
// Built only for the benchmarks, beside them, where no host looks for modules.
#include "plugin_interface.h"

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  info->reserved = 0;
  info->versions = KcxVersions(100, 100);
  info->name = "FLOOR";
  info->author = "kcx benchmarks";
  info->extra = nullptr;
  return KCX_DONE;
}

KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* /*color*/, XValue* /*value*/) {
  return KCX_DONE;
}

KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* /*value*/, RGBColor* /*color*/) {
  return KCX_DONE;
}

}  // extern "C"
