// CMY: cyan, magenta and yellow, each the complement of one channel on the
// 0..255 scale. White is (0, 0, 0), black is (255, 255, 255). No division, no
// rounding.
//
// Round trip: on 0..255 the two conversions are exact inverses.
#ifndef KCX_CMY_CMY_H
#define KCX_CMY_CMY_H

#include <cstdint>

namespace kcx::cmy {

struct Cmy {
  int32_t cyan;
  int32_t magenta;
  int32_t yellow;
};

struct Rgb {
  uint32_t red;
  uint32_t green;
  uint32_t blue;
};

inline constexpr uint32_t kFullScale = 255;

constexpr int32_t Complement(uint32_t channel) {
  return static_cast<int32_t>(kFullScale - channel);
}

// RGB to CMY:
//   cyan = 255 - red, magenta = 255 - green, yellow = 255 - blue
// in uint32_t, wrapping modulo 2^32, then read as int32_t. No channel is
// clamped or tested: red 256 gives cyan -1, red 1000 gives -745, which
// CmyToRgb refuses.
constexpr Cmy RgbToCmy(uint32_t red, uint32_t green, uint32_t blue) {
  return {Complement(red), Complement(green), Complement(blue)};
}

constexpr bool IsAmount(int32_t component) {
  return component >= 0 && component <= static_cast<int32_t>(kFullScale);
}

// CMY to RGB: each component, signed, must lie in 0..255; then
//   red = 255 - cyan, green = 255 - magenta, blue = 255 - yellow.
// Returns false, with `out` untouched, when any component lies outside 0..255.
constexpr bool CmyToRgb(const Cmy& cmy, Rgb& out) {
  if (!IsAmount(cmy.cyan) || !IsAmount(cmy.magenta) || !IsAmount(cmy.yellow)) return false;
  out = {kFullScale - static_cast<uint32_t>(cmy.cyan),
         kFullScale - static_cast<uint32_t>(cmy.magenta),
         kFullScale - static_cast<uint32_t>(cmy.yellow)};
  return true;
}

}  // namespace kcx::cmy

#endif  // KCX_CMY_CMY_H
