// STACKTEXT.KCX: HEAPTEXT's model (each channel's complement as six
// hexadecimal digits, "RRGGBB"), whose RGBtoX hands out a text in a local
// array: it is gone once RGBtoX returns, and is read only by luck. The text
// sits at the far end of a large array, so that the calls the host makes
// next are unlikely to have overwritten it yet.
#include <cstddef>
#include <cstring>

#include "broken_module.h"

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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
  const uint32_t channels[3] = {255 - color->red, 255 - color->green, 255 - color->blue};
  for (int i = 0; i < 3; ++i) {
    made[2 * i] = kDigits[channels[i] >> 4];
    made[2 * i + 1] = kDigits[channels[i] & 15];
  }
  made[6] = '\0';
  char* text = Launder(buffer);
  copy(text, made, sizeof made);
  value->kind = Text;
  value->text = text;
  return KCX_DONE;
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  const char* text = value->text;
  if (text == nullptr) return KCX_REFUSED;
  int32_t channels[3];
  for (int i = 0; i < 3; ++i) {
    const int high = Digit(text[2 * i]);
    const int low = high < 0 ? -1 : Digit(text[2 * i + 1]);
    if (low < 0) return KCX_REFUSED;
    channels[i] = high * 16 + low;
  }
  if (text[6] != '\0') return KCX_REFUSED;
  XValue numbers = *value;
  numbers.component1 = channels[0];
  numbers.component2 = channels[1];
  numbers.component3 = channels[2];
  return kcx::broken::Restore(&numbers, color);
}

}  // extern "C"
