// HLS.KCX and YUV.KCX against the plain, step-by-step statement of their
// rules that opens each model's header (its `formula` functions), on every
// input: all 2^24 colours one way, every admitted value the other.
//
// The modules compute the same thing with selects and merged divisions, for
// speed; the formula keeps every branch and every rounding of the rules as
// written. Run on both the native and the 32-bit Windows builds, exact
// agreement here means the two builds agree bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "hls/hls.h"
#include "notation/packed_colour.h"
#include "test_support.h"
#include "yuv/yuv.h"

namespace {

using kcx::test::LoadModule;

using kcx::hls::Hls;
using HlsRgb = kcx::hls::formula::Rgb;
using kcx::yuv::Yuv;
using YuvRgb = kcx::yuv::formula::Rgb;

// Runs whole input spaces through a loaded module and through the formula functions, and requires
// both to give equal numbers. Each test loads its own module; the HLS tests also have to pick a
// scale, by writing a settings file into a scratch folder and passing its path to pluginInitialize
// before the first conversion. Mismatches are counted as the loops go, so that a module that is
// wrong everywhere reports a handful of colours or triples and not millions.
void SetHlsScale(kcx::host::PluginModule& module, bool percent, const std::string& ini) {
  {
    // The inner braces close the stream, which puts the text on disk before the module is given
    // the path. Truncating drops the scale written by an earlier call.
    std::ofstream out(ini, std::ios::binary | std::ios::trunc);
    out << "[Plug-in]\nHlsRange0to100=" << (percent ? 1 : 0) << "\n";
  }
  const PluginHostInfo host{nullptr, 0, 0, ini.c_str()};
  ASSERT_EQ(module.pluginInitialize(&host), 1);
}

// One module serves both scales: it is initialized again with the rewritten file between the two
// passes, so this also needs a second pluginInitialize to replace the first choice.
TEST(ReferenceSweep, HlsRgbToXOnEveryColourAndBothScales) {
  std::unique_ptr<kcx::host::PluginModule> module = LoadModule("HLS");
  ASSERT_NE(module, nullptr);
  const kcx::test::ScratchFolder folder("reference_sweep");
  ASSERT_FALSE(folder.path().empty()) << "no temporary folder";
  const std::string ini = (folder.path() / "kcxhost.ini").string();
  for (const bool percent : {false, true}) {
    SetHlsScale(*module, percent, ini);
    // Counted anew for each scale, so five mismatches on 0..255 do not keep the 0..100 pass from
    // running.
    int failures = 0;
    for (uint32_t rgb = 0; rgb < (1u << 24) && failures < 5; ++rgb) {
      const RGBColor color = kcx::host::FromBBGGRR(rgb);
      XValue value{};
      module->rgbToX(&color, &value);
      const Hls got{value.component1, value.component2, value.component3};
      const Hls want = kcx::hls::formula::RgbToHls(static_cast<int32_t>(color.red),
                                                   static_cast<int32_t>(color.green),
                                                   static_cast<int32_t>(color.blue), percent);
      if (!(got == want)) {
        ++failures;
        ADD_FAILURE() << "scale " << (percent ? 100 : 255) << " colour " << color << ": got ("
                      << got.hue << ", " << got.lightness << ", " << got.saturation
                      << "), rule gives (" << want.hue << ", " << want.lightness << ", "
                      << want.saturation << ")";
      }
    }
  }
}

// The first pass covers 360 * 256 * 256 = 23,592,960 triples, the percent pass 360 * 101 * 101 =
// 3,672,360.
TEST(ReferenceSweep, HlsXtoRgbOnEveryAdmittedTriple) {
  std::unique_ptr<kcx::host::PluginModule> module = LoadModule("HLS");
  ASSERT_NE(module, nullptr);
  const kcx::test::ScratchFolder folder("reference_sweep");
  ASSERT_FALSE(folder.path().empty()) << "no temporary folder";
  const std::string ini = (folder.path() / "kcxhost.ini").string();
  SetHlsScale(*module, false, ini);
  int failures = 0;
  // The count is looked at only between hues, so a hue once begun runs through all its 65,536
  // pairs.
  for (int32_t h = 0; h < 360 && failures < 5; ++h) {
    for (int32_t l = 0; l < 256; ++l) {
      for (int32_t s = 0; s < 256; ++s) {
        const XValue value{ThreeNumbers, h, l, s, nullptr};
        RGBColor color{};
        const int32_t result = module->xToRgb(&value, &color);
        const HlsRgb want = kcx::hls::formula::HlsToRgb(h, l, s, false);
        const HlsRgb got{static_cast<int32_t>(color.red), static_cast<int32_t>(color.green),
                         static_cast<int32_t>(color.blue)};
        if (result != 1 || !(got == want)) {
          // Counting goes on past five but reporting stops there, because the two inner loops do
          // not end on a failure.
          if (++failures <= 5) {
            ADD_FAILURE() << "(" << h << ", " << l << ", " << s << "): result " << result
                          << ", got " << color << ", rule gives (" << want.red << ", " << want.green
                          << ", " << want.blue << ")";
          }
        }
      }
    }
  }
  // On the 0..100 scale every admitted pair rescales to one of the above.
  SetHlsScale(*module, true, ini);
  // The count is carried over from the first pass: with five or more mismatches there, this pass
  // is skipped.
  for (int32_t h = 0; h < 360 && failures < 5; ++h) {
    for (int32_t l = 0; l <= 100; ++l) {
      for (int32_t s = 0; s <= 100; ++s) {
        const XValue value{ThreeNumbers, h, l, s, nullptr};
        RGBColor color{};
        const int32_t result = module->xToRgb(&value, &color);
        const HlsRgb want = kcx::hls::formula::HlsToRgb(h, l, s, true);
        const HlsRgb got{static_cast<int32_t>(color.red), static_cast<int32_t>(color.green),
                         static_cast<int32_t>(color.blue)};
        // The increment stands after the &&, so a triple that agrees never raises the count.
        if ((result != 1 || !(got == want)) && ++failures <= 5) {
          ADD_FAILURE() << "percent (" << h << ", " << l << ", " << s << "): result " << result
                        << ", got " << color;
        }
      }
    }
  }
}

// --- YUV, rule by rule -----------------------------------------------------

TEST(ReferenceSweep, YuvRgbToXOnEveryColour) {
  std::unique_ptr<kcx::host::PluginModule> module = LoadModule("YUV");
  ASSERT_NE(module, nullptr);
  int failures = 0;
  for (uint32_t rgb = 0; rgb < (1u << 24) && failures < 5; ++rgb) {
    // Split by hand and not taken from `color`, so a channel order in FromBBGGRR that differs from
    // this one shows up as a mismatch. For 0x030201 this gives r = 1, g = 2, b = 3; blue needs no
    // mask because rgb stays below 2^24.
    const int32_t r = static_cast<int32_t>(rgb & 0xFF);
    const int32_t g = static_cast<int32_t>((rgb >> 8) & 0xFF);
    const int32_t b = static_cast<int32_t>(rgb >> 16);
    const RGBColor color = kcx::host::FromBBGGRR(rgb);
    XValue value{};
    module->rgbToX(&color, &value);
    const Yuv want = kcx::yuv::formula::RgbToYuv(r, g, b);
    const Yuv got{value.component1, value.component2, value.component3};
    if (!(got == want)) {
      ++failures;
      ADD_FAILURE() << "colour " << color << ": got (" << got.y << ", " << got.u << ", " << got.v
                    << "), rule gives (" << want.y << ", " << want.u << ", " << want.v << ")";
    }
  }
}

TEST(ReferenceSweep, YuvXtoRgbOnEveryAdmittedTriple) {
  std::unique_ptr<kcx::host::PluginModule> module = LoadModule("YUV");
  ASSERT_NE(module, nullptr);
  int failures = 0;
  // U and V include both -128 and 128, 257 values each, which makes 256 * 257 * 257 = 16,908,544
  // triples. As in the HLS sweep, the failure count is checked only between values of the
  // outermost loop.
  for (int32_t y = 0; y <= 255 && failures < 5; ++y) {
    for (int32_t u = -128; u <= 128; ++u) {
      for (int32_t v = -128; v <= 128; ++v) {
        const XValue value{ThreeNumbers, y, u, v, nullptr};
        RGBColor color{};
        const int32_t result = module->xToRgb(&value, &color);
        const YuvRgb want = kcx::yuv::formula::YuvToRgb(y, u, v);
        const YuvRgb got{static_cast<int32_t>(color.red), static_cast<int32_t>(color.green),
                         static_cast<int32_t>(color.blue)};
        if ((result != 1 || !(got == want)) && ++failures <= 5) {
          ADD_FAILURE() << "(" << y << ", " << u << ", " << v << "): result " << result << ", got "
                        << color << ", rule gives (" << want.red << ", " << want.green << ", "
                        << want.blue << ")";
        }
      }
    }
  }
}

}  // namespace
