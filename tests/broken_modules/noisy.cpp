// NOISY.KCX: a correct model that prints on its standard output and error
// whenever PluginInfo is called and for the first colour RGBtoX is given.
#include <cstdio>

#include "broken_module.h"

namespace {

void Print(const char* where) {
  std::fprintf(stdout, "FAIL\tprinted by the module on standard output, in %s\n", where);
  std::fprintf(stderr, "FAIL\tprinted by the module on standard error, in %s\n", where);
  std::fflush(stdout);
  std::fflush(stderr);
}

}  // namespace

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  Print("PluginInfo");
  return kcx::broken::Identify(info, "NOISY");
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  if (color->red == 0 && color->green == 0 && color->blue == 0) Print("RGBtoX");
  return kcx::broken::Complement(color, value);
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  return kcx::broken::Restore(value, color);
}

}  // extern "C"
