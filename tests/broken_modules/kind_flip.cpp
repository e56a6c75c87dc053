// KINDFLIP.KCX: RGBtoX gives three numbers, except for colours with full
// blue, where it gives the single packed number instead.
#include "broken_module.h"

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  return kcx::broken::Identify(info, "KINDFLIP");
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  if (color->blue == 255) {
    value->kind = SingleNumber;
    value->component1 =
        static_cast<int32_t>(color->red | (color->green << 8) | (color->blue << 16));
    return KCX_DONE;
  }
  return kcx::broken::Complement(color, value);
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  return kcx::broken::Restore(value, color);
}

}  // extern "C"
