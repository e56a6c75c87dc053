// CRASHY.KCX: RGBtoX stops the program with an illegal instruction on the
// colour 128, 64, 32, as a module with a wild pointer would crash.
#include "broken_module.h"

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  return kcx::broken::Identify(info, "CRASHY");
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  if (color->red == 128 && color->green == 64 && color->blue == 32) __builtin_trap();
  return kcx::broken::Complement(color, value);
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  return kcx::broken::Restore(value, color);
}

}  // extern "C"
