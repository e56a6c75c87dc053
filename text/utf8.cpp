/*
 * Tells from byte ranges where a character ends and whether it is a control or hidden one.
 * Utf8Length does the validating, and IsWholeUtf8 steps through a text by its results. The two
 * character tests check no bounds: they need a non-empty text and the length Utf8Length gave for
 * it.
 */
#include "text/utf8.h"

namespace kcx::text {

std::size_t Utf8Length(std::string_view text) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return 1;
  // The range of the second byte narrows for E0, ED, F0 and F4: no overlong
  // forms, no surrogates, nothing past U+10FFFF.
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    // ED A0 80, the surrogate U+D800, stops here at i = 1, as A0 is above 9F.
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

bool IsWholeUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8Length(text.substr(i));
    if (length == 0) return false;
    i += length;
  }
  return true;
}

bool IsControlCharacter(std::string_view text, std::size_t length) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (length == 1) return lead < 0x20 || lead == 0x7F;
  // Utf8Length has already held the second byte to 80 or more, so only the upper end is tested.
  return length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[1]) <= 0x9F;
}

bool IsHiddenCharacter(std::string_view text, std::size_t length) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned>(text[i]) & 0xFFu; };
  if (length == 2) return byte(0) == 0xD8 && byte(1) == 0x9C;  // U+061C
  if (length != 3) return false;
  // E2 80 8B gives 2 << 12 | 0 << 6 | 0x0B, which is U+200B.
  const unsigned code = (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
  return (code >= 0x200B && code <= 0x200F) || (code >= 0x202A && code <= 0x202E) ||
         code == 0x2060 || (code >= 0x2066 && code <= 0x2069) || code == 0xFEFF;
}

}  // namespace kcx::text
