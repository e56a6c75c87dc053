// TOUCHY.KCX: RGBtoX gives three numbers but also clears the text pointer,
// a field its kind does not name.
#include "broken_module.h"

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  return kcx::broken::Identify(info, "TOUCHY");
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  value->text = nullptr;
  return kcx::broken::Complement(color, value);
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  return kcx::broken::Restore(value, color);
}

}  // extern "C"
