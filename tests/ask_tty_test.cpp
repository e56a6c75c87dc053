// The Yes/No question on the controlling terminal, driven through a real
// pseudo-terminal as a user would answer it.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform.h"
#include "pty_harness.h"

namespace {

using kcx::platform::AskYesNo;
using kcx::test::kEndOfInput;
using kcx::test::PtyResult;
using kcx::test::RunOnTerminal;
using kcx::test::RunWithoutTerminal;

// Exit codes of the asking child; neither is 0 or a crash.
constexpr int kYes = 6;
constexpr int kNo = 7;

// "設定変更" (change of setting) in code page 932.
constexpr char kCaption[] = "\x90\xDD\x92\xE8\x95\xCF\x8D\x58";
// "L, Sの範囲を現在の[0～255]から[0～100]に変更しますか？" in code page 932:
// の is 82 CC, the wave sign ～ is 81 60, the question mark ？ is 81 48.
constexpr char kQuestion[] =
    "L, S\x82\xCC\x94\xCD\x88\xCD\x82\xF0\x8C\xBB\x8D\xDD\x82\xCC"
    "[0\x81\x60"
    "255]\x82\xA9\x82\xE7[0\x81\x60"
    "100]\x82\xC9"
    "\x95\xCF\x8D\x58\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81\x48";

// The same texts in UTF-8, as the terminal must show them. Code page 932
// maps 81 60 to U+FF5E FULLWIDTH TILDE (EF BD 9E).
constexpr char kCaptionUtf8[] = "\xE8\xA8\xAD\xE5\xAE\x9A\xE5\xA4\x89\xE6\x9B\xB4";  // 設定変更
constexpr char kQuestionUtf8[] =
    "L, S\xE3\x81\xAE\xE7\xAF\x84\xE5\x9B\xB2\xE3\x82\x92\xE7\x8F\xBE\xE5\x9C\xA8\xE3\x81\xAE"
    "[0\xEF\xBD\x9E"
    "255]\xE3\x81\x8B\xE3\x82\x89[0\xEF\xBD\x9E"
    "100]\xE3\x81\xAB"
    "\xE5\xA4\x89\xE6\x9B\xB4\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\xE3\x81\x8B\xEF\xBC\x9F";

int AskTheQuestion() {
  return AskYesNo(nullptr, kQuestion, kCaption) ? kYes : kNo;
}

struct AnswerCase {
  const char* name;
  const char* typed;  // the answer line, Enter added by the harness
  int expected;
};

// name                typed          expected
constexpr AnswerCase kAnswers[] = {
    {"LowerY", "y", kYes},
    {"UpperY", "Y", kYes},
    {"LowerYes", "yes", kYes},
    {"UpperYes", "YES", kYes},
    {"MixedYes", "yEs", kYes},
    {"YesWithBlanks", " \tyes  ", kYes},
    {"LowerN", "n", kNo},
    {"EmptyLine", "", kNo},
    {"No", "no", kNo},
    {"YesWithExtraLetter", "yess", kNo},
    {"TwoWords", "y y", kNo},
    {"YesThenOtherText", "yes please", kNo},
    {"LongLineStartingWithYes",
     "yes                                                                   "
     "                                                   x",
     kNo},
    {"EndOfInput", kEndOfInput, kNo},
};

class AnswerTest : public testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTest, OnlyYOrYesAnswersYes) {
  const AnswerCase& c = GetParam();
  const PtyResult run = RunOnTerminal(AskTheQuestion, c.typed);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.promptsSeen, 1) << run.output;
  EXPECT_EQ(run.exitCode, c.expected) << "typed \"" << c.typed << "\"; terminal showed:\n"
                                      << run.output;
}

INSTANTIATE_TEST_SUITE_P(Answers, AnswerTest, testing::ValuesIn(kAnswers),
                         [](const testing::TestParamInfo<AnswerCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(AskYesNoTest, ShowsCaptionThenQuestionInUtf8WithTheHint) {
  const PtyResult run = RunOnTerminal(AskTheQuestion, "n");
  ASSERT_EQ(run.exitCode, kNo) << run.output;
  const std::string expected = std::string(kCaptionUtf8) + "\r\n" + kQuestionUtf8 + " [y/N] ";
  EXPECT_NE(run.output.find(expected), std::string::npos) << "terminal showed:\n" << run.output;
}

TEST(AskYesNoTest, ShowsBytesThatDoNotConvertEscapedAndStillAsks) {
  // 85 40 is unassigned in code page 932; 82 at the end lacks its trail byte.
  const PtyResult run = RunOnTerminal(
      [] {
        return AskYesNo(nullptr,
                        "A\x85\x40"
                        "B\x82",
                        "C\x82\xCC")
                   ? kYes
                   : kNo;
      },
      "y");
  EXPECT_EQ(run.exitCode, kYes) << run.output;
  EXPECT_NE(run.output.find("C\xE3\x81\xAE\r\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("A\\x85@B\\x82 [y/N]"), std::string::npos) << run.output;
}

TEST(AskYesNoTest, ControlCharactersInTheTextCannotDriveTheTerminal) {
  // ESC [ 2 J would clear the screen; the bell and a line break must not act.
  const PtyResult run =
      RunOnTerminal([] { return AskYesNo(nullptr, "\x1B[2J?\x07", "a\nb") ? kYes : kNo; }, "n");
  EXPECT_EQ(run.exitCode, kNo) << run.output;
  EXPECT_EQ(run.output.find('\x1B'), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find('\x07'), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("a\\x0Ab\r\n\\x1B[2J?\\x07 [y/N]"), std::string::npos) << run.output;
}

// A program that put its terminal in raw mode (no line editing, no echo) still
// gets a line answer, and gets its own mode back afterwards.
TEST(AskYesNoTest, WorksInRawModeAndRestoresIt) {
  const auto askInRawMode = []() -> int {
    termios raw;
    if (tcgetattr(STDIN_FILENO, &raw) != 0) return 20;
    cfmakeraw(&raw);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return 21;
    const bool yes = AskYesNo(nullptr, kQuestion, kCaption);
    termios after;
    if (tcgetattr(STDIN_FILENO, &after) != 0) return 22;
    const bool restored = after.c_lflag == raw.c_lflag && after.c_iflag == raw.c_iflag &&
                          after.c_oflag == raw.c_oflag;
    if (!restored) return 23;
    return yes ? kYes : kNo;
  };
  const PtyResult run = RunOnTerminal(askInRawMode, "yes");
  EXPECT_EQ(run.exitCode, kYes) << run.output;
  // Echo was on for the answer.
  EXPECT_NE(run.output.find("[y/N] yes"), std::string::npos) << run.output;
}

TEST(AskYesNoTest, EachQuestionTakesItsOwnAnswer) {
  const auto askTwice = []() -> int {
    const bool first = AskYesNo(nullptr, kQuestion, kCaption);
    const bool second = AskYesNo(nullptr, kQuestion, kCaption);
    return (first ? 2 : 0) + (second ? 1 : 0);
  };
  const PtyResult run = RunOnTerminal(askTwice, std::vector<std::string>{"no", "yes"});
  EXPECT_EQ(run.promptsSeen, 2) << run.output;
  EXPECT_EQ(run.exitCode, 1) << run.output;
}

TEST(AskYesNoTest, WithoutAControllingTerminalAnswersNoAtOnce) {
  EXPECT_EQ(RunWithoutTerminal(AskTheQuestion), kNo);
}

}  // namespace
