// Every model's conversions called from several threads at once, each thread
// on records of its own, as a host that converts a picture on every core
// calls them. The results must be those of one thread, and built with
// ThreadSanitizer (the tsan preset, scripts/test-sanitizers --tsan) any data
// race on what the modules share stops the test.
//
// A module's changing state is what its settings exports load (the HLS scale
// flag) and the text of a Text value, and what threads may do with them
// differs:
// - the conversions only read a setting, so they run side by side freely;
//   only PluginInitialize and ColorSetting write it, and here the setting is
//   loaded while no conversion runs, between two parallel rounds;
// - a Text value's text lives in the module until its next RGBtoX (CMYK
//   writes one buffer and hands out a pointer to it), so two threads would
//   each read whatever the other wrote last: the host calls RGBtoX of a text
//   model under a lock and copies the text before letting go. XtoRGB reads
//   only the caller's records and runs unlocked.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "notation/packed_colour.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using kcx::test::LoadModule;

constexpr int kThreads = 4;
// Every 61st colour of the 2^24: 275,000 colours through every module in both
// directions, quick under ThreadSanitizer, and every channel value is met.
constexpr uint32_t kColourStep = 61;
constexpr uint32_t kColours = 1u << 24;

RGBColor Colour(uint32_t packed) {
  return kcx::host::FromBBGGRR(packed);
}

// One conversion both ways, as the host sees it: the notation (the CMYK text
// copied out) and the colour XtoRGB gives for that notation.
struct Converted {
  XValue value{};
  std::string text;
  int32_t result = 0;
  RGBColor back{};

  bool operator==(const Converted& other) const {
    return value.kind == other.value.kind && value.component1 == other.value.component1 &&
           value.component2 == other.value.component2 &&
           value.component3 == other.value.component3 && text == other.text &&
           result == other.result && back == other.back;
  }
};

std::string Describe(const Converted& c) {
  std::ostringstream out;
  out << "kind " << c.value.kind << " (" << c.value.component1 << ", " << c.value.component2 << ", "
      << c.value.component3 << ") text \"" << c.text << "\" XtoRGB " << c.result << " " << c.back;
  return out.str();
}

class Threads : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const kcx::built::BuiltModel& model : kcx::test::kBuiltModels) {
      modules_.push_back(LoadModule(model.name));
      ASSERT_NE(modules_.back(), nullptr) << model.name;
      // Whether its values are texts that RGBtoX keeps in the module.
      XValue black{};
      const RGBColor colour{0, 0, 0};
      modules_.back()->rgbToX(&colour, &black);
      sharesText_.push_back(black.kind == Text);
    }
    folder_ = scratch_.path();
    ASSERT_FALSE(folder_.empty()) << "no temporary folder";
  }

  // Loads the settings of every module that keeps some (the HLS scale),
  // from a settings file, while nothing else runs.
  void LoadSettings(int flag) {
    const fs::path ini = folder_ / "kcxhost.ini";
    std::ofstream(ini) << "[Plug-in]\nHlsRange0to100=" << flag << "\n";
    const std::string path = ini.string();
    PluginHostInfo host{};
    host.iniPath = path.c_str();
    for (const auto& module : modules_) {
      if (module->pluginInitialize != nullptr) {
        ASSERT_EQ(module->pluginInitialize(&host), 1);
      }
    }
  }

  Converted Convert(const kcx::host::PluginModule& module, bool sharesText,
                    const RGBColor& colour) {
    Converted c;
    if (sharesText) {
      const std::lock_guard<std::mutex> lock(textLock_);
      module.rgbToX(&colour, &c.value);
      c.text = c.value.text;
      c.value.text = nullptr;
    } else {
      module.rgbToX(&colour, &c.value);
    }
    XValue typed = c.value;
    typed.text = c.text.c_str();
    c.back = {0, 0, 0};
    c.result = module.xToRgb(&typed, &c.back);
    return c;
  }

  // Every sampled colour through every module, one thread, then the same
  // colours split among kThreads threads started together. Returns the
  // differences, one line each.
  std::vector<std::string> CompareThreadsWithOne() {
    std::vector<uint32_t> colours;
    for (uint32_t packed = 0; packed < kColours; packed += kColourStep) colours.push_back(packed);
    const std::size_t count = colours.size() * modules_.size();
    std::vector<Converted> expected(count);
    for (std::size_t i = 0; i < colours.size(); ++i) {
      for (std::size_t m = 0; m < modules_.size(); ++m) {
        expected[i * modules_.size() + m] =
            Convert(*modules_[m], sharesText_[m], Colour(colours[i]));
      }
    }

    std::vector<std::vector<std::string>> differences(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        for (std::size_t i = static_cast<std::size_t>(t); i < colours.size(); i += kThreads) {
          for (std::size_t m = 0; m < modules_.size(); ++m) {
            const Converted got = Convert(*modules_[m], sharesText_[m], Colour(colours[i]));
            const Converted& want = expected[i * modules_.size() + m];
            if (!(got == want) && differences[t].size() < 5) {
              std::ostringstream line;
              line << "thread " << t << ", module " << m << ", colour " << Colour(colours[i])
                   << ": " << Describe(got) << ", one thread gave " << Describe(want);
              differences[t].push_back(line.str());
            }
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    std::vector<std::string> all;
    for (const auto& lines : differences) all.insert(all.end(), lines.begin(), lines.end());
    return all;
  }

  std::vector<std::unique_ptr<kcx::host::PluginModule>> modules_;
  std::vector<bool> sharesText_;  // per module: its values are texts
  std::mutex textLock_;           // the host's: one text RGBtoX at a time
  kcx::test::ScratchFolder scratch_{"threads"};
  fs::path folder_;
};

TEST_F(Threads, ConversionsOnSeparateRecordsGiveWhatOneThreadGives) {
  for (const int scale : {0, 1, 0}) {
    LoadSettings(scale);
    for (const std::string& difference : CompareThreadsWithOne()) {
      ADD_FAILURE() << "HLS scale flag " << scale << ": " << difference;
    }
  }
}

}  // namespace
