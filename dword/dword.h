// DWORD: the colour packed into the low 24 bits of one 32-bit number, red in
// the lowest byte, green in the next, blue in the third, 0 in the highest:
// 0x00BBGGRR, stored little-endian as the bytes red, green, blue, 0. No
// division, no rounding.
//
// Round trip: exact both ways. Channels in 0..255 come back unchanged, and
// every accepted number comes back unchanged after unpacking and packing.
#ifndef KCX_DWORD_DWORD_H
#define KCX_DWORD_DWORD_H

#include <cstdint>

#include "plugin_interface.h"

namespace kcx::dword {

inline constexpr unsigned kByteBits = 8;
inline constexpr uint32_t kByteMask = 0xFF;
inline constexpr int32_t kMaxPacked = 0xFFFFFF;  // three bytes of ones

// Packing:
//   value = (((blue << 8) + green) << 8) + red     uint32_t, wrapping modulo 2^32
// then read as int32_t. No channel is masked, clamped or tested: for channels
// in 0..255 this is red + 256 green + 65536 blue, 0..16777215; a channel above
// 255 carries into the byte above it (red 256 gives 256, the same number as
// green 1; blue 256 gives 16777216, which unpacking refuses).
constexpr int32_t RgbToDword(uint32_t red, uint32_t green, uint32_t blue) {
  return static_cast<int32_t>((((blue << kByteBits) + green) << kByteBits) + red);
}
// White, the largest value from channels in 0..255, is the largest valid one.
static_assert(RgbToDword(255, 255, 255) == kMaxPacked);

// Unpacking: a value in 0..16777215, compared as signed, gives red = bits 0-7,
// green = bits 8-15, blue = bits 16-23. Returns false, with `out` untouched,
// for a value below 0 or above 0xFFFFFF.
constexpr bool DwordToRgb(int32_t packed, RGBColor& out) {
  if (packed < 0 || packed > kMaxPacked) return false;
  const auto bits = static_cast<uint32_t>(packed);
  out = {bits & kByteMask, (bits >> kByteBits) & kByteMask, (bits >> (2 * kByteBits)) & kByteMask};
  return true;
}

// The exports' bodies, on the host's records; the module, its benchmark and
// its tests all call these.
constexpr int32_t RgbToXRecord(const RGBColor& color, XValue& value) {
  value.kind = SingleNumber;
  value.component1 = RgbToDword(color.red, color.green, color.blue);
  return KCX_DONE;
}

// Writes the colour only when the value is accepted.
constexpr int32_t XtoRgbRecord(const XValue& value, RGBColor& color) {
  return DwordToRgb(value.component1, color) ? KCX_DONE : KCX_REFUSED;
}

}  // namespace kcx::dword

#endif  // KCX_DWORD_DWORD_H
