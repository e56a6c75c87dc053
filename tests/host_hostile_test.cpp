// kcxhost under bad input: arguments of shapes it must refuse, and a module
// that crashes among the five (CRASH.KCX, built in tests/helpers). Each
// failure is one line on standard error led by "kcxhost: ", the exit status
// is not 0, and a crashing module is told of and left out while the others
// are still shown. (Files that are not modules, or lack an export, are in
// host_test.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host_harness.h"

namespace {

namespace fs = std::filesystem;
using kcx::test::Lines;
using kcx::test::RunResult;

// One line, printable: no control bytes that could drive a terminal.
bool IsOneClearLine(const std::string& err) {
  if (err.empty() || err.back() != '\n') return false;
  for (std::size_t i = 0; i + 1 < err.size(); ++i) {
    const auto c = static_cast<unsigned char>(err[i]);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return err.rfind("kcxhost: ", 0) == 0;
}

struct BadArguments {
  std::vector<std::string> args;
  int status;
  const char* why;
};

class HostHostileTest : public kcx::test::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    crash_ = plugins_ / "CRASH.KCX";
    fs::create_symlink(fs::path(KCX_HELPERS_DIR) / "CRASH.KCX", crash_);
  }

  // kcxhost with CRASH.KCX crashing in `where`, by `how`.
  RunResult RunCrashing(const char* where, const char* how, const std::vector<std::string>& args,
                        const std::string& input = "") {
    environment_["KCX_CRASH_IN"] = where;
    environment_["KCX_CRASH_BY"] = how;
    return Run(args, input);
  }

  fs::path crash_;
};

TEST_F(HostHostileTest, ArgumentsOfEveryWrongShapeGiveOneLine) {
  fs::remove(crash_);  // the five modules alone
  kcx::test::WriteFile(temp_ / "a-file", "not a folder\n");
  const BadArguments cases[] = {
      // arguments, exit status, what is wrong
      {{""}, 1, "an empty colour"},
      {{"   "}, 1, "blanks only"},
      {{"#"}, 1, "a hash alone"},
      {{"RGB="}, 1, "RGB with no value"},
      {{"HLS="}, 1, "a model with an empty value"},
      {{"=1,2,3"}, 1, "a value with no model"},
      {{"10,20,30,"}, 1, "a comma at the end"},
      {{"1e3,0,0"}, 1, "a number in exponent form"},
      {{"10,,20,30"}, 1, "two commas in a row"},
      {{std::string(100000, '9')}, 1, "a hundred thousand digits"},
      {{"\xFF\xFE\x01"}, 1, "bytes that are no text"},
      {{"HLS=211,20,128\x1B[2J"}, 1, "a terminal control sequence"},
      {{"--plugins"}, 2, "an option without its value"},
      {{"--ini", ""}, 2, "an empty settings file name"},
      {{"--ini", (temp_ / "plugins").string()}, 2, "a folder as the settings file"},
      {{"--color", "sometimes"}, 2, "an option value it does not know"},
      {{"--settings", "HLS", "--settings", "HLS"}, 2, "an option given twice"},
      {{"10,20,30", "--bogus"}, 2, "an option it does not know after a colour"},
      {{"--time-limit", "0", "10,20,30"}, 2, "no time at all for a module call"},
      {{"--time-limit", "soon", "10,20,30"}, 2, "a time limit that is no number"},
  };
  for (const BadArguments& c : cases) {
    const RunResult run = Run(c.args);
    EXPECT_EQ(run.status, c.status) << c.why << "\nstandard error:\n" << run.err;
    EXPECT_EQ(run.out, "") << c.why;
    EXPECT_TRUE(IsOneClearLine(run.err)) << c.why << "\nstandard error:\n" << run.err;
  }
  // A plug-in folder that is a file.
  const RunResult run = RunBare({"--plugins", (temp_ / "a-file").string(), "10,20,30"});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_TRUE(IsOneClearLine(run.err)) << run.err;
}

struct Crash {
  const char* where;  // the export that crashes
  const char* how;    // KCX_CRASH_BY
  const char* fault;  // what the message calls it
};

// Every way CRASH.KCX can crash while the colour is shown: the line names
// the file, the export and the fault, and the five others are shown.
TEST_F(HostHostileTest, CrashingModuleIsReportedAndTheOthersShown) {
  const Crash crashes[] = {
      // export, how, fault
      {"PluginInfo", "segv", "segmentation fault"}, {"PluginInitialize", "fpe", "arithmetic fault"},
      {"RGBtoX", "segv", "segmentation fault"},     {"RGBtoX", "fpe", "arithmetic fault"},
      {"RGBtoX", "trap", "illegal instruction"},    {"RGBtoX", "stack", "segmentation fault"},
  };
  for (const Crash& crash : crashes) {
    const std::string what = std::string(crash.where) + " by " + crash.how;
    const RunResult run = RunCrashing(crash.where, crash.how, {"10,20,30"});
    EXPECT_EQ(run.status, 1) << what << "\n" << run.err;
    const std::vector<std::string> out = Lines(run.out);
    ASSERT_EQ(out.size(), 6u) << what << "\n" << run.out << run.err;
    EXPECT_EQ(out[1], "HLS    211, 20, 128   (L, S 0\u2013255)") << what;
    EXPECT_EQ(out[5], "CMY    245, 235, 225") << what;
    EXPECT_EQ(run.out.find("CRASH"), std::string::npos) << what;
    EXPECT_TRUE(IsOneClearLine(run.err)) << what << "\n" << run.err;
    EXPECT_EQ(run.err, "kcxhost: " + crash_.string() + ": crashed in " + crash.where + " (" +
                           crash.fault + ")\n")
        << what;
  }
}

// Without a crash CRASH.KCX is a model like the others: the tests above see
// its crashes, not a module that never worked.
TEST_F(HostHostileTest, CrashModuleWorksUntilItCrashes) {
  const RunResult run = RunCrashing("nowhere", "segv", {"CRASH=10,20,30"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("CRASH  10, 20, 30"), std::string::npos) << run.out;
}

// A value typed for the module that crashes in XtoRGB: the one line is the
// error, nothing is shown, and the exit status is that of bad input.
TEST_F(HostHostileTest, CrashWhileReadingAValueIsTheError) {
  const RunResult run = RunCrashing("XtoRGB", "segv", {"CRASH=1,2,3"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "kcxhost: CRASH \"1,2,3\": " + crash_.string() +
                         ": crashed in XtoRGB (segmentation fault)\n");
}

// Lines from a pipe: the crash is told once, when it happens; every colour
// after it is shown in the other models; the exit status says a line failed.
TEST_F(HostHostileTest, CrashInLineModeIsToldOnceAndTheRestGoesOn) {
  const RunResult run = RunCrashing("RGBtoX", "segv", {}, "10,20,30\n255,0,0\nCRASH=1,2,3\n");
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> out = Lines(run.out);
  ASSERT_EQ(out.size(), 12u) << run.out;
  EXPECT_EQ(out[0], "RGB    10, 20, 30     #0A141E");
  EXPECT_EQ(out[6], "RGB    255, 0, 0      #FF0000");
  const std::vector<std::string> err = Lines(run.err);
  ASSERT_EQ(err.size(), 2u) << run.err;
  EXPECT_EQ(err[0],
            "kcxhost: line 1: " + crash_.string() + ": crashed in RGBtoX (segmentation fault)");
  EXPECT_EQ(err[1], "kcxhost: line 3: CRASH \"1,2,3\": " + crash_.string() +
                        ": crashed in RGBtoX (segmentation fault)");
}

TEST_F(HostHostileTest, CrashInTheSettingsCommandIsTheError) {
  const RunResult run = RunCrashing("ColorSetting", "segv", {"--settings", "CRASH"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "kcxhost: no terminal to ask on: the module's question gets No\n"
            "kcxhost: " +
                crash_.string() + ": crashed in ColorSetting (segmentation fault)\n");
}

// Batch conversion goes on through the other models, and tells of the crash
// once, at the end.
TEST_F(HostHostileTest, CrashWhileConvertingLeavesTheOtherModels) {
  const RunResult run =
      RunCrashing("RGBtoX", "segv", {"convert", "--to", "HLS,CRASH,CMY"}, "10,20,30\n0,0,0\n");
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<std::string> out = Lines(run.out);
  ASSERT_EQ(out.size(), 2u) << run.out;
  EXPECT_EQ(out[0].rfind("211,20,128\t", 0), 0u) << out[0];
  EXPECT_NE(out[1].find("\t255,255,255"), std::string::npos) << out[1];
  EXPECT_NE(run.err.find(crash_.string() + ": crashed in RGBtoX (segmentation fault)"),
            std::string::npos)
      << run.err;
}

// A text the module hands out that the host cannot read: named by
// KCX_CRASH_BY, in PluginInfo (the name or the author) or RGBtoX (a Text
// value).
struct BadText {
  const char* where;  // KCX_CRASH_IN
  const char* text;   // KCX_CRASH_TEXT
  const char* by;     // KCX_CRASH_BY
  const char* told;   // what the message says in its brackets
};

const BadText kBadTexts[] = {
    // export, text, how, what the message says
    {"PluginInfo", "name", "at16", "segmentation fault reading its name"},
    {"PluginInfo", "name", "at1", "segmentation fault reading its name"},
    {"PluginInfo", "name", "unterminated", "segmentation fault reading its name"},
    {"PluginInfo", "name", "long", "its name is not terminated within 4096 bytes"},
    {"PluginInfo", "author", "at16", "segmentation fault reading its author"},
    {"PluginInfo", "author", "unterminated", "segmentation fault reading its author"},
    {"RGBtoX", "text", "at16", "segmentation fault reading its text"},
    {"RGBtoX", "text", "at1", "segmentation fault reading its text"},
    {"RGBtoX", "text", "unterminated", "segmentation fault reading its text"},
    {"RGBtoX", "text", "long", "its text is not terminated within 4096 bytes"},
};

void PrintTo(const BadText& bad, std::ostream* out) {
  *out << bad.where << " " << bad.text << " " << bad.by;
}

class HostBadTextTest : public HostHostileTest, public ::testing::WithParamInterface<BadText> {
 protected:
  void SetUp() override {
    HostHostileTest::SetUp();
    environment_["KCX_CRASH_TEXT"] = GetParam().text;
  }
  RunResult RunBad(const std::vector<std::string>& args, const std::string& input = "") {
    return RunCrashing(GetParam().where, GetParam().by, args, input);
  }
  std::string Told() const {
    return crash_.string() + ": crashed in " + GetParam().where + " (" + GetParam().told + ")";
  }
};

// Shown: the crash is one line, the five others are shown.
TEST_P(HostBadTextTest, ShowTellsItAndShowsTheOthers) {
  const RunResult run = RunBad({"10,20,30"});
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<std::string> out = Lines(run.out);
  ASSERT_EQ(out.size(), 6u) << run.out << run.err;
  EXPECT_EQ(out[1], "HLS    211, 20, 128   (L, S 0\u2013255)");
  EXPECT_EQ(out[5], "CMY    245, 235, 225");
  EXPECT_EQ(run.err, "kcxhost: " + Told() + "\n");
}

// Listed: a module whose identity cannot be read is not among the modules;
// RGBtoX is not called to list them.
TEST_P(HostBadTextTest, ListTellsItAndListsTheOthers) {
  const RunResult run = RunBad({"--list"});
  const bool inInfo = std::string(GetParam().where) == "PluginInfo";
  EXPECT_EQ(run.status, inInfo ? 1 : 0) << run.err;
  const std::vector<std::string> out = kcx::test::ListTable(run.out);
  ASSERT_EQ(out.size(), inInfo ? 6u : 7u) << run.out << run.err;
  EXPECT_EQ(run.out.find("CRASH.KCX") == std::string::npos, inInfo) << run.out;
  EXPECT_EQ(run.err, inInfo ? "kcxhost: " + Told() + "\n" : "");
}

// Converted: every line is written in the other models; an RGBtoX that
// hands out a bad text is told with the line it happened on.
TEST_P(HostBadTextTest, ConvertTellsItAndGoesOn) {
  const RunResult run = RunBad({"convert", "--to", "all"}, "10,20,30\n0,0,0\n");
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<std::string> out = Lines(run.out);
  ASSERT_EQ(out.size(), 2u) << run.out << run.err;
  EXPECT_EQ(out[0].rfind("211,20,128\t20,10,0,225\t", 0), 0u) << out[0];
  EXPECT_NE(out[1].find("\t255,255,255"), std::string::npos) << out[1];
  if (std::string(GetParam().where) == "PluginInfo") {
    EXPECT_EQ(run.err, "kcxhost: " + Told() + "\n");
  } else {
    EXPECT_EQ(run.err, "kcxhost: line 1: " + Told() + "; the CRASH column is empty from here on\n");
  }
}

INSTANTIATE_TEST_SUITE_P(EveryBadText, HostBadTextTest, ::testing::ValuesIn(kBadTexts),
                         [](const ::testing::TestParamInfo<BadText>& info) {
                           return std::string(info.param.where) + "_" + info.param.text + "_" +
                                  info.param.by;
                         });

// A call that does not return: with --time-limit it is told as a hang, and
// the rest is done as with a crash. The limit is short so that the test is,
// and generous next to a call that returns in nanoseconds.
struct Hang {
  const char* where;              // KCX_CRASH_IN
  std::vector<std::string> args;  // after --time-limit 0.3
  std::vector<std::string> out;   // standard output, by lines
  std::string err;                // standard error, CRASH.KCX's path as @
};

void PrintTo(const Hang& hang, std::ostream* out) {
  *out << hang.where << " " << kcx::test::Joined(hang.args);
}

class HostHangTest : public HostHostileTest, public ::testing::WithParamInterface<Hang> {};

TEST_P(HostHangTest, IsToldAndTheRestIsDone) {
  const Hang& hang = GetParam();
  std::vector<std::string> args = {"--time-limit", "0.3"};
  args.insert(args.end(), hang.args.begin(), hang.args.end());
  const RunResult run = RunCrashing(hang.where, "hang", args, "10,20,30\nCRASH=1,2,3\n0,0,0\n");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(Lines(run.out), hang.out) << run.out;
  std::string err = hang.err;
  for (std::size_t at = err.find('@'); at != std::string::npos; at = err.find('@', at)) {
    err.replace(at, 1, crash_.string());
  }
  EXPECT_EQ(run.err, err);
}

const Hang kHangs[] = {
    {"PluginInfo",
     {"10,20,30"},
     {"RGB    10, 20, 30     #0A141E", "HLS    211, 20, 128   (L, S 0\u2013255)",
      "CMYK   20,10,0,225", "YUV    18, 7, -6", "DWORD  1971210        0x1E140A",
      "CMY    245, 235, 225"},
     "kcxhost: @: hung in PluginInfo (no return within 0.3 seconds)\n"},
    {"RGBtoX",
     {"10,20,30"},
     {"RGB    10, 20, 30     #0A141E", "HLS    211, 20, 128   (L, S 0\u2013255)",
      "CMYK   20,10,0,225", "YUV    18, 7, -6", "DWORD  1971210        0x1E140A",
      "CMY    245, 235, 225"},
     "kcxhost: @: hung in RGBtoX (no return within 0.3 seconds)\n"},
    {"XtoRGB",
     {"CRASH=1,2,3"},
     {},
     "kcxhost: CRASH \"1,2,3\": @: hung in XtoRGB (no return within 0.3 seconds)\n"},
    {"RGBtoX",
     {"convert", "--to", "HLS,CRASH,RGB"},
     {"211,20,128\t\t10,20,30", "", "0,0,0\t\t0,0,0"},
     "kcxhost: line 1: @: hung in RGBtoX (no return within 0.3 seconds); the CRASH column is "
     "empty from here on\n"
     "kcxhost: line 2: CRASH \"1,2,3\": @: hung in RGBtoX (no return within 0.3 seconds)\n"},
    {"XtoRGB",
     {"convert", "--to", "HLS,CRASH"},
     {"211,20,128\t10,20,30", "", "0,0,0\t"},
     "kcxhost: line 2: CRASH \"1,2,3\": @: hung in XtoRGB (no return within 0.3 seconds); the "
     "CRASH column is empty from here on\n"},
    {"RGBtoX",
     {},
     {"RGB    10, 20, 30     #0A141E", "HLS    211, 20, 128   (L, S 0\u2013255)",
      "CMYK   20,10,0,225", "YUV    18, 7, -6", "DWORD  1971210        0x1E140A",
      "CMY    245, 235, 225", "RGB    0, 0, 0        #000000",
      "HLS    0, 0, 0        (L, S 0\u2013255)", "CMYK   0,0,0,255", "YUV    0, 0, 0",
      "DWORD  0              0x000000", "CMY    255, 255, 255"},
     "kcxhost: line 1: @: hung in RGBtoX (no return within 0.3 seconds)\n"
     "kcxhost: line 2: CRASH \"1,2,3\": @: hung in RGBtoX (no return within 0.3 seconds)\n"},
};

INSTANTIATE_TEST_SUITE_P(EveryPath, HostHangTest, ::testing::ValuesIn(kHangs),
                         [](const ::testing::TestParamInfo<Hang>& info) {
                           std::string name = std::string(info.param.where) + "_";
                           if (info.param.args.empty()) return name + "lines";
                           name += info.param.args[0] == "convert" ? "convert" : "show";
                           return name;
                         });

// Part way through: the lines before the crash hold the model, the line it
// happens on and every later one leave its column empty, and one message
// says so with the line number; JSON lines leave the model out.
TEST_F(HostHostileTest, CrashPartWayThroughConvertEmptiesItsColumnFromThere) {
  environment_["KCX_CRASH_AFTER"] = "2";
  const std::string input = "10,20,30\n1,2,3\n255,0,0\n0,0,0\n";
  RunResult run = RunCrashing("RGBtoX", "segv", {"convert", "--to", "CRASH,CMY"}, input);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{"10,20,30\t245,235,225", "1,2,3\t254,253,252",
                                                      "\t0,255,255", "\t255,255,255"}));
  EXPECT_EQ(run.err, "kcxhost: line 3: " + crash_.string() +
                         ": crashed in RGBtoX (segmentation fault); the CRASH column is empty from "
                         "here on\n");
  run = RunCrashing("RGBtoX", "segv", {"--json", "convert", "--to", "CRASH,CMY"}, input);
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> out = Lines(run.out);
  ASSERT_EQ(out.size(), 4u) << run.out;
  EXPECT_NE(out[1].find("{\"name\":\"CRASH\",\"kind\":\"ThreeNumbers\",\"value\":[1,2,3]}"),
            std::string::npos)
      << out[1];
  EXPECT_EQ(out[2],
            "{\"rgb\":[255,0,0],\"hex\":\"#FF0000\",\"models\":[{\"name\":\"CMY\",\"kind\":"
            "\"ThreeNumbers\",\"value\":[0,255,255]}]}");
  EXPECT_EQ(out[3].find("CRASH"), std::string::npos) << out[3];
  EXPECT_EQ(run.err, "kcxhost: line 3: " + crash_.string() +
                         ": crashed in RGBtoX (segmentation fault); the CRASH value is left out "
                         "from here on\n");
}

}  // namespace
