// HLS.KCX and YUV.KCX against a plain, step-by-step statement of their rules,
// on every input: all 2^24 colours one way, every admitted value the other.
//
// The modules compute the same thing with selects and merged divisions, for
// speed; the reference below keeps every branch and every rounding of the
// rules as written. Run on both the native and the 32-bit Windows builds,
// exact agreement here means the two builds agree bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "packed_colour.h"
#include "test_support.h"

namespace {

using kcx::test::LoadModule;

int32_t Round(int32_t tenths) {
  return (tenths + 5) / 10;
}

// --- HLS, rule by rule -----------------------------------------------------

struct Triple {
  int32_t a, b, c;
  bool operator==(const Triple&) const = default;
};

Triple ReferenceRgbToHls(int32_t r, int32_t g, int32_t b, bool percent) {
  const int32_t max = std::max({r, g, b});
  const int32_t min = std::min({r, g, b});
  const int32_t l = (max + min) / 2;
  int32_t h = 0;
  int32_t s = 0;
  if (max != min) {
    const int32_t delta = max - min;
    int32_t denominator;
    if (l < 128) {
      denominator = max + min;
    } else {
      denominator = 510 - max - min;
    }
    s = Round(delta * 2550 / denominator);
    if (r == max) {
      h = Round((g - b) * 600 / delta);
    } else if (g == max) {
      h = Round((b - r) * 600 / delta) + 120;
    } else {
      h = Round((r - g) * 600 / delta) + 240;
    }
    if (h < 0) {
      h += 360;
    } else if (h >= 360) {
      h -= 360;
    }
  }
  if (percent) return {h, Round(l * 1000 / 255), Round(s * 1000 / 255)};
  return {h, l, s};
}

int32_t ReferenceHueValue(int32_t m1, int32_t m2, int32_t h) {
  if (h >= 360) h -= 360;
  if (h < 0) h += 360;
  if (h < 60) return m1 + Round((m2 - m1) * h * 10 / 60);
  if (h < 180) return m2;
  if (h < 240) return m1 + Round((m2 - m1) * (240 - h) * 10 / 60);
  return m1;
}

// h, l and s already admitted, on the 0..255 scale.
Triple ReferenceHlsToRgb(int32_t h, int32_t l, int32_t s) {
  if (s == 0) return {l, l, l};
  int32_t m2;
  if (l < 128) {
    m2 = Round((s + 255) * l * 10 / 255);
  } else {
    m2 = s + l - Round(s * l * 10 / 255);
  }
  const int32_t m1 = 2 * l - m2;
  return {ReferenceHueValue(m1, m2, h + 120), ReferenceHueValue(m1, m2, h),
          ReferenceHueValue(m1, m2, h - 120)};
}

void SetHlsScale(kcx::host::PluginModule& module, bool percent, const std::string& ini) {
  {
    std::ofstream out(ini, std::ios::binary | std::ios::trunc);
    out << "[Plug-in]\nHlsRange0to100=" << (percent ? 1 : 0) << "\n";
  }
  const PluginHostInfo host{nullptr, 0, 0, ini.c_str()};
  ASSERT_EQ(module.pluginInitialize(&host), 1);
}

TEST(ReferenceSweep, HlsRgbToXOnEveryColourAndBothScales) {
  std::unique_ptr<kcx::host::PluginModule> module = LoadModule("HLS");
  ASSERT_NE(module, nullptr);
  const kcx::test::ScratchFolder folder("reference_sweep");
  ASSERT_FALSE(folder.path().empty()) << "no temporary folder";
  const std::string ini = (folder.path() / "kcxhost.ini").string();
  for (const bool percent : {false, true}) {
    SetHlsScale(*module, percent, ini);
    int failures = 0;
    for (uint32_t rgb = 0; rgb < (1u << 24) && failures < 5; ++rgb) {
      const RGBColor color = kcx::host::FromBBGGRR(rgb);
      XValue value{};
      module->rgbToX(&color, &value);
      const Triple got{value.component1, value.component2, value.component3};
      const Triple want =
          ReferenceRgbToHls(static_cast<int32_t>(color.red), static_cast<int32_t>(color.green),
                            static_cast<int32_t>(color.blue), percent);
      if (!(got == want)) {
        ++failures;
        ADD_FAILURE() << "scale " << (percent ? 100 : 255) << " colour " << color << ": got ("
                      << got.a << ", " << got.b << ", " << got.c << "), rule gives (" << want.a
                      << ", " << want.b << ", " << want.c << ")";
      }
    }
  }
}

TEST(ReferenceSweep, HlsXtoRgbOnEveryAdmittedTriple) {
  std::unique_ptr<kcx::host::PluginModule> module = LoadModule("HLS");
  ASSERT_NE(module, nullptr);
  const kcx::test::ScratchFolder folder("reference_sweep");
  ASSERT_FALSE(folder.path().empty()) << "no temporary folder";
  const std::string ini = (folder.path() / "kcxhost.ini").string();
  SetHlsScale(*module, false, ini);
  int failures = 0;
  for (int32_t h = 0; h < 360 && failures < 5; ++h) {
    for (int32_t l = 0; l < 256; ++l) {
      for (int32_t s = 0; s < 256; ++s) {
        const XValue value{ThreeNumbers, h, l, s, nullptr};
        RGBColor color{};
        const int32_t result = module->xToRgb(&value, &color);
        const Triple want = ReferenceHlsToRgb(h, l, s);
        const Triple got{static_cast<int32_t>(color.red), static_cast<int32_t>(color.green),
                         static_cast<int32_t>(color.blue)};
        if (result != 1 || !(got == want)) {
          if (++failures <= 5) {
            ADD_FAILURE() << "(" << h << ", " << l << ", " << s << "): result " << result
                          << ", got " << color << ", rule gives (" << want.a << ", " << want.b
                          << ", " << want.c << ")";
          }
        }
      }
    }
  }
  // On the 0..100 scale every admitted pair rescales to one of the above.
  SetHlsScale(*module, true, ini);
  for (int32_t h = 0; h < 360 && failures < 5; ++h) {
    for (int32_t l = 0; l <= 100; ++l) {
      for (int32_t s = 0; s <= 100; ++s) {
        const XValue value{ThreeNumbers, h, l, s, nullptr};
        RGBColor color{};
        const int32_t result = module->xToRgb(&value, &color);
        const Triple want = ReferenceHlsToRgb(h, Round(l * 2550 / 100), Round(s * 2550 / 100));
        const Triple got{static_cast<int32_t>(color.red), static_cast<int32_t>(color.green),
                         static_cast<int32_t>(color.blue)};
        if ((result != 1 || !(got == want)) && ++failures <= 5) {
          ADD_FAILURE() << "percent (" << h << ", " << l << ", " << s << "): result " << result
                        << ", got " << color;
        }
      }
    }
  }
}

// --- YUV, rule by rule -----------------------------------------------------

// U and V round half away from zero, unlike TenthsRound.
int32_t RoundAway(int32_t tenths) {
  if (tenths > 0) return (tenths + 5) / 10;
  if (tenths < 0) return (tenths - 5) / 10;
  return 0;
}

int32_t Clamp(int32_t v) {
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

TEST(ReferenceSweep, YuvRgbToXOnEveryColour) {
  std::unique_ptr<kcx::host::PluginModule> module = LoadModule("YUV");
  ASSERT_NE(module, nullptr);
  int failures = 0;
  for (uint32_t rgb = 0; rgb < (1u << 24) && failures < 5; ++rgb) {
    const int32_t r = static_cast<int32_t>(rgb & 0xFF);
    const int32_t g = static_cast<int32_t>((rgb >> 8) & 0xFF);
    const int32_t b = static_cast<int32_t>(rgb >> 16);
    const RGBColor color = kcx::host::FromBBGGRR(rgb);
    XValue value{};
    module->rgbToX(&color, &value);
    const Triple want{Round((299 * r + 587 * g + 114 * b) / 100),
                      RoundAway((500 * b - 331 * g - 169 * r) / 100),
                      RoundAway((500 * r - 419 * g - 81 * b) / 100)};
    const Triple got{value.component1, value.component2, value.component3};
    if (!(got == want)) {
      ++failures;
      ADD_FAILURE() << "colour " << color << ": got (" << got.a << ", " << got.b << ", " << got.c
                    << "), rule gives (" << want.a << ", " << want.b << ", " << want.c << ")";
    }
  }
}

TEST(ReferenceSweep, YuvXtoRgbOnEveryAdmittedTriple) {
  std::unique_ptr<kcx::host::PluginModule> module = LoadModule("YUV");
  ASSERT_NE(module, nullptr);
  int failures = 0;
  for (int32_t y = 0; y <= 255 && failures < 5; ++y) {
    for (int32_t u = -128; u <= 128; ++u) {
      for (int32_t v = -128; v <= 128; ++v) {
        const XValue value{ThreeNumbers, y, u, v, nullptr};
        RGBColor color{};
        const int32_t result = module->xToRgb(&value, &color);
        const Triple want{Clamp(Round((1000 * y + 1402 * v) / 100)),
                          Clamp(Round((1000 * y - 344 * u - 714 * v) / 100)),
                          Clamp(Round((1000 * y + 1772 * u) / 100))};
        const Triple got{static_cast<int32_t>(color.red), static_cast<int32_t>(color.green),
                         static_cast<int32_t>(color.blue)};
        if ((result != 1 || !(got == want)) && ++failures <= 5) {
          ADD_FAILURE() << "(" << y << ", " << u << ", " << v << "): result " << result << ", got "
                        << color << ", rule gives (" << want.a << ", " << want.b << ", " << want.c
                        << ")";
        }
      }
    }
  }
}

}  // namespace
