// LASTVALUE.KCX: XtoRGB keeps the last value and its colour, and gives the
// kept colour again for a value whose first two numbers match, whatever its
// third: the result depends on the call before.
#include "broken_module.h"

namespace {
XValue lastValue{};
RGBColor lastColour{};
bool kept = false;
}  // namespace

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  return kcx::broken::Identify(info, "LASTVALUE");
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  return kcx::broken::Complement(color, value);
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  if (kept && value->component1 == lastValue.component1 &&
      value->component2 == lastValue.component2) {
    *color = lastColour;
    return KCX_DONE;
  }
  const int32_t result = kcx::broken::Restore(value, color);
  if (result == KCX_DONE) {
    lastValue = *value;
    lastColour = *color;
    kept = true;
  }
  return result;
}

}  // extern "C"
