// Hexadecimal as the host and the platform layer write it: colour codes
// ("#0A141E"), packed numbers ("0x1E140A") and escaped bytes ("\x1B").
#ifndef KCX_TEXT_HEX_H
#define KCX_TEXT_HEX_H

#include <cstdint>
#include <string>

namespace kcx::text {

// The upper-case hex digit of the low four bits of `value`.
constexpr char HexDigit(unsigned value) {
  return "0123456789ABCDEF"[value & 0xFu];
}

// The lower-case one, as JSON's \u escapes are written here.
constexpr char LowerHexDigit(unsigned value) {
  return "0123456789abcdef"[value & 0xFu];
}

// Writes the low `digits` hex digits of `value` (upper case, with leading
// zeros) to `out`, which has room for them, and returns the end: a fixed
// width needs no allocation and no length check per digit.
constexpr char* WriteHex(char* out, uint32_t value, int digits) {
  for (int i = 0; i < digits; ++i) {
    // Past the eighth digit a 32-bit value has only leading zeros.
    out[digits - 1 - i] = HexDigit(i >= 8 ? 0 : value >> (4 * i));
  }
  return out + digits;
}

// Appends `value` in upper-case hex digits, at least `digits` of them (with
// leading zeros), more where the value needs them.
void AppendHex(std::string& out, uint32_t value, int digits);

// Appends the byte as "\xNN", the escape every message uses.
void AppendEscapedByte(std::string& out, unsigned char byte);

}  // namespace kcx::text

#endif  // KCX_TEXT_HEX_H
