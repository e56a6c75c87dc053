// HLS: hue, lightness and saturation, in 32-bit integers only.
//
// Scales: hue in whole degrees 0..359; lightness L and saturation S on the
// 0..255 scale, or on the 0..100 scale when the module's range flag is set
// (hue is never rescaled). Every result is computed in tenths and rounded
// with TenthsRound, (t + 5) / 10 truncating toward zero. Only the hue meets
// negative tenths (a branch's difference below 0), and there the rule is
// not symmetric: t from 10k - 14 to 10k - 5 gives k (k < 0), so a whole -60 degrees,
// -600 tenths, gives -59 (magenta's hue is 360 - 59 = 301), where 600 gives 60.
//
// RGB to HLS, with max and min the largest and smallest channel:
//   L = (max + min) / 2, truncated
//   S = TenthsRound(delta * 2550 / d), delta = max - min, unsigned divisions,
//       d = max + min when L < 128, else 510 - max - min
//   H = TenthsRound(difference * 600 / delta) + 0, 120 or 240, taken from the
//       first of red, green, blue that holds max (so a tie picks the earlier
//       channel: magenta is 301, not 300), signed divisions, then wrapped
//       into 0..359
//   A grey (max = min) is H = 0, S = 0.
//
// HLS to RGB, the classic two-level construction:
//   m2 = TenthsRound((S + 255) * L * 10 / 255)        when L < 128
//   m2 = S + L - TenthsRound(S * L * 10 / 255)        otherwise
//   m1 = 2 * L - m2, so 0 <= m1 <= L <= m2 <= 255
//   red = HueValue(H + 120), green = HueValue(H), blue = HueValue(H - 120)
//
// Round trips are close, not exact: (10, 20, 30) comes back unchanged on both
// scales, pure red comes back as (254, 0, 0) on the 0..255 scale.
#ifndef KCX_HLS_HLS_H
#define KCX_HLS_HLS_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "plugin_interface.h"

namespace kcx::hls {

struct Hls {
  int32_t hue;
  int32_t lightness;
  int32_t saturation;
  constexpr bool operator==(const Hls&) const = default;
};

// --- The formula -------------------------------------------------------------
// The rules above, step by step, every branch and every rounding as written:
// channels in 0..255 one way, an admitted value (hue 0..359, L and S on the
// module's scale) the other. The fast form after this section, which the
// module runs, is equal to these for every input; tests/reference_sweep_test.cpp
// holds the module to them on all 2^24 colours and every admitted value.
namespace formula {

constexpr Hls RgbToHls(int32_t r, int32_t g, int32_t b, bool percentScale) {
  const int32_t max = std::max({r, g, b});
  const int32_t min = std::min({r, g, b});
  const int32_t l = (max + min) / 2;
  int32_t h = 0;
  int32_t s = 0;
  if (max != min) {
    const int32_t delta = max - min;
    const int32_t denominator = l < 128 ? max + min : 510 - max - min;
    s = TenthsRound(delta * 2550 / denominator);
    if (r == max) {
      h = TenthsRound((g - b) * 600 / delta);
    } else if (g == max) {
      h = TenthsRound((b - r) * 600 / delta) + 120;
    } else {
      h = TenthsRound((r - g) * 600 / delta) + 240;
    }
    if (h < 0) {
      h += 360;
    } else if (h >= 360) {
      h -= 360;
    }
  }
  if (percentScale) return {h, TenthsRound(l * 1000 / 255), TenthsRound(s * 1000 / 255)};
  return {h, l, s};
}

// One channel: up from m1 to m2 over 60 degrees, m2 for 120, down over 60, m1
// for the rest.
constexpr int32_t HueValue(int32_t m1, int32_t m2, int32_t h) {
  if (h >= 360) h -= 360;
  if (h < 0) h += 360;
  if (h < 60) return m1 + TenthsRound((m2 - m1) * h * 10 / 60);
  if (h < 180) return m2;
  if (h < 240) return m1 + TenthsRound((m2 - m1) * (240 - h) * 10 / 60);
  return m1;
}

struct Rgb {
  int32_t red;
  int32_t green;
  int32_t blue;
  constexpr bool operator==(const Rgb&) const = default;
};

// An admitted value: on the 0..100 scale L and S are first brought to 0..255.
constexpr Rgb HlsToRgb(int32_t h, int32_t l, int32_t s, bool percentScale) {
  if (percentScale) {
    l = TenthsRound(l * 2550 / 100);
    s = TenthsRound(s * 2550 / 100);
  }
  if (s == 0) return {l, l, l};
  const int32_t m2 =
      l < 128 ? TenthsRound((s + 255) * l * 10 / 255) : s + l - TenthsRound(s * l * 10 / 255);
  const int32_t m1 = 2 * l - m2;
  return {HueValue(m1, m2, h + 120), HueValue(m1, m2, h), HueValue(m1, m2, h - 120)};
}

static_assert(RgbToHls(10, 20, 30, false) == Hls{211, 20, 128});
static_assert(RgbToHls(255, 0, 255, false) == Hls{301, 127, 255}, "a tie takes red's branch");
static_assert(HlsToRgb(211, 20, 128, false) == Rgb{10, 20, 30});
static_assert(HlsToRgb(0, 127, 255, false) == Rgb{254, 0, 0}, "pure red comes back one short");

}  // namespace formula

// --- The fast form -----------------------------------------------------------
// Equal to the formula for every input, in fewer steps: selects and tables
// instead of branches, merged divisions, and reciprocals for the divisors
// that change from colour to colour. Each step carries its proof: a
// static_assert over every case it rests on, or the exhaustive sweep.

// Largest channel value, and the 0..100 scale's largest component.
inline constexpr int32_t kFullScale = 255;
inline constexpr int32_t kPercentScale = 100;

// The scale factors of the formulas, each in tenths of the result: a
// saturation is delta * 255 / d, a hue step 60 degrees * difference / delta,
// a 0..255 level on the percent scale v * 100 / 255.
inline constexpr int32_t kSaturationTenths = kFullScale * 10;        // delta * 2550
inline constexpr int32_t kHueStepTenths = 60 * 10;                   // difference * 600
inline constexpr int32_t kFullToPercentTenths = kPercentScale * 10;  // v * 1000
// The hue offset of each branch, and the full turn it wraps in.
inline constexpr int32_t kHueBranch = 120;
inline constexpr int32_t kFullTurn = 360;

// x * 255 / 100 rounded is TenthsRound(x * 2550 / 100); the product must fit
// in 32 bits, which holds for |x| up to 842,150.
inline constexpr int32_t kPercentToFullTenths = 2550;
inline constexpr int32_t kLargestRescalable = INT32_MAX / kPercentToFullTenths;
static_assert(kLargestRescalable == 842150);

// The largest products below, all with channels in 0..255: none comes near
// 2^31.
static_assert(kFullScale * kSaturationTenths == 650250, "delta * 2550");
static_assert(kFullScale * kHueStepTenths == 153000, "channel difference * 600");
static_assert(kFullScale * kFullToPercentTenths == 255000, "level * 1000");
static_assert(kFullScale * kFullScale * 10 == 650250, "S * L * 10");
static_assert(kFullScale * 60 * 10 == 153000, "(m2 - m1) * ramp * 10");

// TenthsRound(t / d), for t >= 0 and d > 0, in one division:
// floor((floor(t / d) + 5) / 10) = floor((t + 5 d) / (10 d)), as
// floor(floor(a / b) / c) = floor(a / (b c)). Two chained divisions would lie
// on the critical path of every conversion. The operands are non-negative,
// so the division is done unsigned: the same quotient, fewer instructions.
constexpr int32_t TenthsRoundQuotient(int32_t tenths, int32_t divisor) {
  const auto d = static_cast<uint32_t>(divisor);
  return static_cast<int32_t>((static_cast<uint32_t>(tenths) + 5 * d) / (10 * d));
}
static_assert(TenthsRoundQuotient(25, 1) == TenthsRound(25) &&
              TenthsRoundQuotient(24, 1) == TenthsRound(24) &&
              TenthsRoundQuotient(255 * 2550, 509) == TenthsRound(255 * 2550 / 509) &&
              TenthsRoundQuotient(100 * 2550, 100) == TenthsRound(100 * 2550 / 100));

// The same with a divisor d in 1..255 that changes from colour to colour (the
// saturation's denominator, the hue's delta), which no division instruction
// should serve: t + 5 d is multiplied by R[d] = ceil(2^32 / (10 d)) and
// shifted down 32 bits, a 32 x 32 -> 64-bit product. That is the quotient
// floor(n / D), D = 10 d, for every n with n * e < 2^32, e = R[d] * D - 2^32:
// n R / 2^32 = n / D + n e / (D 2^32), and the fraction of n / D is at most
// (D - 1) / D. kReciprocalsExact below checks it for every d up to the largest
// n that either use meets; tests/hls_test.cpp also tries every n.
inline constexpr uint32_t kLargestQuotientNumerator =
    kFullScale * kSaturationTenths + 5 * kFullScale;  // delta * 2550 + 5 d at 255
static_assert(kLargestQuotientNumerator == 651525);
inline constexpr std::array<uint32_t, kFullScale + 1> kTenthsReciprocals = [] {
  std::array<uint32_t, kFullScale + 1> reciprocals{};  // [0] is never used
  for (uint64_t d = 1; d < reciprocals.size(); ++d) {
    reciprocals[d] = static_cast<uint32_t>(((uint64_t{1} << 32) + 10 * d - 1) / (10 * d));
  }
  return reciprocals;
}();
constexpr bool ReciprocalsExact() {
  for (uint64_t d = 1; d < kTenthsReciprocals.size(); ++d) {
    const uint64_t excess = kTenthsReciprocals[d] * (10 * d) - (uint64_t{1} << 32);
    if (excess >= 10 * d || excess * kLargestQuotientNumerator >= (uint64_t{1} << 32)) return false;
  }
  return true;
}
static_assert(ReciprocalsExact(), "every R[d] divides exactly up to the largest numerator");

// floor(n / (10 d)) for n in 0..kLargestQuotientNumerator and d in 1..255.
constexpr uint32_t DivideByTenTimes(uint32_t n, int32_t d) {
  return static_cast<uint32_t>((uint64_t{n} * kTenthsReciprocals[static_cast<uint32_t>(d)]) >> 32);
}

// TenthsRound(t / d), t >= 0, d in 1..255: TenthsRoundQuotient on the table.
constexpr int32_t TenthsRoundByChannel(int32_t tenths, int32_t divisor) {
  return static_cast<int32_t>(
      DivideByTenTimes(static_cast<uint32_t>(tenths + 5 * divisor), divisor));
}

// TenthsRound(t / d) for a t of either sign (C's / truncates toward zero), d
// in 1..255: trunc((t + 5 d) / (10 d)), in one division. For t >= 0 that is
// TenthsRoundQuotient. For t < 0, with q = floor(-t / d), TenthsRound(-q) =
// -floor((q - 5) / 10) = -floor((-t - 5 d) / (10 d)) when q >= 5, and 0 when
// q < 5, which is when -10 d < t + 5 d < 5 d: both are trunc((t + 5 d) /
// (10 d)). The division is done on the magnitude, and the sign put back.
constexpr int32_t SignedTenthsRoundByChannel(int32_t tenths, int32_t divisor) {
  const int32_t n = tenths + 5 * divisor;
  // All ones when n < 0, else 0: the sign is taken off and put back with it,
  // as the compiler would turn a ?: on the sign into a branch, and the sign of
  // a hue's difference comes in no order.
  // Signed, as no step wraps: (x ^ -1) - -1 is -x for |x| far below 2^31.
  const int32_t negative = n >> 31;
  const int32_t magnitude = (n ^ negative) - negative;
  const auto quotient =
      static_cast<int32_t>(DivideByTenTimes(static_cast<uint32_t>(magnitude), divisor));
  return (quotient ^ negative) - negative;
}
// Its edges: whole tenths of either sign, and the halves; tests/hls_test.cpp
// tries every difference -delta..delta for every delta.
static_assert(SignedTenthsRoundByChannel(-600 * 255, 255) == TenthsRound(-600) &&
                  SignedTenthsRoundByChannel(-15, 1) == -1 &&
                  SignedTenthsRoundByChannel(-14, 1) == 0 &&
                  SignedTenthsRoundByChannel(-5, 1) == 0 && SignedTenthsRoundByChannel(5, 1) == 1 &&
                  SignedTenthsRoundByChannel(4, 1) == 0 &&
                  SignedTenthsRoundByChannel(-600, 3) == -19,
              "one division stands for the hue's two roundings");

// 0..255 to 0..100: TenthsRound(v * 1000 / 255), v >= 0.
constexpr int32_t FullToPercent(int32_t v) {
  return TenthsRoundQuotient(v * kFullToPercentTenths, kFullScale);
}

// FullToPercent of every level 0..255, read by RgbToHls on the percent scale
// instead of two multiply-shift divisions: 256 bytes.
inline constexpr std::array<uint8_t, kFullScale + 1> kPercentOfLevel = [] {
  std::array<uint8_t, kFullScale + 1> percent{};
  for (int32_t v = 0; v <= kFullScale; ++v) {
    percent[static_cast<std::size_t>(v)] = static_cast<uint8_t>(FullToPercent(v));
  }
  return percent;
}();

// 0..100 to 0..255, TenthsRound(x * 2550 / 100), for every x that HlsToRgb
// admits on the percent scale: 101 bytes.
constexpr int32_t PercentToFull(int32_t x) {
  return TenthsRoundQuotient(x * kPercentToFullTenths, kPercentScale);
}
static_assert(PercentToFull(kPercentScale) == kFullScale && PercentToFull(kPercentScale + 1) == 258,
              "100 is the largest percentage that rescales into 0..255");
inline constexpr std::array<uint8_t, kPercentScale + 1> kLevelOfPercent = [] {
  std::array<uint8_t, kPercentScale + 1> level{};
  for (int32_t x = 0; x <= kPercentScale; ++x) {
    level[static_cast<std::size_t>(x)] = static_cast<uint8_t>(PercentToFull(x));
  }
  return level;
}();

// RGB to HLS. Channels above 255 are clamped to 255 first: the host passes
// 0..255, and without the clamp the denominator 510 - max - min could reach
// zero or below.
constexpr Hls RgbToHls(uint32_t red, uint32_t green, uint32_t blue, bool percentScale) {
  const int32_t r = static_cast<int32_t>(std::min<uint32_t>(red, kFullScale));
  const int32_t g = static_cast<int32_t>(std::min<uint32_t>(green, kFullScale));
  const int32_t b = static_cast<int32_t>(std::min<uint32_t>(blue, kFullScale));
  // The two pair the channels differently, so that the compiler keeps them
  // as selects instead of merging them into one branch on green against blue.
  const int32_t max = std::max(std::max(r, g), b);
  const int32_t min = std::min(r, std::min(g, b));

  const int32_t lightness = (max + min) / 2;
  // A grey (max = min) needs no branch of its own: its delta and its
  // differences are 0, and so are its saturation and hue, as R[0] is 0 and
  // a numerator below 10 d divides to 0.
  const int32_t delta = max - min;
  // max + min when L < 128, else 510 - max - min: L < 128 means max + min <=
  // 255, which is when max + min is the smaller of the two (a select, not a
  // branch on the colour). Never zero but for black: max + min <= 509 when
  // the second form is used.
  const int32_t denominator = std::min(max + min, 2 * kFullScale - max - min);
  const int32_t saturation = TenthsRoundByChannel(delta * kSaturationTenths, denominator);
  // 0, 1 or 2: the first channel, in the order red, green, blue, that holds
  // max. Its difference and its offset of 120 degrees a step are picked by
  // this index, not by a branch, which mispredicts on colours in no order.
  const int32_t channel = (r != max) * (1 + (g != max));
  const int32_t differences[3] = {g - b, b - r, r - g};
  int32_t hue = SignedTenthsRoundByChannel(differences[channel] * kHueStepTenths, delta) +
                kHueBranch * channel;
  // Only the red branch goes below 0 (to -59 at most) and no branch reaches
  // 360 for 0..255, so adding 360 to a negative hue (hue >> 31 is all ones
  // then) wraps it into 0..359.
  hue += (hue >> 31) & kFullTurn;
  if (percentScale) {
    return {hue, kPercentOfLevel[static_cast<std::size_t>(lightness)],
            kPercentOfLevel[static_cast<std::size_t>(saturation)]};
  }
  return {hue, lightness, saturation};
}

// One channel of the colour that HlsToRgb builds: a ramp from m1 up to m2
// over 60 degrees, m2 for 120 degrees, down again over 60, m1 for the rest:
//   h < 60           m1 + TenthsRound((m2 - m1) * h * 10 / 60)
//   60 <= h < 180    m2
//   180 <= h < 240   m1 + TenthsRound((m2 - m1) * (240 - h) * 10 / 60)
//   h >= 240         m1
// h comes in -120..479, one step from 0..359; m1 <= m2.
// The four pieces are one formula, the ramp position clamped to 0..60 (at 60
// it gives m1 + TenthsRound((m2 - m1) * 10) = m2, at 0 it gives m1): selects
// instead of branches, as which piece a channel is on follows no pattern from
// one colour to the next (a branch there would be mispredicted half the time).
inline constexpr int32_t kRampDegrees = 60;
constexpr int32_t RampPosition(int32_t h) {
  h -= h >= kFullTurn ? kFullTurn : 0;
  h += h < 0 ? kFullTurn : 0;
  return std::clamp(std::min(h, 2 * kHueBranch - h), 0, kRampDegrees);
}

// At every hue one channel sits on m2 (its ramp position 60), one on m1 (0),
// and at most one is on a ramp in between: for each hue 0..359, which of m1,
// m2 and the ramp's value each of red, green and blue (hue + 120, hue,
// hue - 120) takes, and the ramp's position, so that HlsToRgb works out one
// ramp instead of three: 1440 bytes. A ramp at 60 gives m2 and at 0 gives m1
// (asserted below RampValue for every rise), so the choice is exact.
enum HueSource : uint8_t { kFromM1, kFromM2, kFromRamp };
struct HueChannels {
  uint8_t ramp;       // the position of the one channel on a ramp, 0..60
  HueSource from[3];  // red, green, blue
};
inline constexpr std::array<HueChannels, kFullTurn> kHueChannels = [] {
  std::array<HueChannels, kFullTurn> table{};
  for (int32_t hue = 0; hue < kFullTurn; ++hue) {
    HueChannels& channels = table[static_cast<std::size_t>(hue)];
    const int32_t positions[3] = {RampPosition(hue + kHueBranch), RampPosition(hue),
                                  RampPosition(hue - kHueBranch)};
    for (std::size_t i = 0; i < 3; ++i) {
      if (positions[i] == 0) {
        channels.from[i] = kFromM1;
      } else if (positions[i] == kRampDegrees) {
        channels.from[i] = kFromM2;
      } else {
        channels.from[i] = kFromRamp;
        channels.ramp = static_cast<uint8_t>(positions[i]);
      }
    }
  }
  return table;
}();
constexpr bool OneRampAHue() {
  for (const HueChannels& channels : kHueChannels) {
    int ramps = 0;
    for (const HueSource from : channels.from) ramps += from == kFromRamp;
    if (ramps > 1) return false;
  }
  return true;
}
static_assert(OneRampAHue(), "no hue has two channels on a ramp");

// Division by a constant D as a product: for n up to `largest`, floor(n / D) = n M >> k with M =
// ceil(2^k / D), as n M / 2^k = n / D + n e / (D 2^k), e = M D - 2^k, whose floor is floor(n / D)
// while n e < 2^k; and n M must stay below 2^32. tests/hls_test.cpp tries every n. One 32-bit
// multiply on both builds, so that the two shipped builds run the same arithmetic.
struct ProductQuotient {
  uint32_t divisor, largest, factor;
  int shift;
};
constexpr bool ExactAndInRange(const ProductQuotient& q) {
  const uint64_t excess = uint64_t{q.factor} * q.divisor - (uint64_t{1} << q.shift);
  return q.factor == ((uint64_t{1} << q.shift) + q.divisor - 1) / q.divisor &&
         q.largest * excess < (uint64_t{1} << q.shift) &&
         uint64_t{q.largest} * q.factor < (uint64_t{1} << 32);
}
constexpr uint32_t Quotient(uint32_t n, const ProductQuotient& q) {
  return (n * q.factor) >> q.shift;
}

// A ramp's rise divided by its 60 degrees, rounded: up to 255 * 60 + 30.
inline constexpr ProductQuotient kRampQuotient{kRampDegrees, kFullScale* kRampDegrees + 30, 17477,
                                               20};
static_assert(ExactAndInRange(kRampQuotient));

// m1 + TenthsRound((m2 - m1) * ramp * 10 / 60), the division done as
// floor((10 x + 300) / 600) = floor((x + 30) / 60), x = (m2 - m1) * ramp >= 0:
// the common factor 10 cancels.
constexpr int32_t RampValue(int32_t m1, int32_t m2, uint32_t ramp) {
  const uint32_t rise = static_cast<uint32_t>(m2 - m1) * ramp;
  return m1 + static_cast<int32_t>(Quotient(rise + kRampDegrees / 2, kRampQuotient));
}
// RampValue is m1 plus a term of the rise m2 - m1 alone: every rise, at the
// lowest and the highest m1 it comes with.
constexpr bool RampEndsAreM1AndM2() {
  for (int32_t rise = 0; rise <= kFullScale; ++rise) {
    for (const int32_t m1 : {0, kFullScale - rise}) {
      const int32_t m2 = m1 + rise;
      if (RampValue(m1, m2, 0) != m1 || RampValue(m1, m2, kRampDegrees) != m2) return false;
    }
  }
  return true;
}
static_assert(RampEndsAreM1AndM2(), "kHueChannels may take m1 and m2 for the ramps' ends");

// TenthsRound(S * L * 10 / 255) for S and L in 0..255: floor((10 S L + 1275) /
// 2550) = floor((S L + 127) / 255), as floor(floor(a / 10) / 255) =
// floor(a / 2550) and 1275 = 127 * 10 + 5; S L + 127 is at most 65152.
inline constexpr ProductQuotient kSharedQuotient{kFullScale, kFullScale* kFullScale + 127, 65794,
                                                 24};
static_assert(ExactAndInRange(kSharedQuotient));
constexpr int32_t SharedTerm(int32_t saturation, int32_t lightness) {
  return static_cast<int32_t>(
      Quotient(static_cast<uint32_t>(saturation * lightness + 127), kSharedQuotient));
}
static_assert(SharedTerm(255, 255) == TenthsRoundQuotient(255 * 255 * 10, kFullScale) &&
              SharedTerm(1, 127) == TenthsRoundQuotient(127 * 10, kFullScale) &&
              SharedTerm(1, 128) == TenthsRoundQuotient(128 * 10, kFullScale));

// HLS to RGB. False, with `out` untouched, for a hue outside 0..359 or a
// lightness or saturation outside 0..255 after rescaling (0..100 on the
// percent scale; a component too large to rescale in 32 bits is refused too).
constexpr bool HlsToRgb(Hls value, bool percentScale, RGBColor& out) {
  int32_t hue = value.hue;
  int32_t lightness = value.lightness;
  int32_t saturation = value.saturation;
  if (percentScale) {
    // Exactly 0..100 passes the range test once rescaled: below 0 rescales
    // below 0 (-1 gives -2), 101 already gives 258 and the rescaling only
    // grows, and beyond kLargestRescalable it could not be done in 32 bits.
    // So the rest is refused here, and 0..100 read from kLevelOfPercent.
    if (static_cast<uint32_t>(lightness) > kPercentScale ||
        static_cast<uint32_t>(saturation) > kPercentScale) {
      return false;
    }
    lightness = kLevelOfPercent[static_cast<std::size_t>(lightness)];
    saturation = kLevelOfPercent[static_cast<std::size_t>(saturation)];
  }
  if (hue < 0 || hue >= kFullTurn || lightness < 0 || lightness > kFullScale || saturation < 0 ||
      saturation > kFullScale) {
    return false;
  }
  // (S + 255) * L * 10 / 255 is 10 L + S * L * 10 / 255 exactly (255 divides
  // 2550 L), and TenthsRound(10 L + t) = L + TenthsRound(t) for t >= 0, so
  // both forms of m2 share one rounded term; a select between two sums then
  // replaces a branch on L, which follows no pattern from colour to colour.
  // A grey (S = 0) needs no branch of its own: its rounded term is
  // floor(127 / 255) = 0, so m1 = m2 = L and every ramp gives L.
  const int32_t shared = SharedTerm(saturation, lightness);
  const int32_t m2 = lightness < 128 ? lightness + shared : saturation + lightness - shared;
  const int32_t m1 = 2 * lightness - m2;
  const HueChannels& channels = kHueChannels[static_cast<std::size_t>(hue)];
  const int32_t values[3] = {m1, m2, RampValue(m1, m2, channels.ramp)};
  out = {static_cast<uint32_t>(values[channels.from[0]]),
         static_cast<uint32_t>(values[channels.from[1]]),
         static_cast<uint32_t>(values[channels.from[2]])};
  return true;
}

// The exports' bodies, on the host's records; the module, its benchmark and
// its tests all call these. `percentScale` is the module's range setting.
constexpr int32_t RgbToXRecord(const RGBColor& color, XValue& value, bool percentScale) {
  const Hls hls = RgbToHls(color.red, color.green, color.blue, percentScale);
  value.kind = ThreeNumbers;
  value.component1 = hls.hue;
  value.component2 = hls.lightness;
  value.component3 = hls.saturation;
  return KCX_DONE;
}

// Writes the colour only when the value is accepted.
constexpr int32_t XtoRgbRecord(const XValue& value, RGBColor& color, bool percentScale) {
  return HlsToRgb({value.component1, value.component2, value.component3}, percentScale, color)
             ? KCX_DONE
             : KCX_REFUSED;
}

}  // namespace kcx::hls

#endif  // KCX_HLS_HLS_H
