// PASTEDGE.KCX: a model whose first number runs 0..239, like a hue, and
// whose XtoRGB crashes on 240, one past the largest it ever gives, as a
// module reading a table of 240 entries one past its end would.
#include "broken_module.h"

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  return kcx::broken::Identify(info, "PASTEDGE");
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  kcx::broken::Complement(color, value);
  value->component1 = static_cast<int32_t>(color->red * 240 / 256);
  return KCX_DONE;
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  if (value->component1 == 240) __builtin_trap();
  if (value->component1 < 0 || value->component1 > 240) return KCX_REFUSED;
  XValue complement = *value;
  complement.component1 = 255 - value->component1 * 256 / 240;
  return kcx::broken::Restore(&complement, color);
}

}  // extern "C"
