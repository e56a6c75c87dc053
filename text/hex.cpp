/*
 * Appends hex digits to a string.
 */
#include "text/hex.h"

namespace kcx::text {

void AppendHex(std::string& out, uint32_t value, int digits) {
  // Starts at 1 so that zero still gets a digit; stopping at 8 keeps the shift below 32 bits.
  int needed = 1;
  while (needed < 8 && (value >> (4 * needed)) != 0) ++needed;
  if (digits < needed) digits = needed;
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(digits));
  WriteHex(out.data() + at, value, digits);
}

void AppendEscapedByte(std::string& out, unsigned char byte) {
  out += "\\x";
  out += HexDigit(byte >> 4);
  out += HexDigit(byte);
}

}  // namespace kcx::text
