// CMY: cyan, magenta and yellow, each the complement of one channel on the
// 0..255 scale. White is (0, 0, 0), black is (255, 255, 255). No division, no
// rounding.
//
// Round trip: on 0..255 the two conversions are exact inverses.
#ifndef KCX_CMY_CMY_H
#define KCX_CMY_CMY_H

#include <cstdint>

#include "plugin_interface.h"

namespace kcx::cmy {

struct Cmy {
  int32_t cyan;
  int32_t magenta;
  int32_t yellow;
};

// The largest channel and the largest component. Signed, as the components
// it bounds; the complements take it in uint32_t, where they wrap.
inline constexpr int32_t kFullScale = 255;

constexpr int32_t Complement(uint32_t channel) {
  return static_cast<int32_t>(static_cast<uint32_t>(kFullScale) - channel);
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
  return component >= 0 && component <= kFullScale;
}

// CMY to RGB: each component, signed, must lie in 0..255; then
//   red = 255 - cyan, green = 255 - magenta, blue = 255 - yellow.
// Returns false, with `out` untouched, when any component lies outside 0..255.
constexpr bool CmyToRgb(const Cmy& cmy, RGBColor& out) {
  if (!IsAmount(cmy.cyan) || !IsAmount(cmy.magenta) || !IsAmount(cmy.yellow)) return false;
  out = {static_cast<uint32_t>(kFullScale - cmy.cyan),
         static_cast<uint32_t>(kFullScale - cmy.magenta),
         static_cast<uint32_t>(kFullScale - cmy.yellow)};
  return true;
}

// The exports' bodies, on the host's records; the module, its benchmark and
// its tests all call these.
constexpr int32_t RgbToXRecord(const RGBColor& color, XValue& value) {
  const Cmy cmy = RgbToCmy(color.red, color.green, color.blue);
  value.kind = ThreeNumbers;
  value.component1 = cmy.cyan;
  value.component2 = cmy.magenta;
  value.component3 = cmy.yellow;
  return KCX_DONE;
}

// Writes the colour only when the value is accepted.
constexpr int32_t XtoRgbRecord(const XValue& value, RGBColor& color) {
  return CmyToRgb({value.component1, value.component2, value.component3}, color) ? KCX_DONE
                                                                                 : KCX_REFUSED;
}

}  // namespace kcx::cmy

#endif  // KCX_CMY_CMY_H
