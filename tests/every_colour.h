// The whole-gamut sweep the model tests share: RGBtoX and then XtoRGB of
// each of the 16,777,216 colours through a loaded module, judged colour by
// colour, stopping after ten wrong ones so that a broken build reports a
// few cases rather than millions.
#ifndef KCX_TESTS_EVERY_COLOUR_H
#define KCX_TESTS_EVERY_COLOUR_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "modules/plugin_loader.h"
#include "notation/packed_colour.h"
#include "test_support.h"

namespace kcx::test {

// One colour's way there and back: the value RGBtoX gave, and what XtoRGB
// returned and left in `back` (which starts as the host's colour).
struct RoundTrip {
  RGBColor color;
  XValue value;
  int32_t result;
  RGBColor back;
};

// `judge(trip, packed)` says what is wrong with one colour's round trip
// (`packed` is the colour as 0x00BBGGRR), or nothing if it is right.
template <typename Judge>
void RoundTripEveryColour(const host::PluginModule& module, Judge judge) {
  int failures = 0;
  for (uint32_t packed = 0; packed < (1u << 24) && failures < 10; ++packed) {
    RoundTrip trip{host::FromBBGGRR(packed), XValue{}, 0, kHostColor};
    module.rgbToX(&trip.color, &trip.value);
    trip.result = module.xToRgb(&trip.value, &trip.back);
    const std::string wrong = judge(trip, packed);
    if (wrong.empty()) continue;
    ++failures;
    ADD_FAILURE() << "colour " << trip.color << ": " << wrong;
  }
}

}  // namespace kcx::test

#endif  // KCX_TESTS_EVERY_COLOUR_H
