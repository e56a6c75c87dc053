// DRIFTY.KCX: RGBtoX counts its calls, and past 100000 of them its last
// number is one off, as a module with a counter inside drifts.
#include "broken_module.h"

namespace {
uint32_t calls = 0;
}

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  return kcx::broken::Identify(info, "DRIFTY");
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  kcx::broken::Complement(color, value);
  if (calls < 100000) ++calls;
  if (calls == 100000) value->component3 ^= 1;
  return KCX_DONE;
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  return kcx::broken::Restore(value, color);
}

}  // extern "C"
