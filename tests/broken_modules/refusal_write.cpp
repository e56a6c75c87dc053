// REFUSALWRITE.KCX: XtoRGB clears red before it tests the value, so that a
// refusal leaves red 0. The contract allows it (a model says what a refusal
// leaves); the check warns, and the module still conforms.
#include "broken_module.h"

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  return kcx::broken::Identify(info, "REFUSALWRITE");
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  return kcx::broken::Complement(color, value);
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  color->red = 0;
  return kcx::broken::Restore(value, color);
}

}  // extern "C"
