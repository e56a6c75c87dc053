// CMYK: cyan, magenta, yellow and black on the 0..255 scale, exchanged as one
// line of text "C,M,Y,K" that the module writes and reads back strictly.
// Integer arithmetic only: no division and no rounding anywhere.
#ifndef KCX_CMYK_CMYK_H
#define KCX_CMYK_CMYK_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "plugin_interface.h"

namespace kcx::cmyk {

struct Cmyk {
  int32_t cyan;
  int32_t magenta;
  int32_t yellow;
  int32_t black;
};

// The largest channel and the largest ink. Signed, as the inks it
// bounds; the complements take it in uint32_t, where they wrap.
inline constexpr int32_t kFullScale = 255;
inline constexpr int32_t kMaxInk = 255;

// Four signed 32-bit decimals of at most 11 characters ("-2147483648"), three
// commas and the NUL.
inline constexpr std::size_t kMaxDigitsWithSign = 11;
inline constexpr std::size_t kMaxTextSize = 4 * kMaxDigitsWithSign + 3 + 1;
static_assert(kMaxTextSize == 48);

// The module's value text buffer: 68 bytes, as the module family has always
// had it, and the same size as the field buffer its readers copy a field into
// (67 characters and a NUL). It holds the longest text, kMaxTextSize, with room
// to spare; anyone who keeps a text as RGBtoX writes it sizes by this.
inline constexpr std::size_t kTextBufferSize = 68;
static_assert(kTextBufferSize >= kMaxTextSize);

// A field is accumulated as value * 10 + digit.
inline constexpr uint32_t kDecimalBase = 10;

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
  const uint32_t c = static_cast<uint32_t>(kFullScale) - red;
  const uint32_t m = static_cast<uint32_t>(kFullScale) - green;
  const uint32_t y = static_cast<uint32_t>(kFullScale) - blue;
  // The smallest of the three; min(min(C, M), min(M, Y)) is the same number,
  // and this form is the one the compiler keeps as selects.
  const uint32_t k = std::min(std::min(c, m), y);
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
constexpr RGBColor CmykToRgb(const Cmyk& cmyk) {
  return {InkToChannel(cmyk.cyan, cmyk.black), InkToChannel(cmyk.magenta, cmyk.black),
          InkToChannel(cmyk.yellow, cmyk.black)};
}

// Writes `value` as a signed decimal at `out` and returns the position after
// it. The magnitude is taken in uint32_t, so -2147483648 needs no special case.
inline char* AppendDecimal(char* out, int32_t value) {
  if (value >= 0 && value <= 999) {
    // Every ink of a colour in 0..255 takes this path. Each digit is written,
    // and stepped past only when it is significant, so that a leading zero is
    // overwritten by the next digit: no branch on the number of digits, which
    // changes from ink to ink.
    const auto v = static_cast<uint32_t>(value);
    *out = static_cast<char>('0' + v / 100u);
    out += static_cast<int>(v >= 100u);
    *out = static_cast<char>('0' + v / 10u % 10u);
    out += static_cast<int>(v >= 10u);
    *out++ = static_cast<char>('0' + v % 10u);
    return out;
  }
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

// Every ink 0..255 as RgbToCmyk gives it for channels in 0..255: its digits
// and a comma, in four bytes ("7," "42," "255,"), and how many of them count.
// FormatCmykText copies four bytes and steps by the count, so no digit is
// worked out and no branch depends on the number of digits: 1.25 KiB.
struct InkText {
  char bytes[4];
  uint8_t length;
};
inline constexpr std::array<InkText, kMaxInk + 1> kInkTexts = [] {
  std::array<InkText, kMaxInk + 1> texts{};
  for (int32_t ink = 0; ink <= kMaxInk; ++ink) {
    InkText& text = texts[static_cast<std::size_t>(ink)];
    int32_t length = 0;
    if (ink >= 100) text.bytes[length++] = static_cast<char>('0' + ink / 100);
    if (ink >= 10) text.bytes[length++] = static_cast<char>('0' + ink / 10 % 10);
    text.bytes[length++] = static_cast<char>('0' + ink % 10);
    text.bytes[length++] = ',';
    text.length = static_cast<uint8_t>(length);
  }
  return texts;
}();

// Copies an ink's text (four bytes, the comma and what follows it included)
// and returns the position after its comma.
inline char* AppendInkText(char* out, int32_t ink) {
  const InkText& text = kInkTexts[static_cast<std::size_t>(ink)];
  std::memcpy(out, text.bytes, sizeof text.bytes);
  return out + text.length;
}

// The value text: the four inks as plain signed decimals joined by commas, the
// form "%d,%d,%d,%d" (no leading zeros, no plus sign, a minus sign only for a
// negative ink). For channels in 0..255 it is at most 13 characters
// ("155,155,0,100"); no input makes it longer than 47. Writes the text and its
// NUL into `buffer`, which holds at least kMaxTextSize bytes, and returns the
// length without the NUL.
inline std::size_t FormatCmykText(const Cmyk& cmyk, char* buffer) {
  const auto inks = static_cast<uint32_t>(cmyk.cyan) | static_cast<uint32_t>(cmyk.magenta) |
                    static_cast<uint32_t>(cmyk.yellow) | static_cast<uint32_t>(cmyk.black);
  if (inks <= static_cast<uint32_t>(kMaxInk)) {
    // Every ink in 0..255, as for every colour a host passes. The last copy
    // reaches at most 16 bytes into the buffer; its comma becomes the NUL.
    char* out = AppendInkText(buffer, cmyk.cyan);
    out = AppendInkText(out, cmyk.magenta);
    out = AppendInkText(out, cmyk.yellow);
    out = AppendInkText(out, cmyk.black);
    out[-1] = '\0';
    return static_cast<std::size_t>(out - 1 - buffer);
  }
  static_assert(kMaxTextSize >= 4 * sizeof(InkText::bytes), "room for the four copies");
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

// What one byte of a value text does to the reader: the ink becomes
// (ink * 10 + add) & keep, and `comma` counts the fields.
//   digit   add = its value, keep = all ones: ink * 10 + digit
//   comma   add = 0, keep = 0, comma = 1: the next field starts at 0
//   other   add = 256, keep = all ones: the ink passes 255, which refuses
//           the text (the NUL ends the text before it is looked up)
struct ByteRole {
  uint32_t add;
  uint32_t keep;
  uint32_t comma;
};

inline constexpr uint32_t kRefusingAdd = 256;
static_assert(kRefusingAdd > static_cast<uint32_t>(kMaxInk));

inline constexpr std::array<ByteRole, 256> kByteRoles = [] {
  std::array<ByteRole, 256> roles{};
  for (std::size_t byte = 0; byte < roles.size(); ++byte) {
    if (byte >= '0' && byte <= '9') {
      roles[byte] = {static_cast<uint32_t>(byte - '0'), ~0u, 0};
    } else if (byte == ',') {
      roles[byte] = {0, 0, 1};
    } else {
      roles[byte] = {kRefusingAdd, ~0u, 0};
    }
  }
  return roles;
}();

// The reader accepts exactly: three commas, four fields of decimal digits
// only (an empty field reads 0, leading zeros are allowed, a field may be of
// any length), every value at most 255. Anything else is refused: a null text,
// an empty one, a sign, a blank, a byte of 0x80 and above, a fourth comma, a
// value above 255 however many digits it has. Stores the inks in `out` and
// returns true, or returns false with `out` untouched.
//
// One pass over the text, in which every byte does what its role says; the
// loop branches only at the end of the text. The roles come from a table
// rather than from tests of the byte because digits and commas come at no
// fixed places: a branch on them mispredicts at every field of colours in no
// order (and the compiler turns a ?: on them back into such a branch).
inline bool ParseCmykText(const char* text, Cmyk& out) {
  if (text == nullptr) return false;
  // The fields so far, indexed by the commas so far; an empty field stays 0.
  uint32_t inks[4] = {};
  uint32_t commas = 0;
  // Unsigned: a run of ten digits or more wraps it modulo 2^32, as meant; it
  // has passed 255 long before, and `passed` has kept that.
  uint32_t ink = 0;
  uint32_t passed = 0;  // nonzero once any ink has passed 255
  for (const char* p = text; *p != '\0'; ++p) {
    const ByteRole& role = kByteRoles[static_cast<unsigned char>(*p)];
    ink = (ink * kDecimalBase + role.add) & role.keep;
    passed |= ink >> 8;  // the bits above 255
    commas += role.comma;
    inks[commas & 3] = ink;  // a fourth comma wraps the index, and refuses the text below
  }
  if (passed != 0 || commas != 3) return false;
  out = {static_cast<int32_t>(inks[0]), static_cast<int32_t>(inks[1]),
         static_cast<int32_t>(inks[2]), static_cast<int32_t>(inks[3])};
  return true;
}

// The exports' bodies, on the host's records; the module, its benchmark and
// its tests all call these. RgbToXRecord writes the text into `buffer` and
// points the value at it.
inline int32_t RgbToXRecord(const RGBColor& color, XValue& value, char (&buffer)[kTextBufferSize]) {
  FormatCmykText(RgbToCmyk(color.red, color.green, color.blue), buffer);
  value.kind = Text;
  value.text = buffer;
  return KCX_DONE;
}

// Writes the colour only when the whole text is valid.
inline int32_t XtoRgbRecord(const XValue& value, RGBColor& color) {
  Cmyk cmyk{};
  if (!ParseCmykText(value.text, cmyk)) return KCX_REFUSED;
  color = CmykToRgb(cmyk);
  return KCX_DONE;
}

}  // namespace kcx::cmyk

#endif  // KCX_CMYK_CMYK_H
