// NOXTORGB.KCX: lacks XtoRGB.
#include "broken_module.h"

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  // Identify leaves reserved 0 and extra null, so only the name differs here.
  return kcx::broken::Identify(info, "NOXTORGB");
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  // Red 55 gives component1 = 255 - 55 = 200.
  return kcx::broken::Complement(color, value);
}

}  // extern "C"
