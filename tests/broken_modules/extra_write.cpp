// EXTRAWRITE.KCX: hands out a static as extra, then counts its RGBtoX calls
// in it, where it must stay 0.
#include "broken_module.h"

namespace {
uint32_t extraWord = 0;
}

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  kcx::broken::Identify(info, "EXTRAWRITE");
  info->extra = &extraWord;
  return KCX_DONE;
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  ++extraWord;
  return kcx::broken::Complement(color, value);
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  return kcx::broken::Restore(value, color);
}

}  // extern "C"
