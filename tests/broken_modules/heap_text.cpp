// HEAPTEXT.KCX: a text model (each channel's complement as six hexadecimal
// digits, "RRGGBB") whose RGBtoX text lies in a heap buffer, outside the
// module's own image. It stays valid, but nothing a check can see says so.
#include <cstdlib>

#include "broken_module.h"

namespace {

char* buffer = nullptr;
constexpr char kDigits[] = "0123456789ABCDEF";

// The value of hexadecimal digit `c`, or -1.
int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  return kcx::broken::Identify(info, "HEAPTEXT");
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  if (buffer == nullptr) buffer = static_cast<char*>(std::malloc(7));
  const uint32_t channels[3] = {255 - color->red, 255 - color->green, 255 - color->blue};
  for (int i = 0; i < 3; ++i) {
    buffer[2 * i] = kDigits[channels[i] >> 4];
    buffer[2 * i + 1] = kDigits[channels[i] & 15];
  }
  buffer[6] = '\0';
  value->kind = Text;
  value->text = buffer;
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
