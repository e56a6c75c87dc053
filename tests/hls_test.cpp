// HLS.KCX through its exports: both conversions on both scales, the fields
// the module must leave alone, and the whole gamut.
#include "hls/hls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "common/module_fixture.h"
#include "notation/packed_colour.h"
#include "test_support.h"

namespace {

// --- The pure functions at their rounding edges, checked as this file
// compiles: a fault in one of them shows here before any sweep runs.

struct PureRgbToHls {
  uint32_t r, g, b;
  bool percent;
  int32_t h, l, s;
};

constexpr PureRgbToHls kRgbToHlsEdges[] = {
    // hue tenths -600 (a whole -60 degrees) give -59: 360 - 59
    {255, 0, 255, false, 301, 127, 255},
    // hue tenths -5 and -14 give 0, -15 and -24 give -1, -25 gives -2
    {101, 0, 1, false, 0, 50, 255},
    {41, 0, 1, false, 0, 20, 255},
    {38, 0, 1, false, 359, 19, 255},
    {25, 0, 1, false, 359, 12, 255},
    {24, 0, 1, false, 358, 12, 255},
    // hue tenths 4 give 0 and 7 give 1
    {255, 2, 0, false, 0, 127, 255},
    {255, 3, 0, false, 1, 127, 255},
    // saturation tenths ending in 4 and 5, on either side of L = 128
    {3, 84, 84, false, 180, 43, 237},
    {3, 49, 49, false, 180, 26, 226},
    {21, 238, 238, false, 180, 129, 220},
    {21, 252, 252, false, 180, 136, 249},
    // lightness truncates: 127.5 gives 127; a step of one channel is S 255 or 1
    {128, 127, 127, false, 0, 127, 1},
    {1, 0, 0, false, 0, 0, 255},
    // the percent scale rounds lightness and saturation a second time
    {21, 252, 252, true, 180, 53, 98},
    {3, 84, 84, true, 180, 17, 93},
    {128, 127, 127, true, 0, 50, 0},
};

constexpr bool RgbToHlsEdgesHold() {
  for (const PureRgbToHls& c : kRgbToHlsEdges) {
    const kcx::hls::Hls got = kcx::hls::RgbToHls(c.r, c.g, c.b, c.percent);
    if (got.hue != c.h || got.lightness != c.l || got.saturation != c.s) return false;
  }
  return true;
}
static_assert(RgbToHlsEdgesHold());

// 0..255 to 0..100: tenths 15 give 2, 35 give 4, 54 give 5, and 255 gives 100.
static_assert(kcx::hls::FullToPercent(4) == 2 && kcx::hls::FullToPercent(9) == 4 &&
              kcx::hls::FullToPercent(14) == 5 && kcx::hls::FullToPercent(255) == 100 &&
              kcx::hls::FullToPercent(0) == 0);

struct PureHlsToRgb {
  int32_t h, l, s;
  uint32_t r, g, b;
};

// The ramp's corners (hue 0, 60, 180, 240, 359) and the two forms of m2 on
// either side of L = 128.
constexpr PureHlsToRgb kHlsToRgbEdges[] = {
    {0, 127, 255, 254, 0, 0},   {60, 127, 255, 254, 254, 0},  {180, 127, 255, 0, 254, 254},
    {240, 127, 255, 0, 0, 254}, {359, 127, 255, 254, 0, 4},   {0, 128, 255, 255, 1, 1},
    {359, 128, 255, 255, 1, 5}, {180, 128, 255, 1, 255, 255}, {0, 127, 1, 127, 127, 127},
    {0, 128, 1, 128, 128, 128},
};

constexpr bool HlsToRgbEdgesHold() {
  for (const PureHlsToRgb& c : kHlsToRgbEdges) {
    RGBColor got{};
    if (!kcx::hls::HlsToRgb({c.h, c.l, c.s}, false, got)) return false;
    if (got.red != c.r || got.green != c.g || got.blue != c.b) return false;
  }
  return true;
}
static_assert(HlsToRgbEdgesHold());

// The reciprocal table stands for a division by 10 d for every d in 1..255
// and every numerator up to the largest that RgbToHls forms (the header
// proves the bound; this tries every value).
TEST(HlsReciprocals, DivideExactlyOverTheirWholeDomain) {
  int failures = 0;
  for (int32_t d = 1; d <= kcx::hls::kFullScale; ++d) {
    const auto divisor = static_cast<uint32_t>(10 * d);
    for (uint32_t n = 0; n <= kcx::hls::kLargestQuotientNumerator; ++n) {
      if (kcx::hls::DivideByTenTimes(n, d) != n / divisor && ++failures <= 5) {
        ADD_FAILURE() << n << " / " << divisor << ": got " << kcx::hls::DivideByTenTimes(n, d);
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// The multiplies that stand for the divisions by 60 and by 255, tried for
// every number each divides; the rounded term of m2 against its two roundings
// for every S and L.
TEST(HlsReciprocals, ProductsDivideExactlyUpToTheirLargest) {
  int failures = 0;
  for (const kcx::hls::ProductQuotient& q : {kcx::hls::kRampQuotient, kcx::hls::kSharedQuotient}) {
    for (uint32_t n = 0; n <= q.largest; ++n) {
      if (kcx::hls::Quotient(n, q) != n / q.divisor && ++failures <= 5) {
        ADD_FAILURE() << n << " / " << q.divisor << ": got " << kcx::hls::Quotient(n, q);
      }
    }
  }
  for (int32_t s = 0; s <= kcx::hls::kFullScale; ++s) {
    for (int32_t l = 0; l <= kcx::hls::kFullScale; ++l) {
      if (kcx::hls::SharedTerm(s, l) != TenthsRound(s * l * 10 / kcx::hls::kFullScale) &&
          ++failures <= 5) {
        ADD_FAILURE() << "S " << s << ", L " << l << ": got " << kcx::hls::SharedTerm(s, l);
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// One division stands for the hue's two roundings, TenthsRound(t / delta)
// with t = difference * 600, for every difference -delta..delta of every delta.
TEST(HlsReciprocals, OneDivisionRoundsEveryHueStep) {
  int failures = 0;
  for (int32_t delta = 1; delta <= kcx::hls::kFullScale; ++delta) {
    for (int32_t difference = -delta; difference <= delta; ++difference) {
      const int32_t tenths = difference * kcx::hls::kHueStepTenths;
      const int32_t got = kcx::hls::SignedTenthsRoundByChannel(tenths, delta);
      if (got != TenthsRound(tenths / delta) && ++failures <= 5) {
        ADD_FAILURE() << tenths << " tenths over " << delta << ": got " << got;
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// The merged division stands for TenthsRound(t / d) at the edges of a rounding.
static_assert(kcx::hls::TenthsRoundQuotient(2255 * 52, 52) == 226 &&
              kcx::hls::TenthsRoundQuotient(2254 * 52 + 51, 52) == 225 &&
              kcx::hls::TenthsRoundQuotient(255 * 2550, 1) == 65025);

using kcx::test::LoadModule;

constexpr const char* kPoison = "host's text";

// Loads HLS.KCX and sets its scale through PluginInitialize, as a host does:
// from a settings file that holds the given line under [Plug-in], or from no
// file at all.
class HlsModule : public kcx::test::ModuleFixture<"HLS"> {
 protected:
  void UseScale(bool percent) {
    // A folder per call: ctest runs tests in parallel processes.
    const kcx::test::ScratchFolder folder("hls_test");
    ASSERT_FALSE(folder.path().empty()) << "no temporary folder";
    const std::filesystem::path ini = folder.path() / "kcxhost.ini";
    {
      std::ofstream out(ini, std::ios::binary | std::ios::trunc);
      out << "[Plug-in]\nHlsRange0to100=" << (percent ? 1 : 0) << "\n";
    }
    const std::string path = ini.string();
    PluginHostInfo host{nullptr, 0, 0, path.c_str()};
    ASSERT_EQ(module_->pluginInitialize(&host), 1);
  }

  XValue ToHls(uint32_t r, uint32_t g, uint32_t b) {
    const RGBColor color{r, g, b};
    XValue value{static_cast<XValueKind>(0), -7, -7, -7, kPoison};
    EXPECT_EQ(module_->rgbToX(&color, &value), 1);
    EXPECT_EQ(value.kind, ThreeNumbers);
    EXPECT_EQ(value.text, kPoison) << "RGBtoX must not touch text";
    return value;
  }
};

struct RgbToHlsCase {
  // scale (255 or 100)   colour   expected (hue, lightness, saturation)
  int scale;
  uint32_t r, g, b;
  int32_t h, l, s;
};

void PrintTo(const RgbToHlsCase& c, std::ostream* out) {
  *out << "scale " << c.scale << " (" << c.r << "," << c.g << "," << c.b << ")->(" << c.h << ","
       << c.l << "," << c.s << ")";
}

class HlsRgbToX : public HlsModule, public ::testing::WithParamInterface<RgbToHlsCase> {};

constexpr RgbToHlsCase kRgbToHlsCases[] = {
    {255, 255, 0, 0, 0, 127, 255},        // lightness 255 / 2 truncated
    {255, 0, 255, 0, 120, 127, 255},      // green branch
    {255, 0, 0, 255, 240, 127, 255},      // blue branch
    {255, 255, 255, 0, 60, 127, 255},     // red and green tie: red branch
    {255, 0, 255, 255, 180, 127, 255},    // green and blue tie: green branch
    {255, 255, 0, 255, 301, 127, 255},    // red and blue tie: red branch, -59 + 360
    {255, 200, 100, 200, 301, 150, 121},  // the same tie, denominator 510 - max - min
    {255, 128, 128, 128, 0, 128, 0},      // grey
    {255, 255, 255, 255, 0, 255, 0},      // white
    {255, 0, 0, 0, 0, 0, 0},              // black
    {255, 10, 20, 30, 211, 20, 128},      // -300 tenths round to -29: 240 - 29
    {255, 255, 128, 0, 30, 127, 255},
    {255, 100, 200, 250, 201, 175, 239},  // denominator 510 - 350
    {255, 1, 0, 2, 270, 1, 255},
    // Channels above 255 count as 255.
    {255, 256, 0, 0, 0, 127, 255},
    {255, 0xFFFFFFFF, 0, 0, 0, 127, 255},
    {255, 1000, 300, 0, 60, 127, 255},
    {255, 300, 300, 300, 0, 255, 0},
    // On the 0..100 scale L and S are rescaled; the hue never is.
    {100, 255, 0, 0, 0, 50, 100},
    {100, 255, 255, 255, 0, 100, 0},
    {100, 128, 128, 128, 0, 50, 0},
    {100, 10, 20, 30, 211, 8, 50},
    {100, 100, 200, 250, 201, 69, 94},
    {100, 200, 100, 200, 301, 59, 47},  // saturation rounded twice: 121 -> 47
    {100, 1, 0, 0, 0, 0, 100},
};

TEST_P(HlsRgbToX, OnItsScale) {
  const RgbToHlsCase& c = GetParam();
  UseScale(c.scale == 100);
  const XValue v = ToHls(c.r, c.g, c.b);
  EXPECT_EQ(v.component1, c.h);
  EXPECT_EQ(v.component2, c.l);
  EXPECT_EQ(v.component3, c.s);
}

INSTANTIATE_TEST_SUITE_P(Table, HlsRgbToX, ::testing::ValuesIn(kRgbToHlsCases));

struct XtoRgbCase {
  // scale (255 or 100)   hue, lightness, saturation   result   colour written (when result is 1)
  int scale;
  int32_t h, l, s;
  int32_t result;
  uint32_t r, g, b;
};

void PrintTo(const XtoRgbCase& c, std::ostream* out) {
  *out << "scale " << c.scale << " (" << c.h << "," << c.l << "," << c.s << ")->" << c.result;
}

class HlsXtoRGB : public HlsModule, public ::testing::WithParamInterface<XtoRgbCase> {};

constexpr XtoRgbCase kXtoRgbCases[] = {
    {255, 0, 127, 255, 1, 254, 0, 0},
    {255, 0, 128, 255, 1, 255, 1, 1},
    {255, 211, 20, 128, 1, 10, 20, 30},
    {255, 30, 127, 255, 1, 254, 127, 0},
    {255, 201, 175, 239, 1, 100, 198, 250},
    {255, 300, 127, 255, 1, 254, 0, 254},
    {255, 301, 127, 255, 1, 254, 0, 250},
    {255, 1, 127, 255, 1, 254, 4, 0},
    {255, 359, 128, 255, 1, 255, 1, 5},
    {255, 123, 77, 0, 1, 77, 77, 77},  // saturation 0 is grey whatever the hue
    {255, 0, 255, 255, 1, 255, 255, 255},
    {255, 0, 0, 255, 1, 0, 0, 0},
    {255, 360, 128, 255, 0, 0, 0, 0},
    {255, -1, 128, 255, 0, 0, 0, 0},
    {255, 400, 77, 0, 0, 0, 0, 0},  // the hue is tested even when saturation is 0
    {255, 0, 256, 0, 0, 0, 0, 0},
    {255, 0, -1, 0, 0, 0, 0, 0},
    {255, 0, 0, 256, 0, 0, 0, 0},
    {255, INT32_MIN, 0, 0, 0, 0, 0, 0},
    {255, 0, INT32_MAX, 0, 0, 0, 0, 0},
    // On the 0..100 scale L and S are rescaled first; the hue never is.
    {100, 0, 100, 0, 1, 255, 255, 255},  // 100 rescales to 255
    {100, 0, 101, 0, 0, 0, 0, 0},        // 101 rescales to 258
    {100, 0, -1, 0, 0, 0, 0, 0},         // -1 rescales to -2
    {100, 0, 0, 101, 0, 0, 0, 0},
    {100, 0, 50, 100, 1, 255, 1, 1},
    {100, 211, 8, 50, 1, 10, 20, 30},
    {100, 0, 50, 50, 1, 192, 64, 64},
    {100, 0, 1, 1, 1, 3, 3, 3},
    {100, 0, 99, 99, 1, 255, 249, 249},
    {100, 360, 50, 50, 0, 0, 0, 0},  // the hue keeps 0..359 on this scale
    // Too large to rescale in 32 bits: refused, never wrapped into range.
    {100, 0, 842150, 0, 0, 0, 0, 0},
    {100, 0, 842151, 0, 0, 0, 0, 0},
    {100, 0, 0, 1684300, 0, 0, 0, 0},  // * 2550 wraps to a small positive number
    {100, 0, INT32_MAX, 0, 0, 0, 0, 0},
    {100, 0, 0, INT32_MIN, 0, 0, 0, 0},
    {100, 0, -842151, 50, 0, 0, 0, 0},
};

TEST_P(HlsXtoRGB, OnItsScale) {
  const XtoRgbCase& c = GetParam();
  UseScale(c.scale == 100);
  const RGBColor before{1111, 2222, 3333};
  // kind is never read: the same result whatever it holds.
  for (int32_t kind : {0, 1, 2, 4, -1}) {
    const XValue value{static_cast<XValueKind>(kind), c.h, c.l, c.s, nullptr};
    RGBColor color = before;
    ASSERT_EQ(module_->xToRgb(&value, &color), c.result) << "kind " << kind;
    const RGBColor expected = c.result == 1 ? RGBColor{c.r, c.g, c.b} : before;
    EXPECT_EQ(color, expected) << "kind " << kind;
  }
}
INSTANTIATE_TEST_SUITE_P(Table, HlsXtoRGB, ::testing::ValuesIn(kXtoRgbCases));

struct RoundTripCase {
  bool percent;
  uint32_t r, g, b;
  uint32_t backR, backG, backB;
};

TEST_F(HlsModule, RoundTripsAreCloseButNotExact) {
  constexpr RoundTripCase kCases[] = {
      // scale  colour          comes back as
      {false, 10, 20, 30, 10, 20, 30},       {true, 10, 20, 30, 10, 20, 30},
      {false, 255, 0, 0, 254, 0, 0},         {false, 255, 0, 255, 254, 0, 250},
      {false, 100, 200, 250, 100, 198, 250}, {true, 255, 0, 0, 255, 1, 1},
      {true, 255, 0, 255, 255, 1, 251},      {true, 100, 200, 250, 102, 198, 250},
  };
  for (const RoundTripCase& c : kCases) {
    UseScale(c.percent);
    const XValue value = ToHls(c.r, c.g, c.b);
    RGBColor back{0, 0, 0};
    ASSERT_EQ(module_->xToRgb(&value, &back), 1);
    EXPECT_EQ(back, (RGBColor{c.backR, c.backG, c.backB}))
        << "scale " << (c.percent ? 100 : 255) << " colour " << RGBColor{c.r, c.g, c.b};
  }
}

// Every colour on both scales: result 1, components in range, and the value
// converts back.
TEST_F(HlsModule, WholeGamutStaysInRangeAndConvertsBack) {
  for (bool percent : {false, true}) {
    UseScale(percent);
    const int32_t top = percent ? 100 : 255;
    uint64_t failures = 0;
    for (uint32_t rgb = 0; rgb < (1u << 24); ++rgb) {
      const RGBColor color = kcx::host::FromBBGGRR(rgb);
      XValue value{ThreeNumbers, 0, 0, 0, nullptr};
      RGBColor back{0, 0, 0};
      const bool ok = module_->rgbToX(&color, &value) == 1 && value.component1 >= 0 &&
                      value.component1 <= 359 && value.component2 >= 0 && value.component2 <= top &&
                      value.component3 >= 0 && value.component3 <= top &&
                      module_->xToRgb(&value, &back) == 1;
      if (!ok && ++failures <= 5) {
        ADD_FAILURE() << "scale " << top << " colour " << color << " gave (" << value.component1
                      << ", " << value.component2 << ", " << value.component3 << ")";
      }
    }
    EXPECT_EQ(failures, 0u) << "scale " << top;
  }
}

// Every triple the 0..255 scale admits builds channels in 0..255, and a grey
// when saturation is 0.
TEST_F(HlsModule, EveryAdmittedTripleGivesChannelsInRange) {
  UseScale(false);
  uint64_t failures = 0;
  for (int32_t h = 0; h < 360; ++h) {
    for (int32_t l = 0; l < 256; ++l) {
      for (int32_t s = 0; s < 256; ++s) {
        const XValue value{ThreeNumbers, h, l, s, nullptr};
        RGBColor color{999, 999, 999};
        const bool ok = module_->xToRgb(&value, &color) == 1 && color.red <= 255 &&
                        color.green <= 255 && color.blue <= 255 &&
                        (s != 0 || (color.red == static_cast<uint32_t>(l) &&
                                    color.green == color.red && color.blue == color.red));
        if (!ok && ++failures <= 5) {
          ADD_FAILURE() << "(" << h << ", " << l << ", " << s << ") gave " << color;
        }
      }
    }
  }
  EXPECT_EQ(failures, 0u);
}

// HLS's identity (its exports, the settings pair beside the three conversions,
// are the contract test's, from HLS.def).
TEST(HlsIdentity, VersionsAndExtra) {
  kcx::test::ExpectIdentity("HLS", 0x00650064u, /*hasExtra=*/false);
}

}  // namespace
