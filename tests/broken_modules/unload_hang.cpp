// UNLOADHANG.KCX: a correct model whose unload code (the destructor of a
// static object) never returns; UNLOADCRASH.KCX, one whose unload code
// writes through a null pointer (on Windows in DllMain, where the system's
// loader catches the fault).
#include "broken_module.h"

namespace {

#ifdef KCX_CRASH_ON_UNLOAD
constexpr const char* kName = "UNLOADCRASH";
int* volatile nowhere = nullptr;
#else
constexpr const char* kName = "UNLOADHANG";
#endif

struct FailsOnUnload {
  ~FailsOnUnload() {
#ifdef KCX_CRASH_ON_UNLOAD
    *nowhere = 1;
#else
    // A volatile read each time round: a loop with no side effect at all
    // would be undefined behaviour, not a hang.
    volatile int spinning = 1;
    while (spinning != 0) {
    }
#endif
  }
};
FailsOnUnload fails;

}  // namespace

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  return kcx::broken::Identify(info, kName);
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  return kcx::broken::Complement(color, value);
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  return kcx::broken::Restore(value, color);
}

}  // extern "C"
