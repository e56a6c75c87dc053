// CMY.KCX through its exports: the complements both ways, the wrap of
// channels above 255, the fields the module must leave alone, and the whole
// gamut.
#include "cmy/cmy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include "common/module_fixture.h"
#include "every_colour.h"
#include "notation/packed_colour.h"
#include "test_support.h"

namespace {

// --- The pure functions at their edges, checked as this file compiles.

constexpr bool Converts(int32_t c, int32_t m, int32_t y, uint32_t r, uint32_t g, uint32_t b) {
  // CmyToRgb answers whether it took the triple and writes the colour through out, so the verdict
  // and all three channels are compared. A wrong one fails the static_assert that calls this,
  // before any test runs.
  RGBColor out{};
  return kcx::cmy::CmyToRgb({c, m, y}, out) && out.red == r && out.green == g && out.blue == b;
}
constexpr bool Refuses(int32_t c, int32_t m, int32_t y) {
  // The 7s stand for what the caller had in its colour: red still at 7 after a refusal shows that
  // it was not written.
  RGBColor out{7, 7, 7};
  return !kcx::cmy::CmyToRgb({c, m, y}, out) && out.red == 7;
}
// The two ends of the range, then a triple with three different numbers: (1, 254, 100) gives 255 -
// 1 = 254, 255 - 254 = 1 and 255 - 100 = 155, so swapped channels would show.
static_assert(Converts(0, 0, 0, 255, 255, 255) && Converts(255, 255, 255, 0, 0, 0) &&
              Converts(1, 254, 100, 254, 1, 155));
// 256 and -1 are the nearest numbers outside 0..255. Each sits in a different component, so a
// check missing from one of them would show.
static_assert(Refuses(256, 0, 0) && Refuses(0, -1, 0) && Refuses(0, 0, 256));
// The complement wraps modulo 2^32 for a channel above 255.
static_assert(kcx::cmy::Complement(256) == -1 && kcx::cmy::Complement(0xFFFFFFFFu) == 256 &&
              kcx::cmy::Complement(0) == 255);

using kcx::test::LoadModule;

using kcx::test::kHostColor;
using kcx::test::kHostText;
using kcx::test::kKinds;
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

using CmyModule = kcx::test::ModuleFixture<"CMY">;

struct ToCmyCase {
  // colour (red, green, blue)   (cyan, magenta, yellow)
  uint32_t r, g, b;
  // Signed, because a wrapped complement can be negative: 255 - 1000 is -745.
  int32_t c, m, y;
};

// In the wrapping rows, 255 - 0xFFFFFFFF is 256 modulo 2^32, and 255 - 0x800000FF is 0x80000000,
// which read as a signed number is kMin.
constexpr ToCmyCase kToCmyCases[] = {
    {0, 0, 0, 255, 255, 255},
    {255, 255, 255, 0, 0, 0},
    {255, 128, 0, 0, 127, 255},
    {18, 52, 86, 237, 203, 169},
    // 255 - channel wraps modulo 2^32 for a channel above 255.
    {256, 0, 0, -1, 255, 255},
    {1000, 0, 0, -745, 255, 255},
    {0, 0xFFFFFFFF, 0, 255, 256, 255},
    {0, 0, 0x800000FF, 255, 255, kMin},
};

TEST_F(CmyModule, RGBtoXGivesTheComplements) {
  for (const ToCmyCase& c : kToCmyCases) {
    const RGBColor color{c.r, c.g, c.b};
    // No row expects -7, so a component that RGBtoX failed to write would show.
    XValue value{static_cast<XValueKind>(0), -7, -7, -7, kHostText};
    ASSERT_EQ(module_->rgbToX(&color, &value), 1) << color;
    EXPECT_EQ(value.kind, ThreeNumbers);
    EXPECT_EQ(value.text, kHostText) << "RGBtoX must not touch text";
    EXPECT_EQ(value.component1, c.c) << "cyan of " << color;
    EXPECT_EQ(value.component2, c.m) << "magenta of " << color;
    EXPECT_EQ(value.component3, c.y) << "yellow of " << color;
  }
}

struct ToRgbCase {
  // (cyan, magenta, yellow)   accepted  colour when accepted
  int32_t c, m, y;
  bool accepted;
  RGBColor color;
};

constexpr ToRgbCase kToRgbCases[] = {
    {0, 127, 255, true, {255, 128, 0}},
    {0, 0, 0, true, {255, 255, 255}},
    {255, 255, 255, true, {0, 0, 0}},
    {237, 203, 169, true, {18, 52, 86}},
    {255, 255, 256, false, {}},
    {256, 0, 0, false, {}},
    {255, -1, 0, false, {}},
    {0, 0, -1, false, {}},
    {kMin, 0, 0, false, {}},
    {0, kMax, 0, false, {}},
    {0, 0, kMin, false, {}},
};

TEST_F(CmyModule, XtoRGBComplementsOnlyValidValues) {
  for (const ToRgbCase& c : kToRgbCases) {
    // The expected result does not depend on the kind: XtoRGB must go by the components alone.
    for (int32_t kind : kKinds) {
      const XValue value{static_cast<XValueKind>(kind), c.c, c.m, c.y, kHostText};
      RGBColor color = kHostColor;
      EXPECT_EQ(module_->xToRgb(&value, &color), c.accepted ? 1 : 0)
          << "(" << c.c << ", " << c.m << ", " << c.y << "), kind " << kind;
      // A refusal must leave the host's colour exactly as it was, not half converted.
      EXPECT_EQ(color, c.accepted ? c.color : kHostColor)
          << "(" << c.c << ", " << c.m << ", " << c.y << "), kind " << kind;
    }
  }
}

TEST_F(CmyModule, EveryColourRoundTripsExactly) {
  kcx::test::RoundTripEveryColour(*module_, [](const kcx::test::RoundTrip& trip, uint32_t) {
    if (trip.result == 1 && trip.back == trip.color) return std::string();
    std::ostringstream wrong;
    wrong << "gives (" << trip.value.component1 << ", " << trip.value.component2 << ", "
          << trip.value.component3 << "), back " << trip.result << " " << trip.back;
    return wrong.str();
  });
}

// CMY's identity (its exports are the contract test's, from CMY.def).
TEST(CmyIdentity, VersionsAndExtra) {
  // The version number has 101 (0x65) in its high half and 100 (0x64) in its low half.
  kcx::test::ExpectIdentity("CMY", 0x00650064u, /*hasExtra=*/false);
}

}  // namespace
