// PASSINGWRITE.KCX: hands out a static as extra and writes it in passing:
// RGBtoX of a colour with red 1 leaves 5 in it, and every other colour puts
// 0 back, so that it holds 0 again after the last call.
#include "broken_module.h"

namespace {
uint32_t extraWord = 0;
}

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  kcx::broken::Identify(info, "PASSINGWRITE");
  info->extra = &extraWord;
  return KCX_DONE;
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  extraWord = color->red == 1 ? 5 : 0;
  return kcx::broken::Complement(color, value);
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  return kcx::broken::Restore(value, color);
}

}  // extern "C"
