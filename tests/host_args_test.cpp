// kcxhost's command line as users type it: help and version as in git, each
// kind of usage error in the tool's own words with the help it points at,
// the several-word colours and the input forms people reach for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_harness.h"

namespace {

using namespace kcx::test;

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string error;  // the whole of standard error
};

// name, args, status, standard error
const UsageCase kUsageCases[] = {
    {"UnknownOption",
     {"--bogus", "10,20,30"},
     2,
     "kcxhost: unknown option \"--bogus\" (see kcxhost --help)\n"},
    {"MistypedOption",
     {"--lst"},
     2,
     "kcxhost: unknown option \"--lst\" (did you mean --list?) (see kcxhost --help)\n"},
    {"MistypedOptionOfACommand",
     {"convert", "--tto", "HLS"},
     2,
     "kcxhost: convert: unknown option \"--tto\" (did you mean --to?) (see kcxhost convert "
     "--help)\n"},
    {"MissingValue",
     {"--settings"},
     2,
     "kcxhost: --settings: expected a value (MODEL) (see kcxhost --help)\n"},
    {"ValueNotOneOfTheWords",
     {"--color", "sometimes", "10,20,30"},
     2,
     "kcxhost: --color: \"sometimes\" is not one of auto, always, never (see kcxhost --help)\n"},
    {"ValueOfTheWrongType",
     {"check", "--time-limit", "abc", "x.KCX"},
     2,
     "kcxhost: check: --time-limit: \"abc\" is not a number from 0.1 to 3600 (see kcxhost check "
     "--help)\n"},
    {"ValueOutOfRange",
     {"plane", "HLS", "--out", "x.png", "--scale", "17"},
     2,
     "kcxhost: plane: --scale: \"17\" is not a whole number from 1 to 16 (see kcxhost plane "
     "--help)\n"},
    {"ExtraArgumentAfterACommand",
     {"plane", "HLS", "--out", "x.png", "extra"},
     2,
     "kcxhost: plane: unexpected argument \"extra\" (see kcxhost plane --help)\n"},
    {"OptionsThatExcludeEachOther",
     {"--list", "10,20,30"},
     2,
     "kcxhost: --list cannot be used with a COLOUR (see kcxhost --help)\n"},
    {"OptionOfKcxhostGivenToACommand",
     {"convert", "--to", "HLS", "--list"},
     2,
     "kcxhost: convert: --list is not an option of convert (see kcxhost convert --help)\n"},
    {"RequiredArgumentMissing",
     {"convert"},
     2,
     "kcxhost: convert: missing --to LIST (see kcxhost convert --help)\n"},
    {"RequiredFileMissing",
     {"check"},
     2,
     "kcxhost: check: missing FILE (see kcxhost check --help)\n"},
    {"MistypedCommand",
     {"convrt", "--to", "HLS"},
     2,
     "kcxhost: unknown option \"--to\" (see kcxhost --help)\n"},
    {"MistypedCommandAlone",
     {"convrt"},
     1,
     "kcxhost: no command, colour or model named \"convrt\" (did you mean convert?)\n"},
    {"HelpOfNoCommand",
     {"help", "chek"},
     2,
     "kcxhost: help: no command named \"chek\" (did you mean check?) (see kcxhost --help)\n"},
};

class HostUsage : public HostTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(HostUsage, IsOneLineInTheToolsWords) {
  const UsageCase& c = GetParam();
  const RunResult run = Run(c.args);
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, c.error);
}

INSTANTIATE_TEST_SUITE_P(Errors, HostUsage, ::testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostTest, HelpCommandAndShortVersionAsInGit) {
  const RunResult help = Run({"help"});
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_EQ(help.out, Run({"--help"}).out);
  for (const char* command : {"convert", "check", "plane"}) {
    const RunResult one = Run({"help", command});
    EXPECT_EQ(one.status, 0) << command << ": " << one.err;
    EXPECT_EQ(one.out, Run({command, "--help"}).out) << command;
    EXPECT_NE(one.out.find(std::string("Usage: kcxhost ") + command), std::string::npos) << one.out;
  }
  const RunResult version = Run({"-V"});
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, Run({"--version"}).out);
  EXPECT_EQ(version.out.rfind("kcxhost ", 0), 0u) << version.out;
}

struct WordsCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> rgbLines;  // the RGB line of each colour shown, in turn
};

const WordsCase kWordsCases[] = {
    {"OneColourInWords", {"10", "20", "30"}, {"RGB    10, 20, 30     #0A141E"}},
    {"OneModelValueInWords", {"HLS", "211", "20", "128"}, {"RGB    10, 20, 30     #0A141E"}},
    {"OneCssNameInWords", {"light", "blue"}, {"RGB    173, 216, 230  #ADD8E6"}},
    {"JoinedNameBeforeTwoColours", {"orange", "red"}, {"RGB    255, 69, 0     #FF4500"}},
    {"EachWordAColour",
     {"tomato", "red", "#0A141E"},
     {"RGB    255, 99, 71    #FF6347", "RGB    255, 0, 0      #FF0000",
      "RGB    10, 20, 30     #0A141E"}},
};

class HostWords : public HostTest, public ::testing::WithParamInterface<WordsCase> {};

TEST_P(HostWords, AreReadInOrderOfPrecedence) {
  const WordsCase& c = GetParam();
  const RunResult run = Run(c.args);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> rgbLines;
  for (const std::string& line : Lines(run.out)) {
    if (line.rfind("RGB ", 0) == 0) rgbLines.push_back(line);
  }
  EXPECT_EQ(rgbLines, c.rgbLines) << run.out;
  // Each colour in full, a blank line between two.
  EXPECT_EQ(Lines(run.out).size(), c.rgbLines.size() * 7 - 1) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Words, HostWords, ::testing::ValuesIn(kWordsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostTest, AListOfColoursWithOneBadWordShowsNone) {
  const RunResult run = Run({"tomato", "rde"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "kcxhost: unknown colour name \"rde\" (did you mean \"red\"?)\n");
}

}  // namespace
