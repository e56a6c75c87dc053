// UNLOADHANG.KCX: a correct model whose unload code (the destructor of a
// static object) never returns.
#include "broken_module.h"

namespace {

struct HangsOnUnload {
  ~HangsOnUnload() {
    // A volatile read each time round: a loop with no side effect at all
    // would be undefined behaviour, not a hang.
    volatile int spinning = 1;
    while (spinning != 0) {
    }
  }
};
HangsOnUnload hangs;

}  // namespace

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  return kcx::broken::Identify(info, "UNLOADHANG");
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  return kcx::broken::Complement(color, value);
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  return kcx::broken::Restore(value, color);
}

}  // extern "C"
