// HANGY.KCX: XtoRGB never returns for a cyan of 200, which the round trip of
// the colour 55, 0, 0 is the first to give.
#include "broken_module.h"

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  return kcx::broken::Identify(info, "HANGY");
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  return kcx::broken::Complement(color, value);
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  // A volatile read each time round: a loop with no side effect at all
  // would be undefined behaviour, not a hang.
  volatile int32_t spinning = value->component1 == 200;
  while (spinning != 0) {
  }
  return kcx::broken::Restore(value, color);
}

}  // extern "C"
