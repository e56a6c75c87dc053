// How each model's round trip ends over every one of the 2^24 colours: the
// loaded module's RGBtoX, then its XtoRGB of that value. The README's table
// of round trips states the figures users read; this test computes them and
// compares them with that table, row by row, so the document cannot drift
// from the modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using kcx::test::LoadModule;

// What came back of the round trip of every colour.
struct Figures {
  uint32_t exact = 0;    // the same colour
  uint32_t refused = 0;  // XtoRGB returned 0
  uint32_t largest = 0;  // the largest difference in one channel among the others
};

Figures Sweep(kcx::host::PluginModule& module) {
  Figures figures;
  for (uint32_t packed = 0; packed < (1u << 24); ++packed) {
    const RGBColor colour{packed & 0xFF, (packed >> 8) & 0xFF, packed >> 16};
    XValue value{};
    module.rgbToX(&colour, &value);
    RGBColor back{0, 0, 0};
    if (module.xToRgb(&value, &back) != 1) {
      ++figures.refused;
      continue;
    }
    auto difference = [](uint32_t a, uint32_t b) { return a > b ? a - b : b - a; };
    const uint32_t worst =
        std::max({difference(colour.red, back.red), difference(colour.green, back.green),
                  difference(colour.blue, back.blue)});
    if (worst == 0) ++figures.exact;
    figures.largest = std::max(figures.largest, worst);
  }
  return figures;
}

// The README's row for `model` on `scale`: "| `HLS` | 0–255 | 16,777,216 |
// 0 | 0 |", exact, refused and largest difference, commas and blanks aside.
bool DocumentedFigures(const std::string& model, const std::string& scale, Figures& figures) {
  std::ifstream in(std::string(KCX_SOURCE_DIR) + "/README.md", std::ios::binary);
  const std::string lead = "| `" + model + "` ";
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(lead, 0) != 0) continue;
    std::vector<std::string> cells;
    std::stringstream row(line.substr(1));
    std::string cell;
    while (std::getline(row, cell, '|')) {
      cell.erase(std::remove(cell.begin(), cell.end(), ' '), cell.end());
      cells.push_back(cell);
    }
    if (cells.size() < 5 || cells[1] != scale) continue;
    auto number = [](std::string text) {
      text.erase(std::remove(text.begin(), text.end(), ','), text.end());
      return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
    };
    figures = {number(cells[2]), number(cells[3]), number(cells[4])};
    return true;
  }
  return false;
}

struct RoundTripCase {
  const char* model;
  const char* scale;  // as the README's table writes it
  bool percent;       // HLS on its 0-100 scale
};

const RoundTripCase kRoundTrips[] = {
    // model   scale                   percent
    {"HLS", "0\u2013255", false}, {"HLS", "0\u2013100", true}, {"CMYK", "\u2013", false},
    {"YUV", "\u2013", false},     {"DWORD", "\u2013", false},  {"CMY", "\u2013", false},
};

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, OverEveryColourIsWhatTheReadmeStates) {
  const RoundTripCase& c = GetParam();
  const std::unique_ptr<kcx::host::PluginModule> module = LoadModule(c.model);
  ASSERT_NE(module, nullptr);
  kcx::test::ScratchFolder scratch("kcx-round-trip");
  if (c.percent) {
    ASSERT_FALSE(scratch.path().empty());
    const std::string ini = (scratch.path() / "kcxhost.ini").string();
    std::ofstream(ini, std::ios::binary) << "[Plug-in]\r\nHlsRange0to100=1\r\n";
    const PluginHostInfo host{nullptr, 0, 0, ini.c_str()};
    ASSERT_EQ(module->pluginInitialize(&host), 1);
  }
  const Figures computed = Sweep(*module);
  Figures documented;
  ASSERT_TRUE(DocumentedFigures(c.model, c.scale, documented))
      << "README.md has no round-trip row for " << c.model << " " << c.scale
      << "; computed: " << computed.exact << " exact, " << computed.refused
      << " refused, largest difference " << computed.largest;
  EXPECT_EQ(computed.exact, documented.exact) << c.model << " " << c.scale;
  EXPECT_EQ(computed.refused, documented.refused) << c.model << " " << c.scale;
  EXPECT_EQ(computed.largest, documented.largest) << c.model << " " << c.scale;
}

INSTANTIATE_TEST_SUITE_P(Models, RoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const testing::TestParamInfo<RoundTripCase>& info) {
                           return std::string(info.param.model) +
                                  (info.param.percent ? "Percent" : "");
                         });

}  // namespace
