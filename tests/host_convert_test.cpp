// kcxhost convert as a user runs it: colours on standard input, one line out
// per line in, errors with their line numbers, JSON lines, and input of any
// size in flat memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/sanitizers.h"
#include "host_harness.h"
#include "notation/packed_colour.h"
#include "test_support.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace kcx::test;

using ConvertTest = HostTest;

struct LineCase {
  const char* to;
  const char* input;   // one line
  const char* output;  // its line of output; "" for a line that fails
};

// --to, input line, output line
const LineCase kLineCases[] = {
    {"HLS", "10,20,30", "211,20,128"},
    {"HLS", "  10 20 30\r", "211,20,128"},  // blanks and a CR line end are cut
    {"CMYK", "#0A141E", "20,10,0,225"},
    {"YUV,DWORD", "rgb(10, 20, 30)", "18,7,-6\t1971210"},
    {"RGB", "#abc", "170,187,204"},
    {"HEX", "tomato", "#FF6347"},
    {"RGB,HEX", "HLS=211,20,128", "10,20,30\t#0A141E"},
    {"rgb", "cmyk 20,10,0,200", "35,45,55"},
    {"cmy,hex", "DWORD=0x563412", "237,203,169\t#123456"},
    {"all", "10,20,30", "211,20,128\t20,10,0,225\t18,7,-6\t1971210\t245,235,225"},
    {"CMY,CMY", "white", "0,0,0\t0,0,0"},
    {"HLS", "256,0,0", ""},
    {"HLS", "HLS=360,0,0", ""},
    {"HLS", "tomatoe", ""},
    {"HLS", "XYZ=1,2,3", ""},
};

TEST_F(ConvertTest, EachLineInTheChosenNotations) {
  for (const LineCase& c : kLineCases) {
    RunResult run = Run({"convert", "--to", c.to}, std::string(c.input) + "\n");
    const std::string what = std::string("--to ") + c.to + " of \"" + c.input + "\"";
    EXPECT_EQ(run.out, std::string(c.output) + "\n") << what;
    if (std::string(c.output).empty()) {
      EXPECT_EQ(run.status, 1) << what;
      ExpectOneErrorLine(run, "kcxhost: line 1: ", what);
    } else {
      EXPECT_EQ(run.status, 0) << what << ": " << run.err;
      EXPECT_EQ(run.err, "") << what;
    }
  }
}

// As on the command line, a text value with blanks is told the form the
// module writes: its own numbers between commas where the module takes them.
TEST_F(ConvertTest, ATextValueWithBlanksIsToldTheFormTheModuleWrites) {
  RunResult run = Run({"convert", "--to", "DWORD"}, "CMYK 20 10 0 225\nCMYK 20,10,0,225\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "\n1971210\n");
  EXPECT_EQ(run.err,
            "kcxhost: line 1: CMYK \"20 10 0 225\": not a valid CMYK value (C, M, Y, K "
            "0\u2013255; CMYK writes values like \"20,10,0,225\")\n");
}

TEST_F(ConvertTest, BadLinesAreReportedByNumberAndTheRunGoesOn) {
  RunResult run =
      Run({"convert", "--to", "DWORD"}, "1,2,3\n300,0,0\n\n#FFFFFF\nHLS 400 0 0\nrde\n0,0,1");
  EXPECT_EQ(run.status, 1);
  // The last line has no line end, and still counts.
  EXPECT_EQ(run.out, "197121\n\n\n16777215\n\n\n65536\n");
  EXPECT_EQ(
      Lines(run.err),
      (std::vector<std::string>{
          "kcxhost: line 2: RGB \"300,0,0\": 300 is not a channel value (0..255)",
          "kcxhost: line 5: HLS \"400 0 0\": not a valid HLS value (H 0\u2013359, L, S 0\u2013255)",
          "kcxhost: line 6: unknown colour name \"rde\" (did you mean \"red\"?)"}));

  // A line too long for a block fails alone.
  const std::string longLine(100000, '1');
  run = Run({"convert", "--to", "HEX"}, "1,2,3\n" + longLine + "\n4,5,6\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "#010203\n\n#040506\n");
  EXPECT_EQ(run.err, "kcxhost: line 2: longer than 65535 bytes\n");
}

TEST_F(ConvertTest, JsonLinesWithTheChosenModels) {
  RunResult run = Run({"convert", "--to", "CMYK,HLS", "--json"}, "10,20,30\nbad\n\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(
      Lines(run.out),
      (std::vector<std::string>{
          "{\"rgb\":[10,20,30],\"hex\":\"#0A141E\",\"models\":["
          "{\"name\":\"CMYK\",\"kind\":\"Text\",\"value\":\"20,10,0,225\"},"
          "{\"name\":\"HLS\",\"kind\":\"ThreeNumbers\",\"value\":[211,20,128],"
          "\"setting\":{\"value\":0,\"words\":\"L, S 0\u2013255\"}}]}",
          "{\"line\":2,\"error\":\"unknown colour name \\\"bad\\\" (did you mean \\\"red\\\"?)\"}",
          "{}"}));
  // The global option may come before the command, too.
  RunResult before = Run({"--json", "convert", "--to", "CMYK,HLS"}, "10,20,30\nbad\n\n");
  EXPECT_EQ(before.out, run.out);
}

// Every notation agrees with the module's own RGBtoX, for colours all over
// the cube.
TEST_F(ConvertTest, AgreesWithEachModulesOwnConversion) {
  std::mt19937 pick(2024);
  std::vector<RGBColor> colours;
  std::string input;
  for (int i = 0; i < 4096; ++i) {
    const uint32_t packed = pick() & 0xFFFFFFu;
    colours.push_back(kcx::host::FromRRGGBB(packed));
    input += std::to_string(packed >> 16) + "," + std::to_string((packed >> 8) & 0xFFu) + "," +
             std::to_string(packed & 0xFFu) + "\n";
  }
  RunResult run = Run({"convert", "--to", "all"}, input);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), colours.size());
  std::vector<std::unique_ptr<kcx::host::PluginModule>> modules;
  for (const char* model : kModels) modules.push_back(LoadModule(model));
  for (std::size_t i = 0; i < colours.size(); ++i) {
    std::string expected;
    for (const auto& module : modules) {
      XValue value{};
      module->rgbToX(&colours[i], &value);
      if (!expected.empty()) expected += '\t';
      if (value.kind == Text) {
        expected += value.text;
      } else if (value.kind == SingleNumber) {
        expected += std::to_string(value.component1);
      } else {
        expected += std::to_string(value.component1) + "," + std::to_string(value.component2) +
                    "," + std::to_string(value.component3);
      }
    }
    ASSERT_EQ(lines[i], expected) << "colour " << colours[i];
  }
}

TEST_F(ConvertTest, HlsValuesOnTheScaleOfTheSettingsFile) {
  WriteFile(ini_, "[Plug-in]\nHlsRange0to100=1\n");
  RunResult run = Run({"convert", "--to", "HLS,RGB"}, "10,20,30\nHLS=211,8,50\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "211,8,50\t10,20,30\n211,8,50\t10,20,30\n");
}

TEST_F(ConvertTest, NotationsThatAreNotLoadedAreBadUsage) {
  struct {
    std::vector<std::string> args;
    const char* error;
  } const cases[] = {
      {{"convert", "--to", "HSL"}, "kcxhost: --to: no model named \"HSL\" (did you mean HLS?)\n"},
      {{"convert", "--to", "HLS,,YUV"}, "kcxhost: --to: an empty name in \"HLS,,YUV\"\n"},
      {{"convert", "--to", "XYZ"},
       "kcxhost: --to: no model named \"XYZ\" (loaded: HLS, CMYK, YUV, DWORD, CMY)\n"},
  };
  for (const auto& c : cases) {
    RunResult run = Run(c.args, "10,20,30\n");
    EXPECT_EQ(run.status, 2) << Joined(c.args);
    EXPECT_EQ(run.out, "") << Joined(c.args);
    EXPECT_EQ(run.err, c.error) << Joined(c.args);
  }
  RunResult run = Run({"convert"}, "10,20,30\n");
  EXPECT_EQ(run.status, 2);
  ExpectOneErrorLine(run, "kcxhost: ", "no --to");
}

#ifndef _WIN32

// Millions of lines through a few blocks of memory: the program's peak size
// does not grow with the input. (Holding the 36 MB of input, or the output,
// would take it far past the limit.)
TEST_F(ConvertTest, MemoryStaysFlatWhateverTheInputsLength) {
#ifdef KCX_SANITIZER_SHADOW
  GTEST_SKIP() << "a sanitizer's shadow memory has a size of its own";
#endif
  const fs::path input = temp_ / "many.txt";
  {
    std::ofstream out(input, std::ios::binary);
    std::string block;
    for (uint32_t i = 0; i < 3000000; ++i) {
      block += std::to_string(i & 0xFF) + "," + std::to_string((i >> 8) & 0xFF) + "," +
               std::to_string((i >> 16) & 0xFF) + "\n";
      if (block.size() > 65536) {
        out << block;
        block.clear();
      }
    }
    out << block << "DWORD=16777215\n";
  }
  const fs::path output = temp_ / "many.out";
  std::vector<std::string> argv = {KCX_HOST_PATH, "--plugins",   plugins_.string(),
                                   "--ini",       ini_.string(), "convert",
                                   "--to",        "CMYK"};
  const int status = RunProcess(argv, environment_, input, output, temp_ / "many.err");
  EXPECT_EQ(status, 0) << ReadFile(temp_ / "many.err");
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  constexpr long kLimitKilobytes = 24 * 1024;
  EXPECT_LT(usage.ru_maxrss, kLimitKilobytes) << "peak size in kilobytes";
  // One line out per line in, the last one white's.
  std::ifstream out(output, std::ios::binary);
  uint64_t lines = 0;
  std::string line;
  std::string last;
  while (std::getline(out, line)) {
    ++lines;
    last.swap(line);
  }
  EXPECT_EQ(lines, 3000001u);
  EXPECT_EQ(last, "0,0,0,0");
}

#endif

// --header names the columns first; --to all is every model in display order.
TEST_F(ConvertTest, HeaderNamesTheColumns) {
  RunResult run = Run({"convert", "--to", "rgb,hex,hls", "--header"}, "10,20,30\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "RGB\tHEX\tHLS\n10,20,30\t#0A141E\t211,20,128\n");
  run = Run({"convert", "--to", "all", "--header"}, "");
  EXPECT_EQ(run.out, "HLS\tCMYK\tYUV\tDWORD\tCMY\n");
  run = Run({"convert", "--to", "HLS", "--header", "--json"}, "10,20,30\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "kcxhost: convert: --header writes no JSON; use one or the other\n");
}

// A blank line gives a blank line, and in JSON an empty object, so that
// every output line is one JSON value.
TEST_F(ConvertTest, BlankLineIsAnEmptyObjectInJson) {
  const RunResult run = Run({"convert", "--to", "HEX", "--json"}, "\n#0A141E\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(run.out).at(0), "{}");
}

// Files as a filter takes them, in turn, "-" for standard input; messages
// name the file and its line, and a file that cannot be read is told while
// the others are converted.
TEST_F(ConvertTest, FilesAreReadInTurnAndNamedInMessages) {
  const fs::path first = temp_ / "first.txt";
  const fs::path second = temp_ / "second.txt";
  WriteFile(first, "10,20,30\nbad\n");
  WriteFile(second, "\xEF\xBB\xBF#FFFFFF\n");
  const fs::path missing = temp_ / "missing.txt";
  RunResult run = Run({"convert", "--to", "HEX", first.string(), "-", second.string()}, "tomato\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "#0A141E\n\n#FF6347\n#FFFFFF\n");
  EXPECT_EQ(run.err, "kcxhost: " + first.string() +
                         ":2: unknown colour name \"bad\" (did you mean \"red\"?)\n");

  run = Run({"convert", "--to", "HEX", "--json", missing.string(), first.string()});
  EXPECT_EQ(run.status, 2);
  std::string jsonPath;  // the path as a JSON string holds it
  for (char c : first.string()) jsonPath += c == '\\' ? std::string("\\\\") : std::string(1, c);
  EXPECT_EQ(Lines(run.out).at(1), "{\"file\":" + std::string("\"") + jsonPath +
                                      "\",\"line\":2,\"error\":\"unknown colour name "
                                      "\\\"bad\\\" (did you mean \\\"red\\\"?)\"}");
  ASSERT_FALSE(Lines(run.err).empty());
  EXPECT_EQ(Lines(run.err).at(0).rfind("kcxhost: " + missing.string() + ": cannot read (", 0), 0u)
      << run.err;
}

}  // namespace
