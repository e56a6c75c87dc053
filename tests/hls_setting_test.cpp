// The HLS scale setting through HLS.KCX's exports: PluginInitialize reading
// the host's settings file, and ColorSetting asking on a real terminal and
// writing the setting back without disturbing the rest of the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "pty_harness.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using kcx::test::LoadModule;
using kcx::test::RunOnTerminal;
using kcx::test::RunWithoutTerminal;

// The lightness RGBtoX gives pure red on each scale: 255 / 2 truncated, and
// the same on the 0..100 scale.
constexpr int kRedLightnessFull = 127;
constexpr int kRedLightnessPercent = 50;
// Exit code of a child whose ColorSetting did not return 1.
constexpr int kBadResult = 90;

// The question and caption as the user reads them, in UTF-8.
constexpr char kCaption[] = "設定変更";
constexpr char kAskFullToPercent[] = "L, Sの範囲を現在の[0～255]から[0～100]に変更しますか？";
constexpr char kAskPercentToFull[] = "L, Sの範囲を現在の[0～100]から[0～255]に変更しますか？";

// A settings file as a host keeps it: other programs' sections, comments,
// CRLF line ends and another key in the plug-in section. %s is the line of
// the scale key.
std::string HostFile(const std::string& keyLine) {
  return "; kcxhost settings\r\n"
         "[Window]\r\n"
         "Left=10\r\n"
         "Top = 20\r\n"
         "\r\n"
         "[Plug-in]\r\n"
         "Other=abc\r\n" +
         keyLine +
         "\r\n"
         "Last=1\r\n"
         "\r\n"
         "[Recent]\r\n"
         "File1=C:\\colours.txt\r\n";
}

class HlsSetting : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = scratch_.path();
    ASSERT_FALSE(directory_.empty()) << "no temporary folder";
    ini_ = (directory_ / "kcxhost.ini").string();
  }

  void WriteIni(const std::string& bytes) {
    std::ofstream out(ini_, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::optional<std::string> ReadIni() const {
    std::ifstream in(ini_, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // In a child process: loads HLS.KCX afresh, optionally runs
  // PluginInitialize, runs ColorSetting `times` times, and exits with the
  // lightness of pure red afterwards (which tells the scale), or kBadResult.
  std::function<int()> Child(bool initialize, int times = 1) const {
    const std::string ini = ini_;
    return [ini, initialize, times] {
      std::unique_ptr<kcx::host::PluginModule> module = LoadModule("HLS");
      if (module == nullptr) return kBadResult + 1;
      const PluginHostInfo host{nullptr, 0, 0, ini.c_str()};
      if (initialize && module->pluginInitialize(&host) != 1) return kBadResult;
      for (int i = 0; i < times; ++i) {
        if (module->colorSetting(&host) != 1) return kBadResult;
      }
      const RGBColor red{255, 0, 0};
      XValue value{};
      module->rgbToX(&red, &value);
      return static_cast<int>(value.component2);
    };
  }

  kcx::test::ScratchFolder scratch_{"hls_setting"};
  fs::path directory_;
  std::string ini_;
};

struct InitializeCase {
  const char* name;
  std::optional<std::string> file;  // no file at all when empty
  int lightness;                    // of pure red afterwards: tells the scale
  int saturation;
};

TEST_F(HlsSetting, PluginInitializeSelectsTheStoredScale) {
  const InitializeCase kCases[] = {
      // name            settings file                       lightness, saturation
      {"no file", std::nullopt, 127, 255},
      {"no key", "[Plug-in]\nOther=1\n", 127, 255},
      {"zero", "[Plug-in]\nHlsRange0to100=0\n", 127, 255},
      {"one", "[Plug-in]\nHlsRange0to100=1\n", 50, 100},
      {"two, by hand", "[Plug-in]\nHlsRange0to100=2\n", 50, 100},
      {"negative", "[plug-in]\r\nhlsrange0to100 = -1\r\n", 50, 100},
      {"other section", "[Other]\nHlsRange0to100=1\n", 127, 255},
  };
  for (const InitializeCase& c : kCases) {
    fs::remove(ini_);
    if (c.file) WriteIni(*c.file);
    std::unique_ptr<kcx::host::PluginModule> module = LoadModule("HLS");
    ASSERT_NE(module, nullptr);
    const PluginHostInfo host{nullptr, 0, 0, ini_.c_str()};
    ASSERT_EQ(module->pluginInitialize(&host), 1) << c.name;
    const RGBColor red{255, 0, 0};
    XValue value{};
    ASSERT_EQ(module->rgbToX(&red, &value), 1);
    EXPECT_EQ(value.component1, 0) << c.name;
    EXPECT_EQ(value.component2, c.lightness) << c.name;
    EXPECT_EQ(value.component3, c.saturation) << c.name;
    EXPECT_EQ(ReadIni(), c.file) << c.name << ": reading must not change the file";
  }
}

TEST_F(HlsSetting, FreshlyLoadedModuleIsOnTheFullScaleUntilInitialized) {
  WriteIni("[Plug-in]\nHlsRange0to100=1\n");
  std::unique_ptr<kcx::host::PluginModule> module = LoadModule("HLS");
  ASSERT_NE(module, nullptr);
  const RGBColor red{255, 0, 0};
  XValue value{};
  module->rgbToX(&red, &value);
  EXPECT_EQ(value.component2, kRedLightnessFull);
  const PluginHostInfo host{nullptr, 0, 0, ini_.c_str()};
  module->pluginInitialize(&host);
  module->rgbToX(&red, &value);
  EXPECT_EQ(value.component2, kRedLightnessPercent);
}

struct QuestionCase {
  const char* name;
  std::string keyLine;       // the scale key's line in the host's file
  std::string answer;        // typed at the prompt
  int lightness;             // of pure red after the answer
  const char* question;      // the question shown
  std::string keyLineAfter;  // the key's line in the file afterwards
};

class HlsQuestion : public HlsSetting, public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(HlsQuestion, AnswerDecidesTheScaleAndOnlyTheKeyChanges) {
  const QuestionCase& c = GetParam();
  WriteIni(HostFile(c.keyLine));
  const kcx::test::PtyResult run = RunOnTerminal(Child(true), c.answer);
  EXPECT_EQ(run.promptsSeen, 1) << run.output;
  EXPECT_EQ(run.exitCode, c.lightness) << run.output;
  EXPECT_NE(run.output.find(kCaption), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(c.question), std::string::npos) << run.output;
  EXPECT_EQ(ReadIni(), HostFile(c.keyLineAfter));
}

const QuestionCase kQuestionCases[] = {
    // name         key line              answer  lightness  question          key line afterwards
    {"FullYes", "HlsRange0to100=0", "y", kRedLightnessPercent, kAskFullToPercent,
     "HlsRange0to100=1"},
    {"FullNo", "HlsRange0to100=0", "n", kRedLightnessFull, kAskFullToPercent, "HlsRange0to100=0"},
    {"PercentYes", "HlsRange0to100=1", "YES", kRedLightnessFull, kAskPercentToFull,
     "HlsRange0to100=0"},
    {"PercentNo", "HlsRange0to100=1", "no", kRedLightnessPercent, kAskPercentToFull,
     "HlsRange0to100=1"},
    // A value typed by hand: any nonzero value is the 0..100 scale, and Yes stores "0".
    {"HandTypedTwoYes", "HlsRange0to100=2", "yes", kRedLightnessFull, kAskPercentToFull,
     "HlsRange0to100=0"},
    // The key's own spelling and blanks are the user's: only the value is replaced.
    {"KeySpellingKept", "hlsrange0to100 = 0", "y", kRedLightnessPercent, kAskFullToPercent,
     "hlsrange0to100 = 1"},
    {"EndOfInputIsNo", "HlsRange0to100=0", kcx::test::kEndOfInput, kRedLightnessFull,
     kAskFullToPercent, "HlsRange0to100=0"},
    {"EmptyAnswerIsNo", "HlsRange0to100=1", "", kRedLightnessPercent, kAskPercentToFull,
     "HlsRange0to100=1"},
};

INSTANTIATE_TEST_SUITE_P(Answers, HlsQuestion, ::testing::ValuesIn(kQuestionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HlsSetting, YesAddsTheKeyToAFileWithoutIt) {
  const std::string before = "[Window]\nLeft=10\n[Plug-in]\nOther=abc\n[Recent]\nFile1=a\n";
  WriteIni(before);
  const kcx::test::PtyResult run = RunOnTerminal(Child(true), "y");
  EXPECT_EQ(run.exitCode, kRedLightnessPercent) << run.output;
  EXPECT_EQ(ReadIni(),
            "[Window]\nLeft=10\n[Plug-in]\nOther=abc\nHlsRange0to100=1\n[Recent]\nFile1=a\n");
}

TEST_F(HlsSetting, YesWithoutInitializeStartsFromTheFullScaleAndCreatesTheFile) {
  const kcx::test::PtyResult run = RunOnTerminal(Child(false), "y");
  EXPECT_NE(run.output.find(kAskFullToPercent), std::string::npos) << run.output;
  EXPECT_EQ(run.exitCode, kRedLightnessPercent) << run.output;
  const std::optional<std::string> after = ReadIni();
  ASSERT_TRUE(after.has_value());
  EXPECT_NE(after->find("[Plug-in]"), std::string::npos) << *after;
  EXPECT_NE(after->find("HlsRange0to100=1"), std::string::npos) << *after;
}

TEST_F(HlsSetting, TwoYesAnswersInARowReturnToTheFullScale) {
  WriteIni(HostFile("HlsRange0to100=0"));
  const kcx::test::PtyResult run =
      RunOnTerminal(Child(true, 2), std::vector<std::string>{"y", "y"});
  EXPECT_EQ(run.promptsSeen, 2) << run.output;
  EXPECT_EQ(run.exitCode, kRedLightnessFull) << run.output;
  // The second question proposes going back.
  const std::size_t first = run.output.find(kAskFullToPercent);
  ASSERT_NE(first, std::string::npos) << run.output;
  EXPECT_NE(run.output.find(kAskPercentToFull, first), std::string::npos) << run.output;
  EXPECT_EQ(ReadIni(), HostFile("HlsRange0to100=0"));
}

// Nobody to ask: the answer is No, the scale stays and the file is untouched.
TEST_F(HlsSetting, NoTerminalAnswersNo) {
  WriteIni(HostFile("HlsRange0to100=1"));
  EXPECT_EQ(RunWithoutTerminal(Child(true)), kRedLightnessPercent);
  EXPECT_EQ(ReadIni(), HostFile("HlsRange0to100=1"));
}

// A write that cannot happen is not reported: the scale changes in memory and
// the result is still 1. Here the settings path names a directory.
TEST_F(HlsSetting, FailedWriteStillSwitches) {
  fs::create_directory(ini_);
  const kcx::test::PtyResult run = RunOnTerminal(Child(true), "y");
  EXPECT_EQ(run.exitCode, kRedLightnessPercent) << run.output;
  EXPECT_TRUE(fs::is_directory(ini_));
  EXPECT_TRUE(fs::is_empty(ini_));
}

TEST_F(HlsSetting, MissingDirectoryWritesNothingAndStillSwitches) {
  ini_ = (directory_ / "missing" / "kcxhost.ini").string();
  const kcx::test::PtyResult run = RunOnTerminal(Child(true), "y");
  EXPECT_EQ(run.exitCode, kRedLightnessPercent) << run.output;
  EXPECT_FALSE(fs::exists(directory_ / "missing"));
}

}  // namespace
