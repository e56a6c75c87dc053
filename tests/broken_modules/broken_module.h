// What the deliberately broken test modules share: a small correct model
// (each channel's complement, as CMY has it, and as a text of six
// hexadecimal digits for the text modules) that each module breaks in one
// way, so that `kcxhost check` has exactly one fault to find in each.
#ifndef KCX_TESTS_BROKEN_MODULE_H
#define KCX_TESTS_BROKEN_MODULE_H

#include "plugin_interface.h"

namespace kcx::broken {

inline int32_t Identify(PluginInfoRecord* info, const char* name) {
  info->reserved = 0;
  info->versions = KcxVersions(1, 2);
  info->name = name;
  info->author = "Test";
  info->extra = nullptr;
  return KCX_DONE;
}

inline int32_t Complement(const RGBColor* color, XValue* value) {
  value->kind = ThreeNumbers;
  value->component1 = 255 - static_cast<int32_t>(color->red);
  value->component2 = 255 - static_cast<int32_t>(color->green);
  value->component3 = 255 - static_cast<int32_t>(color->blue);
  return KCX_DONE;
}

inline bool InRange(int32_t component) {
  return component >= 0 && component <= 255;
}

// Writes nothing unless all three components are in range.
inline int32_t Restore(const XValue* value, RGBColor* color) {
  if (!InRange(value->component1) || !InRange(value->component2) || !InRange(value->component3))
    return KCX_REFUSED;
  color->red = static_cast<uint32_t>(255 - value->component1);
  color->green = static_cast<uint32_t>(255 - value->component2);
  color->blue = static_cast<uint32_t>(255 - value->component3);
  return KCX_DONE;
}

// The same model as a text, for the text modules: "RRGGBB", the three
// complements as six upper-case hexadecimal digits. Writes them and a NUL
// into `text` (7 bytes).
inline void WriteHexComplement(const RGBColor* color, char* text) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  const uint32_t channels[3] = {255 - color->red, 255 - color->green, 255 - color->blue};
  for (int i = 0; i < 3; ++i) {
    text[2 * i] = kDigits[channels[i] >> 4];
    text[2 * i + 1] = kDigits[channels[i] & 15];
  }
  text[6] = '\0';
}

// The value of upper-case hexadecimal digit `c`, or -1.
inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads what WriteHexComplement writes, and nothing else.
inline int32_t ReadHexComplement(const XValue* value, RGBColor* color) {
  const char* text = value->text;
  if (text == nullptr) return KCX_REFUSED;
  int32_t channels[3];
  for (int i = 0; i < 3; ++i) {
    const int high = HexDigit(text[2 * i]);
    const int low = high < 0 ? -1 : HexDigit(text[2 * i + 1]);
    if (low < 0) return KCX_REFUSED;
    channels[i] = high * 16 + low;
  }
  if (text[6] != '\0') return KCX_REFUSED;
  XValue numbers = *value;
  numbers.component1 = channels[0];
  numbers.component2 = channels[1];
  numbers.component3 = channels[2];
  return Restore(&numbers, color);
}

}  // namespace kcx::broken

#endif  // KCX_TESTS_BROKEN_MODULE_H
