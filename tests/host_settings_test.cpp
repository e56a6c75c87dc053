// What kcxhost tells of a settings command, on a terminal where the module's
// question can be answered: what is about to be asked, and what changed (the
// module's results, the settings file, both or neither), with the exit
// status of each outcome, and the scale HLS is on afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host_harness.h"
#include "pty_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace kcx::test;

class HostSettingsTest : public HostTest {
 protected:
  // CRASH.KCX, an undescribed model whose settings command changes what
  // KCX_SETTING_CHANGES names.
  void AddChangingModule(const char* changes) {
    fs::create_symlink(fs::path(KCX_HELPERS_DIR) / "CRASH.KCX", plugins_ / "CRASH.KCX");
    environment_["KCX_CRASH_IN"] = "nowhere";
    environment_["KCX_SETTING_CHANGES"] = changes;
  }
};

constexpr char kAsks[] =
    "kcxhost: HLS asks, in Japanese, whether to switch L and S from 0\u2013255 to 0\u2013100: "
    "answer y or n once it is shown (keys typed before it do not count)";

struct SettingsCase {
  const char* name;
  const char* stored;   // the settings file before, or null for none
  bool readOnly;        // the file made read-only
  const char* changes;  // CRASH.KCX's KCX_SETTING_CHANGES, or null to ask HLS
  const char* answer;
  int status;
  // What the terminal shows, in order; "@" stands for the settings file.
  std::vector<std::string> shown;
  const char* storedAfter;  // the file after, or null for none
};

const SettingsCase kSettingsCases[] = {
    {"NoIsUnchanged",
     nullptr,
     false,
     nullptr,
     "n",
     0,
     {kAsks, "kcxhost: HLS: unchanged", "HLS    0, 127, 255    (L, S 0\u2013255)"},
     nullptr},
    {"YesIsSaved",
     nullptr,
     false,
     nullptr,
     "y",
     0,
     {kAsks, "kcxhost: HLS: changed, saved in @ (now L, S 0\u2013100)",
      "HLS    0, 50, 100     (L, S 0\u2013100)"},
     "[Plug-in]\nHlsRange0to100=1\n"},
    {"YesOnTheOtherScaleAsksTheWayBack",
     "[Plug-in]\nHlsRange0to100=1\n",
     false,
     nullptr,
     "y",
     0,
     {"kcxhost: HLS asks, in Japanese, whether to switch L and S from 0\u2013100 back to "
      "0\u2013255: answer y or n once it is shown (keys typed before it do not count)",
      "kcxhost: HLS: changed, saved in @ (now L, S 0\u2013255)"},
     "[Plug-in]\nHlsRange0to100=0\n"},
    {"YesOnAReadOnlyFileIsNotSaved",
     "[Plug-in]\nHlsRange0to100=0\n",
     true,
     nullptr,
     "y",
     2,
     {kAsks, "kcxhost: HLS: changed for this run, but not saved in @ (the file is read-only)"},
     "[Plug-in]\nHlsRange0to100=0\n"},
    {"FileWithoutResults",
     "",
     false,
     "file",
     nullptr,
     2,
     {"kcxhost: CRASH: @ changed, but the module's results did not"},
     "[CRASH]\nTouched=1\n"},
    {"ResultsWithoutFile",
     "",
     false,
     "results",
     nullptr,
     2,
     {"kcxhost: CRASH: changed for this run, but not saved in @"},
     ""},
};

class HostSettingsOutcome : public HostSettingsTest,
                            public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(HostSettingsOutcome, IsToldWithItsStatus) {
  const SettingsCase& c = GetParam();
  if (c.stored != nullptr) WriteFile(ini_, c.stored);
  if (c.readOnly) fs::permissions(ini_, fs::perms::owner_read | fs::perms::group_read);
  if (c.changes != nullptr) AddChangingModule(c.changes);
  const char* model = c.changes != nullptr ? "CRASH" : "HLS";
  const PtyResult run = c.answer != nullptr
                            ? OnTerminal({"--settings", model, "255,0,0"}, {c.answer})
                            : OnTerminal({"--settings", model, "255,0,0"}, {}, "never shown");
  EXPECT_EQ(run.exitCode, c.status) << run.output;
  EXPECT_EQ(run.promptsSeen, c.answer != nullptr ? 1 : 0) << run.output;
  std::size_t from = 0;
  for (std::string line : c.shown) {
    const std::size_t at = line.find('@');
    if (at != std::string::npos) line.replace(at, 1, ini_.string());
    const std::size_t found = run.output.find(line, from);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n"
                                        << run.output;
    from = found + line.size();
  }
  if (c.storedAfter == nullptr) {
    EXPECT_FALSE(fs::exists(ini_));
  } else {
    EXPECT_EQ(ReadFile(ini_), c.storedAfter);
  }
  if (c.readOnly) fs::permissions(ini_, fs::perms::owner_all);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, HostSettingsOutcome, ::testing::ValuesIn(kSettingsCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

using HostSettingsInterrupt = HostSettingsTest;

constexpr char kLinePrompt[] = "kcxhost> ";

// In the line mode, Ctrl-C at HLS's question answers No: nothing changes,
// the terminal is the line mode's again and the prompt comes back.
TEST_F(HostSettingsInterrupt, CtrlCAtTheQuestionInTheLineModeAnswersNo) {
  const PtyResult run =
      OnTerminal({}, {"settings HLS", std::string(1, kInterrupt), "10,20,30", "quit"}, "",
                 {kLinePrompt, kYesNoPrompt, kLinePrompt, kLinePrompt});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_FALSE(run.timedOut) << run.output;
  const std::size_t asked = run.output.find(kYesNoPrompt);
  ASSERT_NE(asked, std::string::npos) << run.output;
  const std::size_t unchanged = run.output.find("kcxhost: HLS: unchanged", asked);
  ASSERT_NE(unchanged, std::string::npos) << run.output;
  // Typed after the question, the colour is read as a line again (echoed
  // as typed), on the scale HLS was on.
  const std::size_t shown = run.output.find("HLS    211, 20, 128   (L, S 0\u2013255)", unchanged);
  EXPECT_NE(shown, std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(ini_) && ReadFile(ini_).find("HLS") != std::string::npos)
      << ReadFile(ini_);
}

// With --settings, Ctrl-C ends the program as a command line program ends,
// by the signal, the setting unchanged.
TEST_F(HostSettingsInterrupt, CtrlCAtTheQuestionOfSettingsEndsTheProgram) {
  const PtyResult run = OnTerminal({"--settings", "HLS"}, {std::string(1, kInterrupt)});
  EXPECT_FALSE(run.timedOut) << run.output;
  EXPECT_EQ(run.exitCode, -1) << run.output;  // ended by SIGINT
  EXPECT_EQ(run.output.find("unchanged"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(ini_) && ReadFile(ini_).find("HLS") != std::string::npos)
      << ReadFile(ini_);
}

// A module whose ColorSetting does not end on Ctrl-C: the host says so a
// second later, a second Ctrl-C ends its worker, told in one line naming
// it, and the model is left out from then on; the line mode goes on.
constexpr char kGoesOn[] = "kcxhost: CRASH goes on after Ctrl-C: press Ctrl-C again to end it";

TEST_F(HostSettingsInterrupt, SecondCtrlCEndsAModuleThatGoesOn) {
  fs::create_symlink(fs::path(KCX_HELPERS_DIR) / "CRASH.KCX", plugins_ / "CRASH.KCX");
  environment_["KCX_CRASH_IN"] = "ColorSetting";
  environment_["KCX_CRASH_BY"] = "deaf";
  const std::string interrupt(1, kInterrupt);
  const PtyResult run =
      OnTerminal({}, {"settings CRASH", interrupt, interrupt, "10,20,30", "quit"}, "",
                 {kLinePrompt, kYesNoPrompt, kGoesOn, kLinePrompt, kLinePrompt});
  EXPECT_FALSE(run.timedOut) << run.output;
  const std::string told = "kcxhost: " + (plugins_ / "CRASH.KCX").string() +
                           ": ended by a second Ctrl-C in ColorSetting";
  const std::size_t at = run.output.find(told);
  ASSERT_NE(at, std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(told, at + 1), std::string::npos) << "told twice:\n" << run.output;
  const std::size_t shown = run.output.find("CMY    245, 235, 225", at);
  ASSERT_NE(shown, std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("CRASH  ", at), std::string::npos) << run.output;
}

}  // namespace
