// SLOW.KCX: a correct model that spins for 50 ms in every conversion (or as
// many as KCX_TEST_SLOW_MS says, for a measurement), so that a sweep over
// every colour would take days.
#include <chrono>
#include <cstdlib>

#include "broken_module.h"

namespace {

std::chrono::milliseconds CallTime() {
  const char* set = std::getenv("KCX_TEST_SLOW_MS");
  return std::chrono::milliseconds(set != nullptr ? std::atoi(set) : 50);
}

void Spin() {
  static const std::chrono::milliseconds kCall = CallTime();
  const auto until = std::chrono::steady_clock::now() + kCall;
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
