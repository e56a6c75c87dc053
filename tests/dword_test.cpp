// DWORD.KCX through its exports: packing and unpacking, the wrap of channels
// above 255, the fields the module must leave alone, and the whole gamut.
#include "dword/dword.h"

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

constexpr bool Unpacks(int32_t packed, uint32_t r, uint32_t g, uint32_t b) {
  RGBColor out{};
  return kcx::dword::DwordToRgb(packed, out) && out.red == r && out.green == g && out.blue == b;
}
constexpr bool Refuses(int32_t packed) {
  RGBColor out{7, 7, 7};
  return !kcx::dword::DwordToRgb(packed, out) && out.red == 7;
}
static_assert(Unpacks(0xFFFFFF, 255, 255, 255) && Unpacks(0x0000FF, 255, 0, 0) &&
              Unpacks(0x010203, 3, 2, 1) && Unpacks(0, 0, 0, 0));
static_assert(Refuses(0x1000000) && Refuses(-1) && Refuses(std::numeric_limits<int32_t>::min()));
// A channel above 255 carries into the byte above it.
static_assert(kcx::dword::RgbToDword(256, 0, 0) == kcx::dword::RgbToDword(0, 1, 0) &&
              kcx::dword::RgbToDword(0, 0, 256) == 0x1000000);

using kcx::test::LoadModule;

using kcx::test::kHostColor;
using kcx::test::kHostText;
using kcx::test::kKinds;

using DwordModule = kcx::test::ModuleFixture<"DWORD">;

struct PackCase {
  // colour (red, green, blue)   packed
  uint32_t r, g, b;
  int32_t packed;
};

constexpr PackCase kPackCases[] = {
    {18, 52, 86, 5649426},  // 0x563412
    {0, 0, 0, 0},
    {255, 255, 255, 16777215},
    {255, 0, 0, 255},
    {0, 255, 0, 65280},
    {0, 0, 255, 16711680},
    // A channel above 255 carries into the byte above and wraps modulo 2^32.
    {256, 0, 0, 256},
    {0, 256, 0, 65536},
    {0, 0, 256, 16777216},
    {0xFFFFFFFF, 0, 0, -1},
    {0, 0, 0x8000, std::numeric_limits<int32_t>::min()},
    {0, 0, 0x1000000, 0},  // shifted out entirely
    {0, 0x1000000, 1, 65536},
};

TEST_F(DwordModule, RGBtoXPacksRedLowestAndWritesOnlyComponent1) {
  for (const PackCase& c : kPackCases) {
    const RGBColor color{c.r, c.g, c.b};
    XValue value{static_cast<XValueKind>(0), -7, -8, -9, kHostText};
    ASSERT_EQ(module_->rgbToX(&color, &value), 1) << color;
    EXPECT_EQ(value.kind, SingleNumber);
    EXPECT_EQ(value.component1, c.packed) << "packing " << color;
    EXPECT_EQ(value.component2, -8) << "RGBtoX must not touch component2";
    EXPECT_EQ(value.component3, -9) << "RGBtoX must not touch component3";
    EXPECT_EQ(value.text, kHostText) << "RGBtoX must not touch text";
  }
}

struct UnpackCase {
  // packed    accepted  colour when accepted
  int32_t packed;
  bool accepted;
  RGBColor color;
};

constexpr UnpackCase kUnpackCases[] = {
    {5649426, true, {18, 52, 86}},
    {0, true, {0, 0, 0}},
    {255, true, {255, 0, 0}},
    {256, true, {0, 1, 0}},
    {65536, true, {0, 0, 1}},
    {16777215, true, {255, 255, 255}},
    {16777216, false, {}},
    {-1, false, {}},
    {std::numeric_limits<int32_t>::max(), false, {}},
    {std::numeric_limits<int32_t>::min(), false, {}},
};

TEST_F(DwordModule, XtoRGBUnpacksOnlyComponent1) {
  for (const UnpackCase& c : kUnpackCases) {
    for (int32_t kind : kKinds) {
      const XValue value{static_cast<XValueKind>(kind), c.packed, 999, -999, kHostText};
      RGBColor color = kHostColor;
      EXPECT_EQ(module_->xToRgb(&value, &color), c.accepted ? 1 : 0)
          << "unpacking " << c.packed << ", kind " << kind;
      EXPECT_EQ(color, c.accepted ? c.color : kHostColor)
          << "unpacking " << c.packed << ", kind " << kind;
    }
  }
}

// Every accepted number is one colour: n unpacks to its three bytes, and they
// pack back to n.
TEST_F(DwordModule, EveryColourPacksAndUnpacksExactly) {
  kcx::test::RoundTripEveryColour(*module_, [](const kcx::test::RoundTrip& trip, uint32_t packed) {
    if (trip.value.component1 == static_cast<int32_t>(packed) && trip.result == 1 &&
        trip.back == trip.color)
      return std::string();
    std::ostringstream wrong;
    wrong << "packs to " << trip.value.component1 << ", expected " << packed << "; unpacks to "
          << trip.result << " " << trip.back;
    return wrong.str();
  });
}

// DWORD's identity (its exports are the contract test's, from DWORD.def).
TEST(DwordIdentity, VersionsAndExtra) {
  kcx::test::ExpectIdentity("DWORD", 0x00650064u, /*hasExtra=*/false);
}

}  // namespace
