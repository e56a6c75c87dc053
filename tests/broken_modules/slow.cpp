// SLOW.KCX: a correct model that spins for 50 ms in every conversion, so
// that a sweep over every colour would take days.
#include <chrono>

#include "broken_module.h"

namespace {

void Spin() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  while (std::chrono::steady_clock::now() < until) {
  }
}

}  // namespace

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  return kcx::broken::Identify(info, "SLOW");
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  Spin();
  return kcx::broken::Complement(color, value);
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  Spin();
  return kcx::broken::Restore(value, color);
}

}  // extern "C"
