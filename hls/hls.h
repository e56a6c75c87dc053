// HLS: hue, lightness and saturation, in 32-bit integers only.
//
// Scales: hue in whole degrees 0..359; lightness L and saturation S on the
// 0..255 scale, or on the 0..100 scale when the module's range flag is set
// (hue is never rescaled). Every result is computed in tenths and rounded
// with TenthsRound, (t + 5) / 10 truncating toward zero, so negative tenths
// round toward zero at the half (-600 -> -59, but 600 -> 60).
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
#include <cstdint>

#include "plugin_interface.h"

namespace kcx::hls {

struct Hls {
  int32_t hue;
  int32_t lightness;
  int32_t saturation;
};

struct Rgb {
  uint32_t red;
  uint32_t green;
  uint32_t blue;
};

// Largest channel value, and the 0..100 scale's largest component.
inline constexpr int32_t kFullScale = 255;
inline constexpr int32_t kPercentScale = 100;

// x * 255 / 100 rounded is TenthsRound(x * 2550 / 100); the product must fit
// in 32 bits, which holds for |x| up to 842,150.
inline constexpr int32_t kPercentToFullTenths = 2550;
inline constexpr int32_t kLargestRescalable = INT32_MAX / kPercentToFullTenths;
static_assert(kLargestRescalable == 842150);

// The largest products below, all with channels in 0..255.
static_assert(255 * 2550 < INT32_MAX, "delta * 2550");
static_assert(255 * 600 < INT32_MAX, "channel difference * 600");
static_assert((255 + 255) * 127 * 10 < INT32_MAX, "(S + 255) * L * 10");
static_assert(255 * 59 * 10 < INT32_MAX, "(m2 - m1) * h * 10");

// 0..255 to 0..100: TenthsRound(v * 1000 / 255), signed.
constexpr int32_t FullToPercent(int32_t v) {
  return TenthsRound(v * 1000 / kFullScale);
}

// RGB to HLS. Channels above 255 are clamped to 255 first: the host passes
// 0..255, and without the clamp the denominator 510 - max - min could reach
// zero or below.
constexpr Hls RgbToHls(uint32_t red, uint32_t green, uint32_t blue, bool percentScale) {
  const int32_t r = static_cast<int32_t>(std::min<uint32_t>(red, kFullScale));
  const int32_t g = static_cast<int32_t>(std::min<uint32_t>(green, kFullScale));
  const int32_t b = static_cast<int32_t>(std::min<uint32_t>(blue, kFullScale));
  const int32_t max = std::max({r, g, b});
  const int32_t min = std::min({r, g, b});

  const int32_t lightness = (max + min) / 2;
  int32_t hue = 0;
  int32_t saturation = 0;
  if (max != min) {
    const int32_t delta = max - min;
    // Never zero: max > min, and max + min <= 509 when the second form is used.
    const int32_t denominator = lightness < 128 ? max + min : 2 * kFullScale - max - min;
    saturation = TenthsRound(delta * 2550 / denominator);
    if (r == max) {
      hue = TenthsRound((g - b) * 600 / delta);
    } else if (g == max) {
      hue = TenthsRound((b - r) * 600 / delta) + 120;
    } else {
      hue = TenthsRound((r - g) * 600 / delta) + 240;
    }
    // Only the red branch goes below 0; no branch reaches 360 for 0..255.
    if (hue < 0) {
      hue += 360;
    } else if (hue >= 360) {
      hue -= 360;
    }
  }
  if (percentScale) return {hue, FullToPercent(lightness), FullToPercent(saturation)};
  return {hue, lightness, saturation};
}

// One channel of the colour that HlsToRgb builds: a ramp from m1 up to m2
// over 60 degrees, m2 for 120 degrees, down again over 60, m1 for the rest.
// h comes in -120..479, one step from 0..359.
constexpr int32_t HueValue(int32_t m1, int32_t m2, int32_t h) {
  if (h >= 360) {
    h -= 360;
  }
  if (h < 0) {
    h += 360;
  }
  if (h < 60) return m1 + TenthsRound((m2 - m1) * h * 10 / 60);
  if (h < 180) return m2;
  if (h < 240) return m1 + TenthsRound((m2 - m1) * (240 - h) * 10 / 60);
  return m1;
}

// HLS to RGB. False, with `out` untouched, for a hue outside 0..359 or a
// lightness or saturation outside 0..255 after rescaling (0..100 on the
// percent scale; a component too large to rescale in 32 bits is refused too).
constexpr bool HlsToRgb(Hls value, bool percentScale, Rgb& out) {
  int32_t hue = value.hue;
  int32_t lightness = value.lightness;
  int32_t saturation = value.saturation;
  if (percentScale) {
    auto rescalable = [](int32_t v) { return v >= -kLargestRescalable && v <= kLargestRescalable; };
    if (!rescalable(lightness) || !rescalable(saturation)) return false;
    lightness = TenthsRound(lightness * kPercentToFullTenths / kPercentScale);
    saturation = TenthsRound(saturation * kPercentToFullTenths / kPercentScale);
  }
  if (hue < 0 || hue > 359 || lightness < 0 || lightness > kFullScale || saturation < 0 ||
      saturation > kFullScale) {
    return false;
  }
  if (saturation == 0) {
    const auto grey = static_cast<uint32_t>(lightness);
    out = {grey, grey, grey};
    return true;
  }
  const int32_t m2 =
      lightness < 128
          ? TenthsRound((saturation + kFullScale) * lightness * 10 / kFullScale)
          : saturation + lightness - TenthsRound(saturation * lightness * 10 / kFullScale);
  const int32_t m1 = 2 * lightness - m2;
  out = {static_cast<uint32_t>(HueValue(m1, m2, hue + 120)),
         static_cast<uint32_t>(HueValue(m1, m2, hue)),
         static_cast<uint32_t>(HueValue(m1, m2, hue - 120))};
  return true;
}

}  // namespace kcx::hls

#endif  // KCX_HLS_HLS_H
