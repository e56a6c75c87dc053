// YUV: luma Y and two signed colour differences, U (blue) and V (red),
// centred on 0 with no offset of 128. Integer arithmetic only.
//
// Scales: channels and Y on 0..255; U and V in whole units, -128..128 for
// channels in 0..255. Weights are whole thousandths: ITU-R BT.601 luma weights
// and the JFIF colour-difference weights to three decimals, and the way back
// the JFIF inverse weights. Each weighted sum is in thousandths; a signed
// division by 100, truncating toward zero, cuts it to tenths, and the tenths
// are rounded to a whole unit.
//
// Round trip: the two directions are close to, not exactly, inverse. Every
// colour in 0..255 is accepted back, and each channel comes back unchanged or
// one away (pure green comes back as (0, 255, 1)).
#ifndef KCX_YUV_YUV_H
#define KCX_YUV_YUV_H

#include <algorithm>
#include <cstdint>

#include "plugin_interface.h"

namespace kcx::yuv {

struct Yuv {
  int32_t y;
  int32_t u;
  int32_t v;
  constexpr bool operator==(const Yuv&) const = default;
};

// --- The formula -------------------------------------------------------------
// The rules above as written, for channels in 0..255 one way and an admitted
// value (Y 0..255, U and V -128..128) the other. The fast form after this
// section, which the module runs, is equal to these for every such input;
// tests/reference_sweep_test.cpp holds the module to them on all of them.
namespace formula {

// U and V round half away from zero; Y and the channels with TenthsRound.
constexpr int32_t RoundHalfAway(int32_t tenths) {
  if (tenths > 0) return (tenths + 5) / 10;
  if (tenths < 0) return (tenths - 5) / 10;
  return 0;
}

constexpr int32_t Clamp(int32_t channel) {
  return channel < 0 ? 0 : (channel > 255 ? 255 : channel);
}

constexpr Yuv RgbToYuv(int32_t r, int32_t g, int32_t b) {
  return {TenthsRound((299 * r + 587 * g + 114 * b) / 100),
          RoundHalfAway((500 * b - 331 * g - 169 * r) / 100),
          RoundHalfAway((500 * r - 419 * g - 81 * b) / 100)};
}

struct Rgb {
  int32_t red;
  int32_t green;
  int32_t blue;
  constexpr bool operator==(const Rgb&) const = default;
};

constexpr Rgb YuvToRgb(int32_t y, int32_t u, int32_t v) {
  return {Clamp(TenthsRound((1000 * y + 1402 * v) / 100)),
          Clamp(TenthsRound((1000 * y - 344 * u - 714 * v) / 100)),
          Clamp(TenthsRound((1000 * y + 1772 * u) / 100))};
}

static_assert(RgbToYuv(10, 20, 30) == Yuv{18, 7, -6});
static_assert(RgbToYuv(255, 0, 0) == Yuv{76, -43, 128} && RgbToYuv(0, 0, 255) == Yuv{29, 128, -21});
static_assert(YuvToRgb(76, -43, 127) == Rgb{254, 0, 0});

}  // namespace formula

// --- The fast form -----------------------------------------------------------
// Equal to the formula for every colour and every admitted value: the
// weights as named constants with their bounds asserted, each component's two
// roundings merged into one division, and the divisions by constants as
// products.

inline constexpr int32_t kFullScale = 255;
// U and V that RgbToYuv yields for channels in 0..255, and so YuvToRgb accepts.
inline constexpr int32_t kMinDifference = -128;
inline constexpr int32_t kMaxDifference = 128;

// Luma, BT.601: 0.299 R + 0.587 G + 0.114 B, in thousandths.
inline constexpr uint32_t kLumaRed = 299;
inline constexpr uint32_t kLumaGreen = 587;
inline constexpr uint32_t kLumaBlue = 114;
// Blue difference, JFIF (B - Y) / 1.772: 0.5 B - 0.331 G - 0.169 R, in thousandths.
inline constexpr uint32_t kUBlue = 500;
inline constexpr uint32_t kUGreen = 331;
inline constexpr uint32_t kURed = 169;
// Red difference, JFIF (R - Y) / 1.402: 0.5 R - 0.419 G - 0.081 B, in thousandths.
inline constexpr uint32_t kVRed = 500;
inline constexpr uint32_t kVGreen = 419;
inline constexpr uint32_t kVBlue = 81;
static_assert(kLumaRed + kLumaGreen + kLumaBlue == 1000, "a grey keeps its level");
static_assert(kURed + kUGreen == kUBlue && kVGreen + kVBlue == kVRed,
              "a grey has no colour difference");
// For channels in 0..255 the largest sum is white's luma, 1000 * 255: nothing wraps.
static_assert((kLumaRed + kLumaGreen + kLumaBlue) * kFullScale == 255000);

// The way back, JFIF inverse: R = Y + 1.402 V, G = Y - 0.344 U - 0.714 V,
// B = Y + 1.772 U, in thousandths.
inline constexpr int32_t kUnit = 1000;
inline constexpr int32_t kRedV = 1402;
inline constexpr int32_t kGreenU = 344;
inline constexpr int32_t kGreenV = 714;
inline constexpr int32_t kBlueU = 1772;
// The largest sum over accepted inputs, blue's 1000 * 255 + 1772 * 128; the
// most negative is red's -1402 * 128. Both fit in 32 bits with room to spare.
static_assert(kUnit * kFullScale + kBlueU * kMaxDifference == 481816);
static_assert(kUnit * kFullScale + (kGreenU + kGreenV) * kMaxDifference == 390424);
static_assert(kRedV * kMinDifference == -179456);

// Thousandths to tenths.
inline constexpr int32_t kThousandthsPerTenth = 100;

// Tenths to a whole unit, halves away from zero: 5 -> 1, -5 -> -1, -4 -> 0,
// -15 -> -2. Unlike TenthsRound, which gives 0 for -5, this is symmetric;
// the colour differences use it because they are signed by nature. The sign
// selects the offset and one division follows: a branch on the sign would
// mispredict, as the differences' signs come in no order.
constexpr int32_t TenthsRoundHalfAway(int32_t tenths) {
  return (tenths + (tenths < 0 ? -5 : 5)) / 10;
}

// A sum in thousandths, formed modulo 2^32, to tenths: read as signed, then
// divided. |tenths| stays below 2^31 / 100, so the rounding cannot overflow.
constexpr int32_t WrappedTenths(uint32_t thousandths) {
  return static_cast<int32_t>(thousandths) / kThousandthsPerTenth;
}

// For channels in 0..255, each component's two roundings are one division
// of its sum s of thousandths, as floor(floor(a / b) / c) = floor(a / (b c))
// for a >= 0:
//   s >= 0, either rounding: floor((floor(s / 100) + 5) / 10) = floor((s + 500) / 1000)
//   s < 0, halves away:      -floor((-s + 500) / 1000) = floor((s + 499) / 1000)
// A difference is then kept non-negative with a bias of 128 units, above its
// largest magnitude, taken off after the division; the divisions by 1000 are
// one product each, below. tests/yuv_test.cpp checks both against the two
// roundings for every sum the channels can form.
inline constexpr int32_t kThousandthsPerUnit = 1000;
inline constexpr int32_t kLargestDifferenceSum = kUBlue * kFullScale;
static_assert(kLargestDifferenceSum == 127500 && (kURed + kUGreen) * kFullScale == 127500 &&
                  kVRed * kFullScale == 127500 && (kVGreen + kVBlue) * kFullScale == 127500,
              "every difference sum of channels in 0..255 lies in -127500..127500");
inline constexpr int32_t kDifferenceBias = (kMaxDifference * kThousandthsPerUnit);
static_assert(kDifferenceBias > kLargestDifferenceSum);

// floor(x / 1000) for every x that the roundings below divide (0..256000, the
// largest a biased difference, 127500 + 128000 + 500), as floor(floor(x / 8) /
// 125), the division by 125 a 32-bit product by M = ceil(2^23 / 125) shifted
// down 23 bits: with e = 125 M - 2^23 = 17, y M / 2^23 = y / 125 + y e / (125 *
// 2^23), whose floor is floor(y / 125) while y e < 2^23; and y M stays below
// 2^32. tests/yuv_test.cpp tries every x.
inline constexpr uint32_t kLargestDivided = 256000;
inline constexpr uint32_t kThousandthReciprocal = 67109;  // ceil(2^23 / 125)
inline constexpr int kThousandthShift = 23;
static_assert(kThousandthReciprocal * 125 - (1u << kThousandthShift) == 17);
static_assert((kLargestDivided / 8) * 17 < (1u << kThousandthShift) &&
                  uint64_t{kLargestDivided / 8} * kThousandthReciprocal < (uint64_t{1} << 32),
              "exact, and no product wraps, for every x up to the largest");
static_assert(kLargestDivided == kLargestDifferenceSum + kDifferenceBias + 500 &&
                  kLargestDivided >= kFullScale * kThousandthsPerUnit + 499 + 500,
              "the largest biased difference, and above every luma and channel it divides");
// One 32-bit multiply on both builds, so that they run the same arithmetic.
constexpr uint32_t DivideByThousand(uint32_t x) {
  return ((x >> 3) * kThousandthReciprocal) >> kThousandthShift;
}

// Y from a luma sum of channels in 0..255 (0..255000).
constexpr int32_t LumaOfSum(uint32_t sum) {
  return static_cast<int32_t>(DivideByThousand(sum + 500));
}

// U or V from a difference sum of channels in 0..255 (-127500..127500); the
// offset is 500 for s >= 0 and 499 below, added as 499 and the sign bit's
// complement, which keeps a branch off the sign.
constexpr int32_t DifferenceOfSum(int32_t sum) {
  const uint32_t biased =
      static_cast<uint32_t>(sum + kDifferenceBias + 499) + (static_cast<uint32_t>(sum) >> 31 ^ 1u);
  return static_cast<int32_t>(DivideByThousand(biased)) - kMaxDifference;
}

// RGB to YUV:
//   Y tenths = (299 R + 587 G + 114 B) / 100,   Y = TenthsRound(tenths)
//   U tenths = (500 B - 331 G - 169 R) / 100,   U = TenthsRoundHalfAway(tenths)
//   V tenths = (500 R - 419 G -  81 B) / 100,   V = TenthsRoundHalfAway(tenths)
// The sums are formed in uint32_t, wrapping modulo 2^32, and read as int32_t
// before the signed division. For channels in 0..255 nothing wraps, and a grey
// (g, g, g) gives exactly (g, 0, 0): the luma weights add up to 1000 and the
// difference weights to 0. U = 128 only for pure blue, V = 128 only for pure
// red. A channel above 255 is not tested and wraps as meant: red 256 gives
// (77, -43, 128), red 0xFFFFFFFF acts as -1 and gives (0, 0, -1).
constexpr Yuv RgbToYuv(uint32_t r, uint32_t g, uint32_t b) {
  // The three sums regrouped around green, with a = R - G and c = B - G:
  //   luma = 1000 G + 299 a + 114 c, U sum = 500 c - 169 a, V sum = 500 a - 81 c
  // which is the same polynomial in R, G and B, as the weights of each sum add
  // up as asserted above (to 1000, and to 0 for the differences), and so the
  // same number modulo 2^32 for every input: seven products instead of nine.
  const uint32_t a = r - g;
  const uint32_t c = b - g;
  const uint32_t luma = (kLumaRed + kLumaGreen + kLumaBlue) * g + kLumaRed * a + kLumaBlue * c;
  const uint32_t blueDifference = kUBlue * c - kURed * a;
  const uint32_t redDifference = kVRed * a - kVBlue * c;
  // What a host passes: one division a component. The test is on the
  // channels, not the colour, and comes out the same for every call of a host
  // that keeps to 0..255.
  if ((r | g | b) <= static_cast<uint32_t>(kFullScale)) {
    return {LumaOfSum(luma), DifferenceOfSum(static_cast<int32_t>(blueDifference)),
            DifferenceOfSum(static_cast<int32_t>(redDifference))};
  }
  return {TenthsRound(WrappedTenths(luma)), TenthsRoundHalfAway(WrappedTenths(blueDifference)),
          TenthsRoundHalfAway(WrappedTenths(redDifference))};
}

// TenthsRound(s / 100) clamped into 0..255 (below 0 gives 0, above 255
// gives 255), for a channel's sum s over admitted components
// (-179456..481816), in one division: a negative s rounds to 0 or
// below, which clamps to 0, as max(s, 0) does; for s >= 0 the two roundings
// are floor((s + 500) / 1000), as above, and 255499 is the largest sum that
// gives 255.
// tests/yuv_test.cpp checks it for every sum in the range.
constexpr uint32_t ChannelOfSum(int32_t sum) {
  // The sum is clamped before the division, to the largest that rounds to
  // 255, so that the two clamps are selects on the sum, not branches on the
  // result: the sums' signs and sizes come in no order.
  constexpr int32_t kLargestToFull = kFullScale * kThousandthsPerUnit + 499;
  const int32_t clamped = std::min(std::max(sum, 0), kLargestToFull);
  return DivideByThousand(static_cast<uint32_t>(clamped + 500));
}

// YUV to RGB, after testing Y in 0..255 and U, V in -128..128 (so that what
// RgbToYuv yields for pure red and pure blue reads back):
//   red   = TenthsRound((1000 Y + 1402 V) / 100)
//   green = TenthsRound((1000 Y - 344 U - 714 V) / 100)
//   blue  = TenthsRound((1000 Y + 1772 U) / 100)
// signed divisions, each result then clamped into 0..255. The range test comes
// first, so no sum can overflow. Returns false, with `out` untouched, for a
// component out of range.
constexpr bool YuvToRgb(const Yuv& yuv, RGBColor& out) {
  if (yuv.y < 0 || yuv.y > kFullScale) return false;
  if (yuv.u < kMinDifference || yuv.u > kMaxDifference) return false;
  if (yuv.v < kMinDifference || yuv.v > kMaxDifference) return false;
  const int32_t red = kUnit * yuv.y + kRedV * yuv.v;
  const int32_t green = kUnit * yuv.y - kGreenU * yuv.u - kGreenV * yuv.v;
  const int32_t blue = kUnit * yuv.y + kBlueU * yuv.u;
  out = {ChannelOfSum(red), ChannelOfSum(green), ChannelOfSum(blue)};
  return true;
}

// The exports' bodies, on the host's records; the module, its benchmark and
// its tests all call these.
constexpr int32_t RgbToXRecord(const RGBColor& color, XValue& value) {
  const Yuv yuv = RgbToYuv(color.red, color.green, color.blue);
  value.kind = ThreeNumbers;
  value.component1 = yuv.y;
  value.component2 = yuv.u;
  value.component3 = yuv.v;
  return KCX_DONE;
}

// Writes the colour only when the value is accepted.
constexpr int32_t XtoRgbRecord(const XValue& value, RGBColor& color) {
  return YuvToRgb({value.component1, value.component2, value.component3}, color) ? KCX_DONE
                                                                                 : KCX_REFUSED;
}

}  // namespace kcx::yuv

#endif  // KCX_YUV_YUV_H
