// YUV.KCX through its exports: both conversions, the rounding of the signed
// differences, the fields the module must leave alone, and the whole gamut.
#include "yuv/yuv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>

#include "common/module_fixture.h"
#include "notation/packed_colour.h"
#include "test_support.h"

namespace {

using kcx::test::LoadModule;

using kcx::test::kHostColor;
using kcx::test::kHostText;
using kcx::test::kKinds;
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// --- The pure functions at their rounding edges, checked as this file
// compiles: a fault in one of them shows here before any sweep runs.

struct PureRgbToYuv {
  uint32_t r, g, b;
  int32_t y, u, v;
};

constexpr PureRgbToYuv kRgbToYuvEdges[] = {
    // luma tenths ending in 4 and 5
    {0, 0, 153, 17, 77, -12},
    {0, 0, 119, 14, 60, -10},
    // difference tenths -4, -5 and -15 (halves away from zero), 4, 5 and -14
    {1, 155, 102, 103, 0, -73},
    {0, 130, 85, 86, -1, -61},
    {0, 210, 136, 139, -2, -99},
    {5, 5, 0, 4, -3, 0},
    {1, 0, 0, 0, 0, 1},
    {4, 5, 17, 6, 6, -1},
    // the largest and smallest sums
    {255, 255, 255, 255, 0, 0},
    {0, 0, 255, 29, 128, -21},
    {255, 0, 0, 76, -43, 128},
    {255, 255, 0, 226, -128, 21},
    {0, 255, 255, 179, 43, -128},
    // red wrapped to -5 and -6: luma tenths -14 give 0 and -17 give -1
    {0xFFFFFFFBu, 0, 0, 0, 1, -3},
    {0xFFFFFFFAu, 0, 0, -1, 1, -3},
};

constexpr bool RgbToYuvEdgesHold() {
  for (const PureRgbToYuv& c : kRgbToYuvEdges) {
    const kcx::yuv::Yuv got = kcx::yuv::RgbToYuv(c.r, c.g, c.b);
    if (got.y != c.y || got.u != c.u || got.v != c.v) return false;
  }
  return true;
}
static_assert(RgbToYuvEdgesHold());

struct PureYuvToRgb {
  int32_t y, u, v;
  uint32_t r, g, b;
};

// Sums just below and above 0 and 255.5 units, and the corners of the range.
constexpr PureYuvToRgb kYuvToRgbEdges[] = {
    {0, 0, -1, 0, 1, 0},        {0, 0, 1, 1, 0, 0},
    {0, -1, 0, 0, 0, 0},        {255, 0, 1, 255, 254, 255},
    {255, 1, 0, 255, 255, 255}, {254, 0, 1, 255, 253, 254},
    {1, 0, -1, 0, 2, 1},        {255, 128, 128, 255, 120, 255},
    {0, -128, -128, 0, 135, 0}, {128, -128, 128, 255, 81, 0},
};

constexpr bool YuvToRgbEdgesHold() {
  for (const PureYuvToRgb& c : kYuvToRgbEdges) {
    RGBColor got{};
    if (!kcx::yuv::YuvToRgb({c.y, c.u, c.v}, got)) return false;
    if (got.red != c.r || got.green != c.g || got.blue != c.b) return false;
  }
  return true;
}
static_assert(YuvToRgbEdgesHold());

using YuvModule = kcx::test::ModuleFixture<"YUV">;

TEST_F(YuvModule, ExtraStaysZeroThroughConversions) {
  PluginInfoRecord info{};
  ASSERT_EQ(module_->pluginInfo(&info), 1);
  ASSERT_NE(info.extra, nullptr);
  const RGBColor colors[] = {{0, 0, 255}, {255, 0, 0}, {0xFFFFFFFF, 0xFFFFFFFF, 0}};
  for (const RGBColor& color : colors) {
    XValue value{};
    module_->rgbToX(&color, &value);
    RGBColor back = kHostColor;
    module_->xToRgb(&value, &back);
  }
  XValue refused{ThreeNumbers, 0, 129, 0, nullptr};
  RGBColor back = kHostColor;
  EXPECT_EQ(module_->xToRgb(&refused, &back), 0);
  EXPECT_EQ(*static_cast<const uint32_t*>(info.extra), 0u);
}

struct Case {
  // colour (red, green, blue)   YUV (Y, U, V)
  uint32_t r, g, b;
  int32_t y, u, v;
};

constexpr Case kToYuvCases[] = {
    {0, 0, 0, 0, 0, 0},
    {255, 255, 255, 255, 0, 0},
    {1, 1, 1, 1, 0, 0},
    {128, 128, 128, 128, 0, 0},
    {254, 254, 254, 254, 0, 0},
    {255, 0, 0, 76, -43, 128},  // V = 128 only here
    {0, 255, 0, 150, -84, -107},
    {0, 0, 255, 29, 128, -21},  // U = 128 only here
    {255, 255, 0, 226, -128, 21},
    {0, 255, 255, 179, 43, -128},
    {255, 0, 255, 105, 84, 107},
    {1, 0, 255, 29, 127, -20},
    {0, 0, 254, 29, 127, -21},
    {255, 0, 1, 76, -43, 127},
    {254, 0, 0, 76, -43, 127},
    {0, 0, 1, 0, 1, 0},   // U 5 tenths rounds up
    {1, 0, 0, 0, 0, 1},   // U -1 tenth rounds to 0, V 5 tenths up
    {3, 0, 0, 1, -1, 2},  // U -5 tenths rounds away from zero
    {0, 3, 255, 31, 127, -22},
    // Channels above 255 enter the sums, which wrap modulo 2^32.
    {256, 0, 0, 77, -43, 128},
    {0xFFFFFFFF, 0, 0, 0, 0, -1},        // red acts as -1
    {0, 0xFFFFFFFF, 0, 0, 0, 0},         // sums -587, 331, 419 thousandths
    {0, 0, 0x80000000, 0, 0, -2147484},  // Y and U sums wrap to 0, the V sum to -2^31
};

TEST_F(YuvModule, RGBtoXGivesLumaAndSignedDifferences) {
  for (const Case& c : kToYuvCases) {
    const RGBColor color{c.r, c.g, c.b};
    XValue value{static_cast<XValueKind>(0), -7, -7, -7, kHostText};
    ASSERT_EQ(module_->rgbToX(&color, &value), 1);
    EXPECT_EQ(value.kind, ThreeNumbers);
    EXPECT_EQ(value.text, kHostText) << "RGBtoX must not touch text";
    EXPECT_EQ(value.component1, c.y) << "Y of " << color;
    EXPECT_EQ(value.component2, c.u) << "U of " << color;
    EXPECT_EQ(value.component3, c.v) << "V of " << color;
  }
}

constexpr Case kToRgbCases[] = {
    {0, 0, 0, 0, 0, 0},
    {255, 255, 255, 255, 0, 0},
    {0, 255, 1, 150, -84, -107},
    {0, 255, 255, 179, 43, -128},  // green 256 before the clamp
    {255, 0, 254, 105, 84, 107},
    {255, 255, 0, 226, -128, 21},
    // What RGBtoX yields for pure red and pure blue reads back.
    {255, 0, 0, 76, -43, 128},
    {0, 0, 255, 29, 128, -21},
    {0, 0, 254, 29, 127, -21},
    {254, 0, 0, 76, -43, 127},
    // Below 0 becomes 0.
    {178, 0, 225, 0, 127, 127},  // green -133
    {0, 135, 0, 0, -128, -128},  // red -178, blue -226
    {0, 48, 225, 0, 127, -128},
    {178, 0, 0, 0, -128, 127},
    {0, 1, 0, 0, 0, -2},  // red -2
    {0, 0, 0, 0, -1, 0},  // blue -1
    {0, 1, 0, 0, 0, -1},  // red -14 tenths rounds to 0
    {179, 0, 227, 0, 128, 128},
    {179, 0, 0, 0, -128, 128},
    // Above 255 becomes 255.
    {255, 121, 255, 255, 127, 127},
    {76, 255, 28, 255, -128, -128},
    {76, 255, 255, 255, 127, -128},
    {255, 120, 255, 255, 128, 128},  // blue 482, the largest
    {142, 85, 65, 100, -20, 30},
};

TEST_F(YuvModule, XtoRGBWeighsRoundsAndClamps) {
  for (const Case& c : kToRgbCases) {
    for (int32_t kind : kKinds) {
      const XValue value{static_cast<XValueKind>(kind), c.y, c.u, c.v, kHostText};
      RGBColor color = kHostColor;
      ASSERT_EQ(module_->xToRgb(&value, &color), 1)
          << "(" << c.y << ", " << c.u << ", " << c.v << "), kind " << kind;
      EXPECT_EQ(color, (RGBColor{c.r, c.g, c.b}))
          << "(" << c.y << ", " << c.u << ", " << c.v << "), kind " << kind;
    }
  }
}

TEST_F(YuvModule, XtoRGBGivesEveryGreyBack) {
  for (int32_t g = 0; g <= 255; ++g) {
    const XValue value{ThreeNumbers, g, 0, 0, nullptr};
    RGBColor color = kHostColor;
    ASSERT_EQ(module_->xToRgb(&value, &color), 1) << "grey " << g;
    const auto level = static_cast<uint32_t>(g);
    EXPECT_EQ(color, (RGBColor{level, level, level})) << "grey " << g;
  }
}

struct Refused {
  // Y, U, V outside the accepted ranges
  int32_t y, u, v;
};

constexpr Refused kRefusedCases[] = {
    {-1, 0, 0},   {256, 0, 0},  {0, -129, 0},    {0, 129, 0},     {0, 0, -129},
    {0, 0, 129},  {kMin, 0, 0}, {kMax, 0, 0},    {0, kMin, 0},    {0, kMax, 0},
    {0, 0, kMin}, {0, 0, kMax}, {255, 128, 129}, {256, 128, 128},
};

TEST_F(YuvModule, XtoRGBRefusesOutOfRangeAndWritesNothing) {
  for (const Refused& c : kRefusedCases) {
    for (int32_t kind : kKinds) {
      const XValue value{static_cast<XValueKind>(kind), c.y, c.u, c.v, nullptr};
      RGBColor color = kHostColor;
      EXPECT_EQ(module_->xToRgb(&value, &color), 0)
          << "(" << c.y << ", " << c.u << ", " << c.v << "), kind " << kind;
      EXPECT_EQ(color, kHostColor) << "(" << c.y << ", " << c.u << ", " << c.v << ")";
    }
  }
}

// The one division that stands for each component's two roundings, for every
// sum of thousandths that channels in 0..255 or admitted components form.
TEST(YuvRounding, OneDivisionStandsForTwoRoundingsOnEverySum) {
  int failures = 0;
  auto check = [&failures](const char* what, int32_t sum, int32_t got, int32_t want) {
    if (got != want && ++failures <= 5) {
      ADD_FAILURE() << what << " of sum " << sum << ": got " << got << ", two roundings give "
                    << want;
    }
  };
  for (int32_t sum = 0; sum <= 255000; ++sum) {
    check("luma", sum, kcx::yuv::LumaOfSum(static_cast<uint32_t>(sum)), TenthsRound(sum / 100));
  }
  for (int32_t sum = -127500; sum <= 127500; ++sum) {
    check("difference", sum, kcx::yuv::DifferenceOfSum(sum),
          kcx::yuv::TenthsRoundHalfAway(sum / 100));
  }
  for (int32_t sum = -179456; sum <= 481816; ++sum) {
    check("channel", sum, static_cast<int32_t>(kcx::yuv::ChannelOfSum(sum)),
          std::clamp(TenthsRound(sum / 100), 0, 255));
  }
  EXPECT_EQ(failures, 0);
}

// The multiply that stands for a division by 1000, tried for every number it
// divides.
TEST(YuvRounding, DivideByThousandIsExactUpToTheLargestSum) {
  int failures = 0;
  for (uint32_t x = 0; x <= kcx::yuv::kLargestDivided; ++x) {
    if (kcx::yuv::DivideByThousand(x) != x / 1000 && ++failures <= 5) {
      ADD_FAILURE() << x << " / 1000 gives " << kcx::yuv::DivideByThousand(x);
    }
  }
  EXPECT_EQ(failures, 0);
}

// The differences round halves away from zero, unlike TenthsRound.
TEST(YuvRounding, DifferencesRoundHalvesAwayFromZero) {
  struct {
    // tenths  whole
    int32_t tenths, whole;
  } const cases[] = {{0, 0},   {4, 0},   {5, 1},    {14, 1},   {15, 2},   {-4, 0},
                     {-5, -1}, {-6, -1}, {-14, -1}, {-15, -2}, {-25, -3}, {-1280, -128}};
  for (const auto& c : cases) {
    EXPECT_EQ(kcx::yuv::TenthsRoundHalfAway(c.tenths), c.whole) << c.tenths << " tenths";
  }
}

// Every colour reads back, each channel unchanged or one away. Only pure blue,
// yellow, pure red and cyan reach a difference of magnitude 128.
TEST_F(YuvModule, EveryColourRoundTripsWithinOne) {
  uint32_t unchanged = 0, withinOne = 0, refused = 0, farther = 0, outOfRange = 0;
  int extremesWrong = 0;
  for (uint32_t n = 0; n < (1u << 24); ++n) {
    const RGBColor color = kcx::host::FromBBGGRR(n);
    XValue value{};
    module_->rgbToX(&color, &value);
    if (value.component1 < 0 || value.component1 > 255 || std::abs(value.component2) > 128 ||
        std::abs(value.component3) > 128) {
      if (++outOfRange <= 5) ADD_FAILURE() << color << " gives a component out of range";
    }
    const bool extreme = std::abs(value.component2) == 128 || std::abs(value.component3) == 128;
    // n is red + 256 green + 65536 blue: pure red, yellow, cyan, pure blue.
    const bool expectedExtreme = n == 0x0000FF || n == 0x00FFFF || n == 0xFFFF00 || n == 0xFF0000;
    if (extreme != expectedExtreme && ++extremesWrong <= 5) {
      ADD_FAILURE() << color << " gives (" << value.component1 << ", " << value.component2 << ", "
                    << value.component3 << ")";
    }

    RGBColor back = kHostColor;
    if (module_->xToRgb(&value, &back) != 1) {
      if (++refused <= 5) ADD_FAILURE() << color << " is refused on the way back";
      continue;
    }
    auto distance = [](uint32_t a, uint32_t b) { return a > b ? a - b : b - a; };
    const uint32_t worst =
        std::max({distance(back.red, color.red), distance(back.green, color.green),
                  distance(back.blue, color.blue)});
    if (worst == 0) {
      ++unchanged;
    } else if (worst == 1) {
      ++withinOne;
    } else if (++farther <= 5) {
      ADD_FAILURE() << color << " comes back as " << back;
    }
  }
  std::cout << "YUV round trips: " << unchanged << " unchanged, " << withinOne << " within 1, "
            << refused << " refused, " << farther << " farther\n";
  EXPECT_EQ(refused, 0u);
  EXPECT_EQ(farther, 0u);
  EXPECT_EQ(outOfRange, 0u);
  EXPECT_EQ(unchanged, 3996926u);
  EXPECT_EQ(unchanged + withinOne, 1u << 24);
}

// YUV's identity (its exports are the contract test's): both halves 100.
TEST(YuvIdentity, VersionsAndExtra) {
  kcx::test::ExpectIdentity("YUV", 0x00640064u, /*hasExtra=*/true);
}

}  // namespace
