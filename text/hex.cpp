#include "text/hex.h"

namespace kcx::text {

void AppendHex(std::string& out, uint32_t value, int digits) {
  int needed = 1;
  while (needed < 8 && (value >> (4 * needed)) != 0) ++needed;
  if (digits < needed) digits = needed;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    // Past the eighth digit a 32-bit value has only leading zeros.
    out += shift >= 32 ? '0' : HexDigit(value >> shift);
  }
}

void AppendEscapedByte(std::string& out, unsigned char byte) {
  out += "\\x";
  out += HexDigit(byte >> 4);
  out += HexDigit(byte);
}

}  // namespace kcx::text
