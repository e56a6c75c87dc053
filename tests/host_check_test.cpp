// kcxhost check as a module's author runs it: our five modules conform, and
// each module broken on purpose (tests/broken_modules) is caught with the
// fault it has, its report on standard output and the exit status 1.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace kcx::test;

std::string BrokenModule(const std::string& name) {
  return (fs::path(KCX_BROKEN_MODULE_DIR) / (name + ".KCX")).string();
}

// The report's lines led by `status` ("ok", "FAIL", ...), without the lead.
std::vector<std::string> LinesLedBy(const std::string& report, const std::string& status) {
  std::string lead = "  " + status;
  lead.resize(8, ' ');
  std::vector<std::string> found;
  for (const std::string& line : Lines(report)) {
    if (line.rfind(lead, 0) == 0) found.push_back(line.substr(lead.size()));
  }
  return found;
}

bool StartsWith(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}

using CheckTest = HostTest;

TEST_F(CheckTest, OurFiveModulesConform) {
  std::vector<std::string> args = {"check"};
  for (const char* model : kModels) args.push_back(kcx::test::ModulePathOf(model));
  RunResult run = RunBare(args);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(LinesLedBy(run.out, "FAIL").empty()) << run.out;
  EXPECT_TRUE(LinesLedBy(run.out, "warn").empty()) << run.out;
  for (const char* model : kModels) {
    const std::string file = std::string(model) + ".KCX";
    EXPECT_NE(run.out.find("\n" + file + " conforms\n"), std::string::npos) << file << run.out;
  }
  // What the report says of one of them, line by line.
  const std::vector<std::string> ok = LinesLedBy(run.out, "ok");
  const std::string expected[] = {
      "exports PluginInfo RGBtoX XtoRGB PluginInitialize ColorSetting and nothing else",
      "PluginInfo: \"HLS\" by \"Talvek\", versions 100 (low half) and 101 (high half), extra null",
      "PluginInfo: \"CMYK\" by \"Talvek\", versions 101 (low half) and 100 (high half), extra "
      "holds 0",
      "RGBtoX: returns 1 and kind Text for all 16777216 colours, and writes no field the kind "
      "does not name",
      "the static behind extra still holds 0 after every call",
  };
  for (const std::string& line : expected) {
    EXPECT_NE(std::find(ok.begin(), ok.end(), line), ok.end()) << "missing: " << line << "\n"
                                                               << run.out;
  }
  // The round trips as the models promise them: CMYK, DWORD and CMY exact.
  const std::vector<std::string> info = LinesLedBy(run.out, "info");
  ASSERT_EQ(info.size(), 5u) << run.out;
  const std::string exact =
      "round trip XtoRGB(RGBtoX(colour)): 16777216 colours exact, 0 within 1 per channel, 0 "
      "further off, 0 refused";
  EXPECT_EQ(info[1], exact) << "CMYK";
  EXPECT_EQ(info[3], exact) << "DWORD";
  EXPECT_EQ(info[4], exact) << "CMY";
  EXPECT_TRUE(StartsWith(info[0], "round trip XtoRGB(RGBtoX(colour)): 2581712 colours exact,"))
      << info[0];
}

struct BrokenCase {
  const char* module;
  int status;
  std::vector<std::string> failures;  // the FAIL lines, each by its start, in order
  const char* warning;                // the start of the one warn line, or ""
};

// module, status, FAIL lines, warn line
const BrokenCase kBrokenCases[] = {
    {"EXTRAEXPORT", 1, {"exports more than the contract: Helper"}, ""},
    {"NOXTORGB", 1, {"exports lack XtoRGB", "cannot be loaded: "}, ""},
    {"BADINFO",
     1,
     {"PluginInfo: reserved is 7, not 0", "PluginInfo's author is empty",
      "PluginInfo: the model is named \"OTHER\", but the file BADINFO.KCX"},
     ""},
    {"TOUCHY",
     1,
     {"RGBtoX of 0,0,0 gives kind ThreeNumbers but also writes text (and 16777215 more colours)"},
     ""},
    {"KINDFLIP",
     1,
     {"RGBtoX gives kind ThreeNumbers for 0,0,0 but SingleNumber for 0,0,255 (and 65535 more "
      "colours)"},
     ""},
    {"KINDREADER",
     1,
     {"XtoRGB of 255,255,255 (what RGBtoX gives for 0,0,0) gives 1 and 0,0,0 with kind "
      "ThreeNumbers, but 0 with kind 0"},
     ""},
    {"EXTRAWRITE", 1, {"the static behind extra holds 16777216 after the calls, not 0"}, ""},
    {"CRASHY", 1, {"crashed (illegal instruction) in RGBtoX of colour 128,64,32 (#804020)"}, ""},
    {"HANGY",
     1,
     {"hung (no return within 2 s) in XtoRGB of what RGBtoX gives for colour 55,0,0 "
      "(#370000; numbers 200,255,255)"},
     ""},
    // Allowed: a model may say what a refusal leaves. A host must not rely on it.
    {"REFUSALWRITE",
     0,
     {},
     "refusing -2147483648,-2147483648,-2147483648 (a probe), XtoRGB writes red 0"},
};

class BrokenModuleTest : public HostTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenModuleTest, CheckFindsTheFault) {
  const BrokenCase& c = GetParam();
  RunResult run = RunBare({"check", "--time-limit", "2", BrokenModule(c.module)});
  EXPECT_EQ(run.status, c.status) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> failures = LinesLedBy(run.out, "FAIL");
  ASSERT_EQ(failures.size(), c.failures.size()) << run.out;
  for (std::size_t i = 0; i < failures.size(); ++i) {
    EXPECT_TRUE(StartsWith(failures[i], c.failures[i]))
        << "expected: " << c.failures[i] << "\nactual:   " << failures[i];
  }
  const std::vector<std::string> warnings = LinesLedBy(run.out, "warn");
  if (std::string(c.warning).empty()) {
    EXPECT_TRUE(warnings.empty()) << run.out;
  } else {
    ASSERT_EQ(warnings.size(), 1u) << run.out;
    EXPECT_TRUE(StartsWith(warnings[0], c.warning)) << warnings[0];
  }
  const std::string file = std::string(c.module) + ".KCX";
  const std::string verdict =
      c.failures.empty() ? file + " conforms"
                         : file + " does not conform (" + std::to_string(c.failures.size()) +
                               (c.failures.size() == 1 ? " failure)" : " failures)");
  ASSERT_FALSE(Lines(run.out).empty());
  EXPECT_EQ(Lines(run.out).back(), verdict);
}

INSTANTIATE_TEST_SUITE_P(Broken, BrokenModuleTest, ::testing::ValuesIn(kBrokenCases),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) {
                           return std::string(info.param.module);
                         });

TEST_F(CheckTest, AnyFileThatDoesNotConformMakesTheStatusOne) {
  RunResult run = RunBare({"check", kcx::test::ModulePathOf("DWORD"), BrokenModule("TOUCHY"),
                           kcx::test::ModulePathOf("CMY")});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("\nDWORD.KCX conforms\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nTOUCHY.KCX does not conform (1 failure)\n"), std::string::npos);
  EXPECT_NE(run.out.find("\nCMY.KCX conforms\n"), std::string::npos) << run.out;
}

TEST_F(CheckTest, FilesThatAreNotModules) {
  WriteFile(temp_ / "TEXT.KCX", "not a module at all\n");
  RunResult run = RunBare({"check", (temp_ / "TEXT.KCX").string()});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(LinesLedBy(run.out, "FAIL"),
            std::vector<std::string>{"neither an ELF shared object nor a Windows DLL"})
      << run.out;

#ifndef _WIN32
  // A shared library with none of the exports: the C library.
  run = RunBare({"check", CLibraryPath()});
  EXPECT_EQ(run.status, 1) << run.out;
  const std::vector<std::string> failures = LinesLedBy(run.out, "FAIL");
  ASSERT_EQ(failures.size(), 3u) << run.out;
  EXPECT_EQ(failures[0], "exports lack PluginInfo RGBtoX XtoRGB");
  EXPECT_TRUE(StartsWith(failures[1], "exports more than the contract: ")) << failures[1];
  EXPECT_TRUE(StartsWith(failures[2], "cannot be loaded: ")) << failures[2];
#endif
}

// A 32-bit Windows DLL as a linker lays it out, with one section holding the
// export directory and the exports named `names` (functions at made-up
// addresses); the library name is `library`.
std::string SmallDll(const std::string& library, const std::vector<std::string>& names) {
  std::string file(0x400, '\0');
  auto put16 = [&](std::size_t at, uint32_t v) {
    file[at] = static_cast<char>(v & 0xFF);
    file[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  auto put32 = [&](std::size_t at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  constexpr uint32_t kSection = 0x1000;  // its address in the image
  constexpr uint32_t kRaw = 0x200;       // its place in the file
  file[0] = 'M';
  file[1] = 'Z';
  put32(0x3C, 0x40);           // e_lfanew
  put32(0x40, 0x00004550);     // "PE\0\0"
  put16(0x44, 0x14C);          // i386
  put16(0x46, 1);              // one section
  put16(0x54, 0xE0);           // the PE32 optional header's size
  put16(0x56, 0x2102);         // a 32-bit executable DLL
  put16(0x58, 0x10B);          // PE32
  put32(0x58 + 92, 16);        // data directories
  put32(0x58 + 96, kSection);  // the export directory's address...
  put32(0x58 + 100, 0x100);    // ...and size
  const std::size_t header = 0x58 + 0xE0;
  std::memcpy(&file[header], ".edata", 6);
  put32(header + 8, 0x200);      // VirtualSize
  put32(header + 12, kSection);  // VirtualAddress
  put32(header + 16, 0x200);     // SizeOfRawData
  put32(header + 20, kRaw);      // PointerToRawData
  const uint32_t count = static_cast<uint32_t>(names.size());
  const uint32_t functions = kSection + 40, nameTable = functions + 4 * count,
                 ordinals = nameTable + 4 * count;
  uint32_t text = ordinals + 2 * count;  // the strings follow
  auto putString = [&](const std::string& s) {
    const uint32_t at = text;
    std::memcpy(&file[kRaw + (at - kSection)], s.c_str(), s.size() + 1);
    text += static_cast<uint32_t>(s.size()) + 1;
    return at;
  };
  put32(kRaw + 12, putString(library));  // Name
  put32(kRaw + 16, 1);                   // Base
  put32(kRaw + 20, count);               // NumberOfFunctions
  put32(kRaw + 24, count);               // NumberOfNames
  put32(kRaw + 28, functions);
  put32(kRaw + 32, nameTable);
  put32(kRaw + 36, ordinals);
  for (uint32_t i = 0; i < count; ++i) {
    put32(kRaw + (functions - kSection) + 4 * i, 0x2000 + 16 * i);
    put32(kRaw + (nameTable - kSection) + 4 * i, putString(names[i]));
    put16(kRaw + (ordinals - kSection) + 2 * i, i);
  }
  return file;
}

// The export table of a Windows module is read from the file on any
// system; decorated names are caught before anything runs.
TEST_F(CheckTest, ReadsTheExportsOfAWindowsDll) {
  const fs::path dll = temp_ / "RGBX.KCX";
  WriteFile(dll, SmallDll("RGBX.KCX", {"PluginInfo", "_RGBtoX@8", "XtoRGB", "Extra"}));
  RunResult run = RunBare({"check", dll.string()});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_EQ(LinesLedBy(run.out, "ok"),
            std::vector<std::string>{"PE32 DLL (32-bit Windows), library name RGBX.KCX"})
      << run.out;
  std::vector<std::string> failures = LinesLedBy(run.out, "FAIL");
  ASSERT_GE(failures.size(), 3u) << run.out;
  EXPECT_EQ(failures[0], "exports lack RGBtoX");
  EXPECT_EQ(failures[1], "exports decorated names _RGBtoX@8 (a host binds the undecorated ones)");
  EXPECT_EQ(failures[2], "exports more than the contract: Extra");
#ifndef _WIN32
  ASSERT_EQ(failures.size(), 4u) << run.out;
  EXPECT_TRUE(StartsWith(failures[3], "this kcxhost (ELF ")) << failures[3];
#endif

  WriteFile(dll, SmallDll("OTHER.DLL", {"PluginInfo", "RGBtoX", "XtoRGB"}));
  run = RunBare({"check", dll.string()});
  failures = LinesLedBy(run.out, "FAIL");
  ASSERT_FALSE(failures.empty()) << run.out;
  EXPECT_EQ(failures[0],
            "PE32 DLL (32-bit Windows) whose library name is \"OTHER.DLL\", not RGBX.KCX");
  EXPECT_EQ(LinesLedBy(run.out, "ok"),
            std::vector<std::string>{"exports PluginInfo RGBtoX XtoRGB and nothing else"});
}

TEST_F(CheckTest, MissingFilesAndNoFilesAreBadUsage) {
  const std::string missing = (temp_ / "NOSUCH.KCX").string();
  RunResult run = RunBare({"check", missing});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "kcxhost: check: " + missing + ": no such file\n");

  run = RunBare({"check"});
  EXPECT_EQ(run.status, 2);
  ExpectOneErrorLine(run, "kcxhost: ", "no file");

  run = RunBare({"check", "--time-limit", "0", kcx::test::ModulePathOf("CMY")});
  EXPECT_EQ(run.status, 2);
  ExpectOneErrorLine(run, "kcxhost: ", "a time limit of 0");
}

}  // namespace
