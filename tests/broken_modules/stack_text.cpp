// STACKTEXT.KCX: HEAPTEXT's model (each channel's complement as six
// hexadecimal digits, "RRGGBB"), whose RGBtoX hands out a text in a local
// array: it is gone once RGBtoX returns, and is read only by luck. The text
// sits at the far end of a large array, so that the calls the host makes
// next are unlikely to have overwritten it yet.
#include <cstddef>
#include <cstring>

#include "broken_module.h"

namespace {

// The copy through a pointer the compiler cannot see through: it must not
// drop the writes into an array that dies with the call.
void* (*volatile copy)(void*, const void*, std::size_t) = std::memcpy;

// And the place, so that it does not warn of what this module is for.
char* Launder(char* place) {
  char* volatile held = place;
  return held;
}

}  // namespace

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  return kcx::broken::Identify(info, "STACKTEXT");
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  char buffer[8192];
  char made[7];
  kcx::broken::WriteHexComplement(color, made);
  char* text = Launder(buffer);
  copy(text, made, sizeof made);
  value->kind = Text;
  value->text = text;
  return KCX_DONE;
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  return kcx::broken::ReadHexComplement(value, color);
}

}  // extern "C"
