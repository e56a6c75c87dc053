// LEAKY.KCX: opens a descriptor (on Windows, a handle) each time it is
// loaded and never closes it.
#include "broken_module.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#endif

namespace {

#ifdef _WIN32
[[maybe_unused]] const HANDLE leaked = CreateEventA(nullptr, TRUE, FALSE, nullptr);
#else
[[maybe_unused]] const int leaked = open("/dev/null", O_RDONLY | O_CLOEXEC);
#endif

}  // namespace

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  return kcx::broken::Identify(info, "LEAKY");
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  return kcx::broken::Complement(color, value);
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  return kcx::broken::Restore(value, color);
}

}  // extern "C"
