/*
 * Spells colours and module values as text, with HexOf wrapping HexCodeOf so that both forms of a
 * hex code agree.
 */
#include "notation/notation_text.h"

#include "system/terminal.h"
#include "text/hex.h"

namespace kcx::host {

HexCode HexCodeOf(const RGBColor& colour) {
  HexCode hex{'#'};
  char* at = hex.data() + 1;
  for (uint32_t channel : {colour.red, colour.green, colour.blue})
    at = text::WriteHex(at, channel, 2);
  return hex;
}

std::string HexOf(const RGBColor& colour) {
  const HexCode hex = HexCodeOf(colour);
  // The array has no terminating null, so the length must be passed.
  return std::string(hex.data(), hex.size());
}

std::string Cp932ToUtf8(std::string_view text) {
  bool ascii = true;
  // Every two-byte character starts with a byte of 0x80 or more, so text without one needs no
  // conversion.
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(text);
  std::string utf8;
  if (ConvertCp932(text, utf8)) return utf8;
  // No code page 932 tables on this system: keep what is plain ASCII.
  utf8.clear();
  // Goes byte by byte, so the two-byte character 0x82 0xA0 becomes two U+FFFD.
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x80) {
      utf8 += c;
    } else {
      utf8 += "\xEF\xBF\xBD";  // U+FFFD
    }
  }
  return utf8;
}

std::string_view KindName(int32_t kind) {
  switch (kind) {
    case SingleNumber:
      return "SingleNumber";
    case ThreeNumbers:
      return "ThreeNumbers";
    case Text:
      return "Text";
    default:
      return "";
  }
}

}  // namespace kcx::host
