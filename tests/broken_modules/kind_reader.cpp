// KINDREADER.KCX: XtoRGB reads kind, which is not its to read, and refuses
// any value whose kind is not ThreeNumbers.
#include "broken_module.h"

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  return kcx::broken::Identify(info, "KINDREADER");
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  return kcx::broken::Complement(color, value);
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  if (value->kind != ThreeNumbers) return KCX_REFUSED;
  return kcx::broken::Restore(value, color);
}

}  // extern "C"
