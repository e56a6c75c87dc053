// What the host shows can be typed back: a module's name and text in code
// page 932 shown as UTF-8, typed as UTF-8 in every path the host reads a
// value from, reach the module as the bytes it wrote; several-word CSS names
// are a colour wherever one is read; and convert keeps each model's calls in
// the order of the lines when a model reads values and shows them too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_harness.h"

namespace {

using namespace kcx::test;

// TYPED.KCX's name and its text of 10,20,30, as the host shows them (UTF-8).
const std::string kName = "\xE8\x89\xB2\xEF\xBD\xB1\xE8\xA1\xA8\xE3\x82\xA2";  // 色ｱ表ア
const std::string kText =
    "\xE8\x89\xB2(10 20 30)\xEF\xBF\xA2\xE2\x85\xA0\xE3\x83\x9D\xEF\xBD\xB1";  // 色(10 20 30)￢Ⅰポｱ
// The same text as the module writes it, in code page 932.
const std::string kBytes = "\x90\x46(10 20 30)\x81\xCA\x87\x54\x83\x7C\xB1";
// The display's RGB line holds this, however wide the names make its columns.
const char kRgbLine[] = "10, 20, 30     #0A141E";

class HostTypedTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    for (const char* module : {"TYPED.KCX", "ORDER.KCX"}) {
      fs::copy_file(fs::path(KCX_TYPED_MODULE_DIR) / module, plugins_ / module);
    }
  }

  // The first line of `out` that starts with `start`, or "".
  static std::string LineStarting(const std::string& out, const std::string& start) {
    for (const std::string& line : Lines(out)) {
      if (line.rfind(start, 0) == 0) return line;
    }
    return std::string();
  }
};

// The module's text as the display, --json and convert show it, for a colour.
TEST_F(HostTypedTest, TheModulesTextIsShownAsUtf8) {
  RunResult run = Run({"10,20,30"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string row = LineStarting(run.out, kName);
  ASSERT_FALSE(row.empty()) << run.out;
  EXPECT_EQ(row.substr(row.find_first_not_of(' ', kName.size())), kText) << run.out;

  run = Run({"--json", "10,20,30"});
  EXPECT_NE(
      run.out.find("{\"name\":\"" + kName + "\",\"kind\":\"Text\",\"value\":\"" + kText + "\"}"),
      std::string::npos)
      << run.out;

#ifndef _WIN32  // the name as an argument needs the UTF-16 command line there
  run = Run({"convert", "--to", kName}, "10,20,30\n");
  EXPECT_EQ(run.out, kText + "\n") << run.err;
#endif
  run = Run({"convert", "--to", "all"}, "10,20,30\n");
  EXPECT_NE(run.out.find("\t" + kText), std::string::npos) << run.err;
}

struct TypedPath {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::string out;  // a line standard output holds
};

// Every path the host reads a value or a name from, the value typed as the
// host shows it: each reaches the module byte for byte (the module takes no
// other bytes), whatever the name's or text's characters.
const TypedPath kTypedPaths[] = {
    {"Argument", {kName + "=" + kText}, "", kRgbLine},
    {"ArgumentInWords", {kName, kText}, "", kRgbLine},
    {"ArgumentBlanksAroundTheEquals", {kName + " =  " + kText}, "", kRgbLine},
    {"ArgumentJson", {"--json", kName + "=" + kText}, "", "{\"rgb\":[10,20,30]"},
    {"Convert", {"convert", "--to", "RGB"}, kName + "=" + kText + "\n", "10,20,30"},
    {"ConvertIntoItself", {"convert", "--to", kName}, kName + "=" + kText + "\n", kText},
    {"ConvertJson",
     {"convert", "--to", "HEX", "--json"},
     kName + "=" + kText + "\n",
     "{\"rgb\":[10,20,30],\"hex\":\"#0A141E\",\"models\":[]}"},
    {"LineMode", {}, kName + "=" + kText + "\n", kRgbLine},
    {"LineModeInWords", {}, kName + " " + kText + "\n", kRgbLine},
    // Bytes typed in code page 932 itself are no UTF-8, and pass as typed.
    {"ConvertCodePage932Bytes",
     {"convert", "--to", "RGB"},
     "\x90\x46\xB1\x95\x5C\x83\x41=" + kBytes + "\n",
     "10,20,30"},
};

class HostTypedPaths : public HostTypedTest, public ::testing::WithParamInterface<TypedPath> {};

TEST_P(HostTypedPaths, ReachTheModuleAsItWroteThem) {
  const TypedPath& c = GetParam();
  const RunResult run = Run(c.args, c.input);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  bool found = false;
  for (const std::string& line : Lines(run.out)) found = found || line.find(c.out) != line.npos;
  EXPECT_TRUE(found) << "no line holding " << c.out << " in:\n" << run.out;
}

INSTANTIATE_TEST_SUITE_P(Paths, HostTypedPaths, ::testing::ValuesIn(kTypedPaths),
                         [](const auto& info) { return std::string(info.param.name); });

// What cannot reach the module as it wrote it is told, in one line.
TEST_F(HostTypedTest, WhatCodePage932CannotHoldOrNoNameMatchesIsTold) {
  // The euro sign has no code in code page 932.
  RunResult run = Run({"convert", "--to", "RGB"}, kName + "=\xE2\x82\xAC 1\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "kcxhost: line 1: " + kName +
                         " \"\xE2\x82\xAC 1\": \"\xE2\x82\xAC\" (U+20AC) is not in code page 932, "
                         "the modules' text\n");
  // ヂ (83 61) is not ア (83 41): a trail byte is no letter to fold.
  const std::string otherName = "\xE8\x89\xB2\xEF\xBD\xB1\xE8\xA1\xA8\xE3\x83\x82";  // 色ｱ表ヂ
  run = Run({"convert", "--to", "RGB"}, otherName + "=" + kText + "\n");
  EXPECT_EQ(run.status, 1);
  // The nearest name, as shown.
  EXPECT_EQ(run.err, "kcxhost: line 1: no model named \"" + otherName + "\" (did you mean " +
                         kName + "?)\n");
  // A text the module refuses: an example of its form.
  run = Run({"convert", "--to", "RGB"}, kName + "=" + "\xE8\x89\xB2(1 2)\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(kName + " writes values like \"\xE8\x89\xB2(10 20 30)"), std::string::npos)
      << run.err;
}

// ORDER's values count its calls: with convert in batches, a model that
// reads some lines and shows them all gets, line by line, XtoRGB of its value
// and then RGBtoX, or RGBtoX alone for a colour, as one line at a time would.
// Its first call is RGBtoX of black: the host asks a model's kind of value
// before it reads the first one.
TEST_F(HostTypedTest, ValuesIntoTheirOwnModelKeepItsCallsInLineOrder) {
  const std::string input =
      "ORDER=5,1,1\nORDER=7,2,2\n1,2,3\nORDER=300,0,0\nORDER=9,3,3\n\nHLS=0,0,0\nORDER=4,4,4\n";
  RunResult run = Run({"convert", "--to", "ORDER,RGB"}, input);
  EXPECT_EQ(run.status, 1) << run.err;
  // (calls so far, the last value's first number, the colour's red)
  EXPECT_EQ(Lines(run.out),
            (std::vector<std::string>{"3,5,5\t5,1,1", "5,7,7\t7,2,2", "6,7,1\t1,2,3", "",
                                      "9,9,9\t9,3,3", "", "10,9,0\t0,0,0", "12,4,4\t4,4,4"}))
      << run.err;
  EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;

  // Alternating with another model's values that is a target too: each
  // model's calls still in the order of the lines.
  run = Run({"convert", "--to", "ORDER,HLS"}, "ORDER=5,1,1\nHLS=0,0,0\nORDER=7,2,2\nHLS=0,255,0\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{"3,5,5\t0,3,170", "4,5,0\t0,0,0",
                                                      "6,7,7\t0,4,142", "7,7,255\t0,255,0"}))
      << run.err;
  EXPECT_EQ(Run({"convert", "--to", "HLS"}, "5,1,1\n7,2,2\n").out, "0,3,170\n0,4,142\n");
}

// Values converted into their own model come out as converting them to RGB
// and that into the model does, for a number model and a text model, with
// lines of other colours, blank lines and failures among them.
TEST_F(HostTypedTest, ValuesIntoTheirOwnModelAreWhatTheOtherPathsGive) {
  std::string colours;
  for (int i = 0; i < 9000; ++i) {
    colours += std::to_string(i * 7 % 256) + "," + std::to_string(i * 13 % 256) + "," +
               std::to_string(i * 29 % 256) + "\n";
  }
  for (const char* model : {"HLS", "CMYK"}) {
    const RunResult values = Run({"convert", "--to", model}, colours);
    ASSERT_EQ(values.status, 0) << values.err;
    std::string typed;
    int n = 0;
    for (const std::string& value : Lines(values.out)) {
      typed += std::string(model) + "=" + value + "\n";
      if (++n % 1000 == 0) typed += "10,20,30\n\n" + std::string(model) + "=-1,x\n";
    }
    const std::string targets = std::string(model) + ",RGB";
    const RunResult direct = Run({"convert", "--to", targets}, typed);
    const RunResult viaRgb = Run({"convert", "--to", "RGB"}, typed);
    const RunResult again = Run({"convert", "--to", targets}, viaRgb.out);
    EXPECT_EQ(direct.status, 1);
    EXPECT_EQ(Lines(direct.out).size(), Lines(typed).size());
    EXPECT_EQ(direct.out, again.out) << model;
    EXPECT_EQ(direct.err, viaRgb.err) << model;
  }
}

// A CSS name of several words is one colour as one argument, as a convert
// line and in the line mode, in any letter case and spacing; a first word
// that names nothing keeps its message.
TEST_F(HostTypedTest, CssNamesOfSeveralWordsAreAColourWhereverOneIsRead) {
  struct Named {
    const char* typed;
    const char* hex;
  };
  for (const Named& c :
       {Named{"light blue", "#ADD8E6"}, Named{"Light  Blue", "#ADD8E6"},
        Named{"LIGHT\tgoldenrod yellow", "#FAFAD2"}, Named{"dark slate grey", "#2F4F4F"}}) {
    RunResult run = Run({c.typed});
    EXPECT_EQ(run.status, 0) << c.typed << ": " << run.err;
    EXPECT_NE(LineStarting(run.out, "RGB ").find(c.hex), std::string::npos) << run.out;
    run = Run({"convert", "--to", "HEX"}, std::string(c.typed) + "\n");
    EXPECT_EQ(run.out, std::string(c.hex) + "\n") << c.typed << ": " << run.err;
    run = Run({}, std::string(c.typed) + "\n");
    EXPECT_EQ(run.status, 0) << c.typed << ": " << run.err;
    EXPECT_NE(LineStarting(run.out, "RGB ").find(c.hex), std::string::npos) << run.out;
  }
  const RunResult run = Run({"convert", "--to", "HEX"}, "light bleu\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("kcxhost: line 1: no model named \"light\"", 0), 0u) << run.err;
}

// A module named like one of the host's notations is listed with a line
// that says so, and an error on what the notation took names the notation.
TEST_F(HostTest, AModelNamedLikeANotationOfTheHostsIsToldSo) {
  fs::copy_file(fs::path(KCX_TYPED_MODULE_DIR) / "KEPT.KCX", plugins_ / "KEPT.KCX");
  RunResult run = Run({"--list"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\nKEPT.KCX: its values cannot be typed by its name: RGB=VALUE and "
                         "convert --to RGB are the host's own RGB notation\n"),
            std::string::npos)
      << run.out;
  const std::string taken =
      " (RGB is the host's own notation, not the model RGB's, whose values cannot be typed by "
      "its name)\n";
  run = Run({"RGB=1,2"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "kcxhost: RGB \"1,2\": expected 3 numbers, found 2" + taken);
  run = Run({"convert", "--to", "HEX"}, "rgb 1 2\n");
  EXPECT_EQ(run.err, "kcxhost: line 1: RGB \"1 2\": expected 3 numbers, found 2" + taken);
  run = Run({}, "RGB=x\n");
  EXPECT_EQ(run.err.rfind("kcxhost: line 1: RGB \"x\": ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(taken), std::string::npos) << run.err;
  // Without such a module, the message is as it always was.
  fs::remove(plugins_ / "KEPT.KCX");
  EXPECT_EQ(Run({"RGB=1,2"}).err, "kcxhost: RGB \"1,2\": expected 3 numbers, found 2\n");
}

}  // namespace
