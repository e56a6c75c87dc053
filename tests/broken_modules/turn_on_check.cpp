// KILLER.KCX and STOPPER.KCX: the first PluginInfo turns on the process
// that runs the module's checks: KILLER sends its parent SIGKILL, STOPPER
// SIGSTOP (on Windows neither does anything). RGBtoX refuses every colour,
// so that a check that goes on has failures to report.
#include "broken_module.h"

#ifndef _WIN32
#include <unistd.h>

#include <csignal>
#endif

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  static bool done = false;
  if (!done) {
    done = true;
#ifndef _WIN32
#ifdef KCX_TURN_BY_STOPPING
    kill(getppid(), SIGSTOP);
#else
    kill(getppid(), SIGKILL);
#endif
#endif
  }
#ifdef KCX_TURN_BY_STOPPING
  return kcx::broken::Identify(info, "STOPPER");
#else
  return kcx::broken::Identify(info, "KILLER");
#endif
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  kcx::broken::Complement(color, value);
  return KCX_REFUSED;
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  return kcx::broken::Restore(value, color);
}

}  // extern "C"
