// REFUSEDYIELD.KCX: RGBtoX gives 256 as the first number for pure red,
// which its own XtoRGB refuses, as a hue model giving 360 would: a user
// sees the value and cannot type it back.
#include "broken_module.h"

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  return kcx::broken::Identify(info, "REFUSEDYIELD");
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  kcx::broken::Complement(color, value);
  if (color->red == 255 && color->green == 0 && color->blue == 0) value->component1 = 256;
  return KCX_DONE;
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  return kcx::broken::Restore(value, color);
}

}  // extern "C"
