// BADINFO.KCX: PluginInfo names another model than the file, gives an empty
// author and writes 7 into reserved.
#include "broken_module.h"

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  kcx::broken::Identify(info, "OTHER");
  info->author = "";
  info->reserved = 7;
  return KCX_DONE;
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  return kcx::broken::Complement(color, value);
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  return kcx::broken::Restore(value, color);
}

}  // extern "C"
