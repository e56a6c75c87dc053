// CMYK: cyan, magenta, yellow and black on the 0..255 scale, exchanged as one
// line of text "C,M,Y,K" that the module writes and reads back strictly.
// Integer arithmetic only: no division and no rounding anywhere.
#ifndef KCX_CMYK_CMYK_H
#define KCX_CMYK_CMYK_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kcx::cmyk {

struct Cmyk {
  int32_t cyan;
  int32_t magenta;
  int32_t yellow;
  int32_t black;
};

struct Rgb {
  uint32_t red;
  uint32_t green;
  uint32_t blue;
};

// The largest channel and the largest ink.
inline constexpr uint32_t kFullScale = 255;
inline constexpr int32_t kMaxInk = 255;

// Four signed 32-bit decimals of at most 11 characters ("-2147483648"), three
// commas and the NUL.
inline constexpr std::size_t kMaxDigitsWithSign = 11;
inline constexpr std::size_t kMaxTextSize = 4 * kMaxDigitsWithSign + 3 + 1;
static_assert(kMaxTextSize == 48);

// A field is accumulated as value * 10 + digit and refused as soon as it
// passes kMaxInk, so the largest value ever formed is 255 * 10 + 9.
inline constexpr int32_t kDecimalBase = 10;
static_assert(kMaxInk * kDecimalBase + 9 == 2559, "largest value formed while reading a field");

// RGB to CMYK, channels as the host passes them:
//   C = 255 - red, M = 255 - green, Y = 255 - blue     uint32_t, wrapping modulo 2^32
//   K = min(C, M, Y)                                   compared as unsigned numbers
//   inks = (C - K, M - K, Y - K, K)                    uint32_t, then read as int32_t
// Black is taken out in full: it is what the three complements share. For
// channels in 0..255 every ink lies in 0..255 and one of the first three is 0.
// A channel above 255 wraps its complement to a huge unsigned number, which
// never wins the minimum, and its ink reads back as a negative number: red 256
// gives (-256, 0, 0, 255). The wrap is meant; it is done in uint32_t.
constexpr Cmyk RgbToCmyk(uint32_t red, uint32_t green, uint32_t blue) {
  const uint32_t c = kFullScale - red;
  const uint32_t m = kFullScale - green;
  const uint32_t y = kFullScale - blue;
  const uint32_t k = std::min(std::min(c, m), std::min(m, y));
  return {static_cast<int32_t>(c - k), static_cast<int32_t>(m - k), static_cast<int32_t>(y - k),
          static_cast<int32_t>(k)};
}

// One channel from its ink and black, both in 0..255; a difference below 0
// gives 0.
constexpr uint32_t InkToChannel(int32_t ink, int32_t black) {
  const int32_t channel = kMaxInk - ink - black;
  return channel < 0 ? 0u : static_cast<uint32_t>(channel);
}

// CMYK to RGB, every ink already tested to lie in 0..255 (ParseCmykText):
//   red = max(0, 255 - C - K), green = max(0, 255 - M - K), blue = max(0, 255 - Y - K)
// signed; the difference lies in -255..255, so nothing wraps.
// Round trip: for channels in 0..255, 255 - (C - K) - K = 255 - C = red, so
// every colour comes back exactly and the floor at 0 is never reached.
constexpr Rgb CmykToRgb(const Cmyk& cmyk) {
  return {InkToChannel(cmyk.cyan, cmyk.black), InkToChannel(cmyk.magenta, cmyk.black),
          InkToChannel(cmyk.yellow, cmyk.black)};
}

// Writes `value` as a signed decimal at `out` and returns the position after
// it. The magnitude is taken in uint32_t, so -2147483648 needs no special case.
inline char* AppendDecimal(char* out, int32_t value) {
  uint32_t magnitude = static_cast<uint32_t>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0u - magnitude;
  }
  char reversed[kMaxDigitsWithSign];
  std::size_t count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + magnitude % 10u);
    magnitude /= 10u;
  } while (magnitude != 0);
  while (count > 0) *out++ = reversed[--count];
  return out;
}

// The value text: the four inks as plain signed decimals joined by commas, the
// form "%d,%d,%d,%d" (no leading zeros, no plus sign, a minus sign only for a
// negative ink). For channels in 0..255 it is at most 13 characters
// ("155,155,0,100"); no input makes it longer than 47. Writes the text and its
// NUL into `buffer`, which holds at least kMaxTextSize bytes, and returns the
// length without the NUL.
inline std::size_t FormatCmykText(const Cmyk& cmyk, char* buffer) {
  char* out = AppendDecimal(buffer, cmyk.cyan);
  *out++ = ',';
  out = AppendDecimal(out, cmyk.magenta);
  *out++ = ',';
  out = AppendDecimal(out, cmyk.yellow);
  *out++ = ',';
  out = AppendDecimal(out, cmyk.black);
  *out = '\0';
  return static_cast<std::size_t>(out - buffer);
}

// Reads the field that starts at `field` and runs to the next comma or the end
// of the text. On success stores its value in `value` and returns where the
// field ends (its comma or the NUL); returns null for a character that is not
// a decimal digit or a value above 255. Bytes are compared unsigned, so bytes
// of 0x80 and above are never digits.
inline const char* ParseDecimal(const char* field, int32_t& value) {
  int32_t accumulated = 0;
  const char* p = field;
  for (; *p != ',' && *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < '0' || c > '9') return nullptr;
    accumulated = accumulated * kDecimalBase + (c - '0');
    if (accumulated > kMaxInk) return nullptr;
  }
  value = accumulated;
  return p;
}

// The reader accepts exactly: three commas, four fields of decimal digits
// only (an empty field reads 0, leading zeros are allowed, a field may be of
// any length), every value at most 255. Anything else is refused: a null text,
// an empty one, a sign, a blank, a byte of 0x80 and above, a fourth comma, a
// value above 255 however many digits it has. Stores the inks in `out` and
// returns true, or returns false with `out` untouched.
inline bool ParseCmykText(const char* text, Cmyk& out) {
  if (text == nullptr) return false;
  Cmyk cmyk{};
  const char* end = ParseDecimal(text, cmyk.cyan);
  if (end == nullptr || *end != ',') return false;
  end = ParseDecimal(end + 1, cmyk.magenta);
  if (end == nullptr || *end != ',') return false;
  end = ParseDecimal(end + 1, cmyk.yellow);
  if (end == nullptr || *end != ',') return false;
  end = ParseDecimal(end + 1, cmyk.black);
  if (end == nullptr || *end != '\0') return false;  // a comma after the third
  out = cmyk;
  return true;
}

}  // namespace kcx::cmyk

#endif  // KCX_CMYK_CMYK_H
