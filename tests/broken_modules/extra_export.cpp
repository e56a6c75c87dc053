// EXTRAEXPORT.KCX: a correct model that exports one function more than the
// contract has.
#include "broken_module.h"

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  return kcx::broken::Identify(info, "EXTRAEXPORT");
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  return kcx::broken::Complement(color, value);
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  return kcx::broken::Restore(value, color);
}
KCX_EXPORT int32_t KCX_CALL Helper(int32_t x) {
  return x;
}

}  // extern "C"
