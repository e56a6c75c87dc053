// kcxhost's command line as users type it: help and version as in git, each
// kind of usage error in the tool's own words with the help it points at,
// the several-word colours and the input forms people reach for.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace kcx::test;

// One refused command line and what the user must see of it. Each row of kUsageCases becomes one
// run of the TEST_P below, which starts kcxhost with args and compares the status and both output
// streams.
struct UsageCase {
  // Becomes the last part of the test's name, so it must be unique in its table and hold only
  // letters and digits.
  const char* name;
  std::vector<std::string> args;
  // 2 where the command line itself is wrong, 1 where a word was looked up as a value and not
  // found. "convrt" shows both: followed by --to it can only be a mistyped command (2), while
  // alone it might also be a colour or a model (1).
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
     "kcxhost: check: no FILE given (see kcxhost check --help)\n"},
    // A misspelt command is told as one, not as the option after it.
    {"MistypedCommand",
     {"convrt", "--to", "HLS"},
     2,
     "kcxhost: no command named \"convrt\" (did you mean convert?) (see kcxhost --help)\n"},
    {"NoCommandBeforeAnOption",
     {"nosuch", "--x"},
     2,
     "kcxhost: no command named \"nosuch\" (commands: convert, check, plane, help) (see kcxhost "
     "--help)\n"},
    // A colour before an option is no command.
    {"ColourBeforeAnUnknownOption",
     {"HLS", "1", "2", "3", "--x"},
     2,
     "kcxhost: unknown option \"--x\" (did you mean -h?) (see kcxhost --help)\n"},
    {"MistypedCommandAlone",
     {"convrt"},
     1,
     "kcxhost: no command, colour or model named \"convrt\" (did you mean convert?)\n"},
    {"ConvertAFolder",
     {"convert", "--to", "HLS", "."},
     2,
     "kcxhost: .: cannot read (is a folder)\n"},
    {"HelpOfNoCommand",
     {"help", "chek"},
     2,
     "kcxhost: help: no command named \"chek\" (did you mean check?) (see kcxhost --help)\n"},
};

// A class of its own is needed because TEST_P takes its rows through WithParamInterface.
// GoogleTest makes a new fixture for each row, so what one row changes in the fixture does not
// reach the next.
class HostUsage : public HostTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(HostUsage, IsOneLineInTheToolsWords) {
  const UsageCase& c = GetParam();
  const RunResult run = Run(c.args);
  EXPECT_EQ(run.status, c.status) << run.err;
  // A refusal prints nothing on standard output, so a program reading the pipe never takes an
  // error for a result.
  EXPECT_EQ(run.out, "");
  // Equality, not a search: a second line, a changed hint or a lost final newline fails the row.
  EXPECT_EQ(run.err, c.error);
}

// ValuesIn copies the table, and the lambda names the tests, as in
// Errors/HostUsage.IsOneLineInTheToolsWords/MissingValue. Without it they would be numbered, and a
// row put in the middle would rename those after it.
INSTANTIATE_TEST_SUITE_P(Errors, HostUsage, ::testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The two spellings of each request are compared with each other, not with a fixed text, so the
// help can be reworded without touching this test.
TEST_F(HostTest, HelpCommandAndShortVersionAsInGit) {
  const RunResult help = Run({"help"});
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_EQ(help.out, Run({"--help"}).out);
  for (const char* command : {"convert", "check", "plane"}) {
    const RunResult one = Run({"help", command});
    EXPECT_EQ(one.status, 0) << command << ": " << one.err;
    EXPECT_EQ(one.out, Run({command, "--help"}).out) << command;
    // Equality alone would also hold if both runs printed nothing, or both the general help. The
    // usage line with the command's own name rules that out.
    EXPECT_NE(one.out.find(std::string("Usage: kcxhost ") + command), std::string::npos) << one.out;
  }
  const RunResult version = Run({"-V"});
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, Run({"--version"}).out);
  // rfind with position 0 can match only at the start, so this asks whether the text begins with
  // "kcxhost ".
  EXPECT_EQ(version.out.rfind("kcxhost ", 0), 0u) << version.out;
}

struct WordsCase {
  const char* name;
  std::vector<std::string> args;
  // Compared whole, padding included: the decimal value fills 15 columns before the #, so "10, 20,
  // 30" is followed by five blanks and "173, 216, 230" by two.
  std::vector<std::string> rgbLines;  // the RGB line of each colour shown, in turn
};

// The rows fix which reading wins when words could be split in several ways. Three numbers are one
// colour, and a model's name takes the numbers after it. "orange red" is the single CSS name
// orangered (#FF4500), not two colours, whereas "tomato red #0A141E" joins to no name and gives
// three.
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
    // The blank after RGB keeps out a line whose label merely begins with those letters.
    if (line.rfind("RGB ", 0) == 0) rgbLines.push_back(line);
  }
  // Comparing the vectors checks number and order together. The size check after it expects six
  // lines a colour and a blank between two: one colour gives 1 * 7 - 1 = 6 lines, three give 20.
  EXPECT_EQ(rgbLines, c.rgbLines) << run.out;
  // Each colour in full, a blank line between two.
  EXPECT_EQ(Lines(run.out).size(), c.rgbLines.size() * 7 - 1) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Words, HostWords, ::testing::ValuesIn(kWordsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// "tomato" is valid and comes first, yet must not be printed: every word has to be resolved before
// the first line of output is written. Otherwise a failed command would leave half a result
// behind.
TEST_F(HostTest, AListOfColoursWithOneBadWordShowsNone) {
  const RunResult run = Run({"tomato", "rde"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "kcxhost: unknown colour name \"rde\" (did you mean \"red\"?)\n");
}

// One way of writing a colour, accepted or refused. An accepted row has status 0, a first line and
// an empty err; a refused one has status 1, an empty out and its message.
struct FormCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out;  // the first line of standard output, or ""
  // Long input is quoted by its first 40 bytes and its full length. The hsl row with 400 nines
  // shows "hsl(" and 36 of them, and counts 4 + 400 + 12 = 416 bytes.
  std::string err;  // the whole of standard error
};

// name, args, status, first output line, standard error
const FormCase kFormCases[] = {
    {"HexWithFullAlpha", {"#0A141EFF"}, 0, "RGB    10, 20, 30     #0A141E", ""},
    {"ShortHexWithFullAlpha", {"#ABCF"}, 0, "RGB    170, 187, 204  #AABBCC", ""},
    {"HexWithAlpha",
     {"#0A141E80"},
     1,
     "",
     "kcxhost: RGB \"#0A141E80\": alpha is not supported (only full opacity: FF, 1 or 100%)\n"},
    {"RgbaFullyOpaque", {"rgba(10, 20, 30, 1)"}, 0, "RGB    10, 20, 30     #0A141E", ""},
    {"RgbaOpaqueInPercent", {"RGBA(10,20,30,100%)"}, 0, "RGB    10, 20, 30     #0A141E", ""},
    {"RgbaHalfOpaque",
     {"rgba(10, 20, 30, 0.5)"},
     1,
     "",
     "kcxhost: RGB \"rgba(10, 20, 30, 0.5)\": alpha is not supported (only full opacity: FF, 1 or "
     "100%)\n"},
    {"RgbaChannelOutOfRange",
     {"rgba(10, 20, 300, 1)"},
     1,
     "",
     "kcxhost: RGB \"rgba(10, 20, 300, 1)\": 300 is not a channel value (0..255)\n"},
    // CSS's own examples: rebeccapurple, and green at a quarter lightness.
    {"Hsl", {"hsl(270, 50%, 40%)"}, 0, "RGB    102, 51, 153   #663399", ""},
    {"HslWithUnitsAndBlanks", {"hsl(120deg 100% 25%)"}, 0, "RGB    0, 128, 0      #008000", ""},
    {"HslHueWraps", {"hsl(-360, 100%, 50%)"}, 0, "RGB    255, 0, 0      #FF0000", ""},
    // 10^27 degrees is 352 past whole turns; its turns are past any integer.
    {"HslHugeHueWraps",
     {"hsl(999999999999999999999999999, 100%, 50%)"},
     0,
     "RGB    255, 0, 34     #FF0022",
     ""},
    {"HslHueBeyondEveryNumber",
     {"hsl(" + std::string(400, '9') + ", 100%, 50%)"},
     1,
     "",
     "kcxhost: RGB \"hsl(" + std::string(36, '9') +
         "...\" (416 bytes): expected hsl(HUE, SATURATION%, LIGHTNESS%)\n"},
    {"HslMissingLightness",
     {"hsl(120, 100%)"},
     1,
     "",
     "kcxhost: RGB \"hsl(120, 100%)\": expected hue, saturation and lightness, found 2 numbers\n"},
    {"HexNamed", {"HEX=0A141E"}, 0, "RGB    10, 20, 30     #0A141E", ""},
    {"HexNamedWithHash", {"hex", "#0A141E"}, 0, "RGB    10, 20, 30     #0A141E", ""},
    {"BareHexNumberIsAmbiguous",
     {"0x0A141E"},
     1,
     "",
     "kcxhost: RGB \"0x0A141E\": ambiguous: write #0A141E for RGB in hexadecimal, or "
     "DWORD=0x0A141E for the number of a model whose value is one\n"},
    {"TextModelWithBlanks",
     {"CMYK", "20", "10", "0", "225"},
     1,
     "",
     "kcxhost: CMYK \"20 10 0 225\": not a valid CMYK value (C, M, Y, K 0\u2013255; CMYK writes "
     "values like \"20,10,0,225\")\n"},
    {"TextModelWithCommasAndBlanks",
     {"CMYK=20, 10, 0, 225"},
     1,
     "",
     "kcxhost: CMYK \"20, 10, 0, 225\": not a valid CMYK value (C, M, Y, K 0\u2013255; CMYK "
     "writes values like \"20,10,0,225\")\n"},
    // Every model's refusal names the values it takes.
    {"YuvRefusalGivesTheRanges",
     {"YUV=18,200,-6"},
     1,
     "",
     "kcxhost: YUV \"18,200,-6\": not a valid YUV value (Y 0\u2013255, U, V -128\u2013128)\n"},
    {"DwordRefusalGivesTheRange",
     {"DWORD=16777216"},
     1,
     "",
     "kcxhost: DWORD \"16777216\": not a valid DWORD value (0\u201316777215, "
     "0x000000\u20130xFFFFFF)\n"},
    {"CmyRefusalGivesTheRange",
     {"CMY=256,0,0"},
     1,
     "",
     "kcxhost: CMY \"256,0,0\": not a valid CMY value (C, M, Y 0\u2013255)\n"},
    {"CmykRefusalGivesTheRange",
     {"CMYK=20,10,0,256"},
     1,
     "",
     // Every refused text gets an example, the module's text of 10,20,30.
     "kcxhost: CMYK \"20,10,0,256\": not a valid CMYK value (C, M, Y, K 0\u2013255; CMYK "
     "writes values like \"20,10,0,225\")\n"},
    // CMYK's refusal counts its numbers.
    {"CmykRefusalCountsItsNumbers",
     {"CMYK=20,10,0"},
     1,
     "",
     "kcxhost: CMYK \"20,10,0\": expected 4 numbers, found 3 (C, M, Y, K 0\u2013255; CMYK "
     "writes values like \"20,10,0,225\")\n"},
    {"HlsRefusalGivesTheHueAndTheScale",
     {"HLS=360,0,0"},
     1,
     "",
     "kcxhost: HLS \"360,0,0\": not a valid HLS value (H 0\u2013359, L, S 0\u2013255)\n"},
    {"LongInputQuotedByItsStart",
     {std::string(5000, '9')},
     1,
     "",
     "kcxhost: RGB \"" + std::string(40, '9') +
         "...\" (5000 bytes): expected 3 numbers, found 1\n"},
};

class HostForms : public HostTest, public ::testing::WithParamInterface<FormCase> {};

// Some expected colours depend on how numbers are read and rounded. The 27 nines become the double
// 1000000000000000013287555072, which leaves 352 when divided by 360; exact decimal arithmetic
// would leave 279. Hue 352 is 8 degrees short of red, so blue is 255 * 8 / 60 = 34, or #FF0022. In
// hsl(120deg 100% 25%) green comes to 127.5 and is rounded up to 128.
TEST_P(HostForms, AreReadOrRefusedSayingWhy) {
  const FormCase& c = GetParam();
  const RunResult run = Run(c.args);
  EXPECT_EQ(run.status, c.status) << run.err;
  const std::vector<std::string> out = Lines(run.out);
  // A refused form prints no line, and out[0] of an empty vector is undefined, so an empty string
  // stands in for it. Only the first line is compared, because the lines after it belong to the
  // other models.
  EXPECT_EQ(out.empty() ? std::string() : out[0], c.out) << run.out;
  EXPECT_EQ(run.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Forms, HostForms, ::testing::ValuesIn(kFormCases),
                         [](const auto& info) { return std::string(info.param.name); });

// As on Windows, a module's file is found whatever the case of its name;
// of two names that differ in case alone the first is used, the other named.
TEST_F(HostTest, ModuleFilesAreFoundInAnyLetterCase) {
  // The upper-case file has to go first: where the file system ignores case, both names are one
  // file, and copy_file throws if its target exists.
  fs::remove(plugins_ / "CMY.KCX");
  fs::copy_file(ModulePath("CMY"), plugins_ / "cmy.kcx");
  RunResult run = Run({"10,20,30"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The last line can come only from the renamed module: 255 less each of 10, 20 and 30 is 245,
  // 235 and 225.
  EXPECT_EQ(Lines(run.out).back(), "CMY    245, 235, 225") << run.out;

#ifndef _WIN32
  // Both names, where the file system tells them apart.
  fs::copy_file(ModulePath("CMY"), plugins_ / "CMY.KCX");
  run = Run({"10,20,30"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Capitals come before small letters in byte order, so CMY.KCX is the first name and cmy.kcx is
  // passed over. This is a warning only: the status stays 0.
  EXPECT_EQ(run.err, "kcxhost: warning: " + (plugins_ / "cmy.kcx").string() +
                         ": not loaded, CMY.KCX has the same name in another letter case\n");
  // RGB and five models make six lines. A seventh would mean that both files had been loaded.
  EXPECT_EQ(Lines(run.out).size(), 6u) << run.out;
#endif
}

// --list, and --verbose for any command, tell the folder and files in use.
TEST_F(HostTest, ListAndVerboseTellTheFilesInUse) {
#ifdef _WIN32
  // Moves the history into the test's own folder, away from that of the user who runs the tests.
  environment_["LOCALAPPDATA"] = (temp_ / "local").string();
  const std::string history = (temp_ / "local" / "kcxhost" / "history").string();
#else
  // The XDG default for state files, .local/state, under a home folder inside temp_.
  const std::string history =
      (temp_ / "home" / ".local" / "state" / "kcxhost" / "history").string();
#endif
  RunResult run = Run({"--list"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines = Lines(run.out);
  // ASSERT, not EXPECT: lines.end() - 3 is undefined with fewer than three lines, so the test must
  // stop here.
  ASSERT_GE(lines.size(), 3u);
  // Only the last three lines are compared, so the list of models above them is free to change.
  // "(not written yet)" holds because listing does not create the settings file.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"plug-in folder  " + plugins_.string(),
                                      "settings file   " + ini_.string() + " (not written yet)",
                                      "history file    " + history}))
      << run.out;
  run = Run({"--list", "--json"});
  // Quotes a path as a JSON string. Only backslashes are doubled, as Windows separators need: C:\a
  // becomes "C:\\a". A path holding a quote or a control character would need more.
  auto json = [](const std::string& path) {
    std::string quoted = "\"";
    for (char c : path) quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return quoted + "\"";
  };
  // The text searched for starts at the bracket closing an array and ends at a brace, which fixes
  // the order of the three keys and that nothing follows them in their object.
  EXPECT_NE(run.out.find("],\"pluginFolder\":" + json(plugins_.string()) + ",\"settingsFile\":" +
                         json(ini_.string()) + ",\"historyFile\":" + json(history) + "}"),
            std::string::npos)
      << run.out;
  run = Run({"--verbose", "10,20,30"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The paths go to standard error, which leaves standard output to the colours even with
  // --verbose.
  EXPECT_EQ(run.err, "kcxhost: plug-in folder " + plugins_.string() + "\nkcxhost: settings file " +
                         ini_.string() + "\nkcxhost: history file " + history + "\n");
}

// Without --plugins, the folders tried are named, and --plugins suggested.
TEST_F(HostTest, NoModuleNamesEveryFolderTried) {
  const fs::path bin = temp_ / "bin";
  fs::create_directory(bin);
  const fs::path host = bin / fs::path(KCX_HOST_PATH).filename();
  // The program is copied because the folders it tries are reckoned from where it lies: its own
  // bin, then lib/kcx beside bin. Run from the build folder, it would name other paths and might
  // find modules there.
  fs::copy_file(KCX_HOST_PATH, host);
  // The command line is put together by hand so that it holds no --plugins, while --ini still
  // keeps the settings inside the test's folder.
  std::vector<std::string> argv = {host.string(), "--ini", ini_.string(), "10,20,30"};
  // An empty file as standard input, so the program cannot wait for someone to type.
  WriteFile(temp_ / "in", "");
  const int status = RunProcess(argv, environment_, temp_ / "in", temp_ / "out", temp_ / "err");
  EXPECT_EQ(status, 2);
  // This test makes no lib/kcx, yet the message must name it: a folder that was tried is told even
  // if it does not exist.
  EXPECT_EQ(ReadFile(temp_ / "err"), "kcxhost: no .KCX module in " + bin.string() + ", nor in " +
                                         (temp_ / "lib" / "kcx").string() +
                                         " (name the modules' folder with --plugins DIR)\n");
}

}  // namespace
