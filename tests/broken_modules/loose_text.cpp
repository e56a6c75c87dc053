// LOOSE.KCX: a text model, "色RRGGBB" (the colour's complement as six
// hexadecimal digits after a kanji, in code page 932), whose XtoRGB takes
// more than its RGBtoX writes: any two bytes before the digits, digits of
// either case, and anything after them. Sound, but nobody is told what else
// it takes.
#include "broken_module.h"

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";
char text[9];

int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  return kcx::broken::Identify(info, "LOOSE");
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  const uint32_t channels[3] = {255 - color->red, 255 - color->green, 255 - color->blue};
  text[0] = '\x90';  // 色 in code page 932
  text[1] = '\x46';
  for (int i = 0; i < 3; ++i) {
    text[2 + 2 * i] = kDigits[channels[i] >> 4];
    text[3 + 2 * i] = kDigits[channels[i] & 15];
  }
  text[8] = '\0';
  value->kind = Text;
  value->text = text;
  return KCX_DONE;
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  const char* given = value->text;
  if (given == nullptr || given[0] == '\0' || given[1] == '\0') return KCX_REFUSED;
  XValue numbers = *value;
  int32_t* components[3] = {&numbers.component1, &numbers.component2, &numbers.component3};
  for (int i = 0; i < 3; ++i) {
    const int high = Digit(given[2 + 2 * i]);
    const int low = high < 0 ? -1 : Digit(given[3 + 2 * i]);
    if (low < 0) return KCX_REFUSED;
    *components[i] = high * 16 + low;
  }
  return kcx::broken::Restore(&numbers, color);
}

}  // extern "C"
