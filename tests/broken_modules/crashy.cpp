// CRASHY.KCX: RGBtoX stops the program with an illegal instruction on the
// colour 128, 64, 32, as a module with a wild pointer would crash. ABORTY.KCX,
// built from the same source, calls abort there instead: a signal the
// process raises on itself.
#include <cstdlib>

#include "broken_module.h"

#ifdef KCX_CRASH_BY_ABORT
#define KCX_CRASH_NAME "ABORTY"
#define KCX_CRASH() std::abort()
#else
#define KCX_CRASH_NAME "CRASHY"
#define KCX_CRASH() __builtin_trap()
#endif

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  return kcx::broken::Identify(info, KCX_CRASH_NAME);
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  if (color->red == 128 && color->green == 64 && color->blue == 32) KCX_CRASH();
  return kcx::broken::Complement(color, value);
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  return kcx::broken::Restore(value, color);
}

}  // extern "C"
