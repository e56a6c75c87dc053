// CMY.KCX through its exports: the complements both ways, the wrap of
// channels above 255, the fields the module must leave alone, and the whole
// gamut.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "test_support.h"

namespace {

using kcx::test::LoadModule;

using kcx::test::kHostColor;
using kcx::test::kHostText;
using kcx::test::kKinds;
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

class CmyModule : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadModule("CMY");
    ASSERT_NE(module_, nullptr);
  }

  std::unique_ptr<kcx::PluginModule> module_;
};

struct ToCmyCase {
  // colour (red, green, blue)   (cyan, magenta, yellow)
  uint32_t r, g, b;
  int32_t c, m, y;
};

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
    for (int32_t kind : kKinds) {
      const XValue value{static_cast<XValueKind>(kind), c.c, c.m, c.y, kHostText};
      RGBColor color = kHostColor;
      EXPECT_EQ(module_->xToRgb(&value, &color), c.accepted ? 1 : 0)
          << "(" << c.c << ", " << c.m << ", " << c.y << "), kind " << kind;
      EXPECT_EQ(color, c.accepted ? c.color : kHostColor)
          << "(" << c.c << ", " << c.m << ", " << c.y << "), kind " << kind;
    }
  }
}

TEST_F(CmyModule, EveryColourRoundTripsExactly) {
  int failures = 0;
  for (uint32_t n = 0; n < (1u << 24) && failures < 10; ++n) {
    const RGBColor color{n & 0xFF, (n >> 8) & 0xFF, n >> 16};
    XValue value{};
    module_->rgbToX(&color, &value);
    RGBColor back = kHostColor;
    const int32_t result = module_->xToRgb(&value, &back);
    if (result == 1 && back == color) continue;
    ++failures;
    ADD_FAILURE() << color << " gives (" << value.component1 << ", " << value.component2 << ", "
                  << value.component3 << "), back " << result << " " << back;
  }
}

// CMY's identity and exports.
TEST(CmyIdentity, VersionsExtraAndExports) {
  kcx::test::ExpectIdentity("CMY", 0x00650064u, /*hasExtra=*/false);
  kcx::test::ExpectExports("CMY", {"PluginInfo", "RGBtoX", "XtoRGB"});
}

}  // namespace
