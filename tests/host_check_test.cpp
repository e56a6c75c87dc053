// kcxhost check as a module's author runs it: our five modules conform, and
// each module broken on purpose (tests/broken_modules) is caught with the
// fault it has, its report on standard output and the exit status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "check_harness.h"
#include "common/sanitizers.h"
#include "host_harness.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>

#include <cerrno>
#include <csignal>

#include "pty_harness.h"
#endif

namespace {

namespace fs = std::filesystem;
using namespace kcx::test;

bool StartsWith(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}

using CheckTest = HostTest;

// The options that leave ColorSetting out where its question would show on
// screen (Windows): there its check is a skip, and the status says so.
#ifdef _WIN32
const std::vector<std::string> kNoQuestionOnScreen = {"--skip", "color-setting"};
#else
const std::vector<std::string> kNoQuestionOnScreen = {};
#endif

// Every model the build makes, the test-only ones too.
TEST_F(CheckTest, EveryBuiltModelConforms) {
  std::vector<std::string> args = {"check"};
  args.insert(args.end(), kNoQuestionOnScreen.begin(), kNoQuestionOnScreen.end());
  for (const kcx::built::BuiltModel& model : kBuiltModels) args.push_back(model.path);
  RunResult run = RunBare(args);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(LinesLedBy(run.out, "FAIL").empty()) << run.out;
  EXPECT_TRUE(LinesLedBy(run.out, "warn").empty()) << run.out;
  for (const kcx::built::BuiltModel& model : kBuiltModels) {
    const std::string file = std::string(model.name) + ".KCX";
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
  };
  for (const std::string& line : expected) {
    EXPECT_NE(std::find(ok.begin(), ok.end(), line), ok.end()) << "missing: " << line << "\n"
                                                               << run.out;
  }
  // Each static behind extra (CMYK's among them), looked at after every call.
  const auto count = [&](const std::string& part) {
    return std::count_if(ok.begin(), ok.end(), [&](const std::string& line) {
      return line.find(part) != std::string::npos;
    });
  };
  EXPECT_GE(count(", extra holds 0"), 1) << run.out;
  EXPECT_EQ(count("the static behind extra held 0 each time it was looked at: after each of "),
            count(", extra holds 0"))
      << run.out;
  // The round trips as the models promise them: CMYK, DWORD and CMY exact.
  std::vector<std::string> info = LinesLedBy(run.out, "info");
  std::vector<std::string> roundTrips;
  for (const std::string& line : info) {
    if (StartsWith(line, "round trip ")) roundTrips.push_back(line);
  }
  ASSERT_EQ(roundTrips.size(), kBuiltModels.size()) << run.out;  // one a model, in order
  info = roundTrips;
  const std::string exact =
      "round trip XtoRGB(RGBtoX(colour)): 16777216 colours exact, 0 within 1 per channel, 0 "
      "further off, 0 refused";
  EXPECT_EQ(info[1], exact) << "CMYK";
  EXPECT_EQ(info[3], exact) << "DWORD";
  EXPECT_EQ(info[4], exact) << "CMY";
  EXPECT_TRUE(StartsWith(info[0], "round trip XtoRGB(RGBtoX(colour)): 2581712 colours exact,"))
      << info[0];
}

#ifdef _WIN32
[[maybe_unused]] constexpr const char* kUnloadCrash =
    "crashed (access violation) while being unloaded";
#else
[[maybe_unused]] constexpr const char* kUnloadCrash =
    "crashed (segmentation fault) while being unloaded";
#endif

struct BrokenCase {
  const char* module;
  int status;
  std::vector<std::string> failures;  // the FAIL lines, each by its start, in order
  const char* warning;                // the start of the one warn line, or ""
  const char* check;                  // the id of the check that finds it
  // Only a hang is found by the time limit: the other cases have the
  // default, so that a busy machine cannot turn them into hangs.
  bool hang = false;
  // A module that can end or stop the check where it is not kept apart.
  bool needsNamespace = false;
  std::vector<std::string> options = {};  // more options for the check
  const char* info = "";                  // the start of an info line there must be, or ""
  // Built with AddressSanitizer: checked with its runtime preloaded, as the
  // guide shows, and its report (on the child's standard error) in the FAIL.
  bool sanitized = false;
  std::size_t warnCount = 1;  // how many warn lines, the first led by `warning`
};

// The environment a sanitized module is checked in; false if this build
// has no sanitizer runtime to preload.
bool PreloadSanitizer(std::map<std::string, std::string>& environment) {
  const std::string runtime = KCX_ASAN_RUNTIME;
  if (runtime.empty()) return false;
  environment["LD_PRELOAD"] = runtime;
  environment["ASAN_OPTIONS"] = "detect_leaks=0:print_legend=0";
  return true;
}

// A failing case names itself: its module and the check that finds the fault.
void PrintTo(const BrokenCase& c, std::ostream* out) {
  *out << c.module << ".KCX, found by check \"" << c.check << "\"";
}

// module, status, FAIL lines, warn line, check, whether the fault is a hang
const BrokenCase kBrokenCases[] = {
    {"EXTRAEXPORT", 1, {"exports more than the contract: Helper"}, "", "exports"},
    {"NOXTORGB", 1, {"exports lack XtoRGB", "cannot be loaded: "}, "", "load"},
    {"BADINFO",
     1,
     {"PluginInfo: reserved is 7, not 0", "PluginInfo's author is empty",
      "PluginInfo: the model is named \"OTHER\", but the file BADINFO.KCX"},
     "",
     "identity"},
    {"TOUCHY",
     1,
     {"RGBtoX of 0,0,0 gives kind ThreeNumbers but also writes text (and 16777215 more colours)"},
     "",
     "rgbtox-sweep"},
    {"KINDFLIP",
     1,
     {"RGBtoX gives kind ThreeNumbers for 0,0,0 but SingleNumber for 0,0,255 (and 65535 more "
      "colours)",
      // Its own XtoRGB takes back none of the single numbers.
      "XtoRGB refuses what RGBtoX gives for 65536 colours: 0,0,255 gives 16711680;"},
     "",
     "rgbtox-sweep"},
    {"KINDREADER",
     1,
     {"XtoRGB of 255,255,255 (what RGBtoX gives for 0,0,0) gives 1 and 0,0,0 with kind "
      "ThreeNumbers, but 0 with kind 0"},
     "",
     "kind-independence"},
    // The count is every RGBtoX call before the end: the sweep's and the
    // determinism check's.
    {"EXTRAWRITE", 1, {"the static behind extra holds "}, "", "extra-static"},
    {"CRASHY",
     1,
     {"crashed (illegal instruction) in RGBtoX of colour 128,64,32 (#804020)"},
     "",
     "rgbtox-sweep"},
    {"HANGY",
     1,
     {"hung (no return within 2 s) in XtoRGB of what RGBtoX gives for colour 55,0,0 "
      "(#370000; numbers 200,255,255)"},
     "",
     "round-trip",
     true},
    // One process at each load: the first, and each of the reload check's.
    {"DAEMON", 1, {"left a process running after the check (201 processes killed)"}, "", "process"},
    {"FLOOD",
     1,
     {"flooded the check's pipe with more than 1 MB (killed) in PluginInfo"},
     "",
     "identity"},
    // Printing is the module's own business: none of it reaches the report.
    {"NOISY", 0, {}, "", "process"},
    // Allowed: a model may say what a refusal leaves. A host must not rely on it.
    {"REFUSALWRITE",
     0,
     {},
     "refusing -2147483648,-2147483648,-2147483648 (a probe), XtoRGB writes red 0",
     "refusal-writes"},
    // Its first number runs 0..239; 240 is one past the last it gives.
    {"PASTEDGE",
     1,
     {"crashed (illegal instruction) in XtoRGB of 240,-2,-2 (at the edge of the values RGBtoX "
      "gives), given kind 2"},
     "",
     "xtorgb-edges"},
    {"DRIFTY",
     1,
     {"RGBtoX of 255,255,255 gives 0,0,0 at first, but 0,0,1 after many other calls (and 4095 "
      "more changes)"},
     "",
     "determinism"},
    {"LASTVALUE",
     1,
     {"XtoRGB of 255,255,255 gives 1 and 0,0,0, then 1 and 0,0,1 right after converting "
      "255,255,254"},
     "",
     "determinism"},
    {"SETTINGSWRITE",
     1,
     {"PluginInitialize changes the settings file it is given, which it must only read"},
     "",
     "settings"},
    {"LEAKY", 1, {"leaves 195 descriptors open after 195 more loads and unloads"}, "", "reload"},
    // The channel cut in PluginInfo: what the check did not hear of failed.
    {"CLOSER", 1, {"the module's process stopped reporting before identity ("}, "", "identity"},
    {"CLOBBER", 1, {"the module's process stopped reporting before identity ("}, "", "identity"},
    // A static written in passing, 0 again by the end.
    {"PASSINGWRITE",
     1,
     {"the static behind extra holds 5 after RGBtoX of 1,0,0, not 0 (and "},
     "",
     "extra-static"},
    // A value a user sees and cannot type back.
    {"REFUSEDYIELD",
     1,
     {"XtoRGB refuses what RGBtoX gives for 1 colour: 255,0,0 gives 256,255,255"},
     "",
     "round-trip-refusals"},
    {"UNLOADHANG", 1, {"hung (no return within 2 s) while being unloaded"}, "", "reload", true},
#ifndef KCX_SANITIZER_SHADOW
    // On Windows the fault is in DllMain, where the system's loader catches it.
    // (Under a sanitizer its runtime reports the fault itself, and starts a
    // symbolizer: a process of the check's own.)
    {"UNLOADCRASH", 1, {kUnloadCrash}, "", "reload"},
#endif
    // Pages of the check's own program and libraries read in late are no
    // memory of the module's: only its heap and other private pages count.
    {"PAGEIN", 0, {}, "", "reload"},
#ifndef KCX_SANITIZER_SHADOW
    // (Under a sanitizer, memory is not measured.)
    {"HOARDER", 1, {"grows private memory by "}, "", "reload"},
#endif
    // 50 ms a call: every check that calls it per colour or per value
    // takes its share of the budget, a sample, and warns of it; the check
    // ends in about the budget.
    {"SLOW",
     0,
     {},
     "RGBtoX and XtoRGB took ",
     "rgbtox-sweep",
     false,
     false,
#ifdef _WIN32
     // (Under wine each load of this module leaves two handles behind,
     // which the reload check rightly fails: the other modules' do not.)
     {"--budget", "4", "--skip", "reload"},
     "",
     false,
     5},
#else
     {"--budget", "4"},
     "",
     false,
     6},
#endif
#ifndef _WIN32
    // A text in a heap buffer: valid here, but nothing says it lasts. (Under
    // wine the check cannot yet tell where the text lies.)
    {"HEAPTEXT",
     0,
     {},
     "RGBtoX's text points outside the module (a stack or heap buffer?), from 0,0,0 on",
     "rgbtox-sweep"},
#endif
    // Named as the host's own notation: its values can never be typed by name.
    {"HEX",
     0,
     {},
     "the model is named \"HEX\", a name the host keeps for its HEX notation: its values cannot "
     "be typed by its name",
     "identity"},
    // A reader looser than its writer: told, in the module's own characters.
    {"LOOSE",
     0,
     {},
     "",
     "xtorgb-edges",
     false,
     false,
     {},
     "XtoRGB takes 108 texts that RGBtoX does not write for the colour they give: \"洲FFFFFF\" "
     "gives 0,0,0, for which RGBtoX writes \"色FFFFFF\";"},
    // A text in a local array of RGBtoX: gone when it returns.
    {"STACKTEXT",
     1,
     {"RGBtoX's text lies on the stack of the thread that called it (a local buffer?), from "
      "0,0,0 on: it is gone when RGBtoX returns"},
     "",
     "rgbtox-sweep"},
#ifndef _WIN32
    // 17 bytes into 12: only the sanitizer sees it, and says so.
    {"SMALLBUFFER",
     1,
     {"the module ended the program (exit status 1) in RGBtoX of colour 0,0,0 (#000000), "
      "converted again"},
     "",
     "determinism",
     false,
     false,
     {},
     "",
     true},
#endif
// abort: a signal the module's process raises on itself.
#ifdef _WIN32
    // (There abort ends the program with status 3.)
    {"ABORTY",
     1,
     {"the module ended the program (exit status 3) in RGBtoX of colour 128,64,32 (#804020)"},
     "",
     "rgbtox-sweep"},
#else
    {"ABORTY", 1, {"crashed (abort) in RGBtoX of colour 128,64,32 (#804020)"}, "", "rgbtox-sweep"},
#endif
    // Alone in a namespace (on Windows, denied the right to end the check's
    // process), a module cannot end the check.
    {"KILLER",
     1,
     {"RGBtoX of 0,0,0 returns 0 (and 16777215 more colours)"},
     "",
     "rgbtox-sweep",
     false,
     true},
#ifndef _WIN32
    // Nor stop it.
    {"STOPPER",
     1,
     {"RGBtoX of 0,0,0 returns 0 (and 16777215 more colours)"},
     "",
     "rgbtox-sweep",
     false,
     true},
#endif
};

// The limit a case's check runs with: a short one only where a hang is sought.
// And the case's own options.
std::vector<std::string> TimeLimit(const BrokenCase& c) {
  std::vector<std::string> options =
      c.hang ? std::vector<std::string>{"--time-limit", "2"} : std::vector<std::string>{};
  options.insert(options.end(), c.options.begin(), c.options.end());
  return options;
}
class BrokenModuleTest : public HostTest, public ::testing::WithParamInterface<BrokenCase> {};

// Whether the process `pid` has ended (or never was).
bool ProcessIsGone(unsigned long pid) {
#ifdef _WIN32
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return true;
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
#else
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
#endif
}

// The report of case `c`: its FAIL and warn lines, its verdict and status.
void ExpectTheFault(const BrokenCase& c, const RunResult& run) {
  // What a module prints or writes into descriptors is never a line of the
  // report: at most, escaped, in the lines of its standard error shown.
  EXPECT_EQ(run.out.find("\tprinted by the module"), std::string::npos) << run.out.substr(0, 2000);
  for (const std::string& line : Lines(run.out)) {
    if (line.find("printed by the module") != std::string::npos) {
      EXPECT_TRUE(StartsWith(line, std::string(16, ' '))) << line;
    }
  }
  EXPECT_EQ(run.err.find("printed by the module"), std::string::npos) << run.err.substr(0, 2000);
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
    ASSERT_EQ(warnings.size(), c.warnCount) << run.out;
    EXPECT_TRUE(StartsWith(warnings[0], c.warning)) << warnings[0];
  }
  if (*c.info != '\0') {
    const std::vector<std::string> info = LinesLedBy(run.out, "info");
    EXPECT_TRUE(std::any_of(info.begin(), info.end(),
                            [&](const std::string& line) { return StartsWith(line, c.info); }))
        << c.info << "\n"
        << run.out;
  }
  if (c.sanitized) {
    EXPECT_NE(run.out.find("\n                      its standard error ended with "),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("SUMMARY: AddressSanitizer: global-buffer-overflow"), std::string::npos)
        << run.out;
  }
  const std::string file = std::string(c.module) + ".KCX";
  const std::string verdict =
      c.failures.empty() ? file + " conforms"
                         : file + " does not conform (" + std::to_string(c.failures.size()) +
                               (c.failures.size() == 1 ? " failure)" : " failures)");
  ASSERT_FALSE(Lines(run.out).empty());
  EXPECT_EQ(Lines(run.out).back(), verdict);
}

TEST_P(BrokenModuleTest, CheckFindsTheFault) {
  const BrokenCase& c = GetParam();
  if (c.sanitized && !PreloadSanitizer(environment_))
    GTEST_SKIP() << "no AddressSanitizer runtime to preload in this build";
  // A module that starts a process says where: it must be gone at the end.
  const fs::path pidFile = temp_ / "started.pid";
  environment_["KCX_TEST_PID_FILE"] = pidFile.string();
  std::vector<std::string> args = {"check"};
  for (const std::string& arg : TimeLimit(c)) args.push_back(arg);
  args.push_back(BrokenModule(c.module));
  RunResult run = RunBare(args);
  if (std::string(c.module) == "DAEMON") {
    ASSERT_TRUE(fs::exists(pidFile)) << "the module started no process";
    const unsigned long pid = std::stoul(ReadFile(pidFile));
    const bool gone = ProcessIsGone(pid);
#ifndef _WIN32
    if (!gone) kill(static_cast<pid_t>(pid), SIGKILL);
#endif
    EXPECT_TRUE(gone) << "process " << pid << " still runs";
  }
  ExpectTheFault(c, run);
}

// Without a namespace of its own, the module's faults are found as they are
// with one, and the report says what the module could do.
TEST_P(BrokenModuleTest, CheckFindsTheFaultWithoutANamespace) {
  const BrokenCase& c = GetParam();
#ifdef _WIN32
  GTEST_SKIP() << "no namespaces on Windows";
#endif
  if (c.needsNamespace) GTEST_SKIP() << "it ends or stops the check";
  if (c.sanitized && !PreloadSanitizer(environment_))
    GTEST_SKIP() << "no AddressSanitizer runtime to preload in this build";
  environment_["KCX_CHECK_NO_NAMESPACE"] = "1";
  std::vector<std::string> args = {"check"};
  for (const std::string& arg : TimeLimit(c)) args.push_back(arg);
  args.push_back(BrokenModule(c.module));
  const RunResult run = RunBare(args);
  const std::vector<std::string> info = LinesLedBy(run.out, "info");
  ASSERT_FALSE(info.empty()) << run.out;
  EXPECT_EQ(info[0],
            "the module runs with no PID namespace of its own (KCX_CHECK_NO_NAMESPACE is set): it "
            "can see, signal or stop the check's own process");
  ExpectTheFault(c, run);
}

// The same fault in the JSON report, from the one check asked for, by its id.
TEST_P(BrokenModuleTest, JsonNamesTheCheckThatFindsIt) {
  const BrokenCase& c = GetParam();
  if (c.sanitized && !PreloadSanitizer(environment_))
    GTEST_SKIP() << "no AddressSanitizer runtime to preload in this build";
  std::vector<std::string> args = {"check", "--json", "--only", c.check};
  for (const std::string& arg : TimeLimit(c)) args.push_back(arg);
  args.push_back(BrokenModule(c.module));
  RunResult run = RunBare(args);
  EXPECT_EQ(run.status, c.status) << run.out << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 1u) << run.out;
  const std::string verdict = !c.failures.empty() ? "fail" : *c.warning != '\0' ? "warn" : "ok";
  EXPECT_NE(lines[0].find("{\"id\":\"" + std::string(c.check) + "\",\"verdict\":\"" + verdict +
                          "\",\"message\":"),
            std::string::npos)
      << lines[0];
  // No check runs that was not asked for, unless one it stands on failed.
  const std::vector<std::string> ids = IdsListed(RunBare({"check", "--list-tests"}).out);
  ASSERT_GT(ids.size(), 10u);
  for (const std::string& other : ids) {
    if (other == c.check) continue;
    EXPECT_EQ(lines[0].find("{\"id\":\"" + other + "\",\"verdict\":\"ok\""), std::string::npos)
        << other << ": " << lines[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Broken, BrokenModuleTest, ::testing::ValuesIn(kBrokenCases),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) {
                           return std::string(info.param.module);
                         });

TEST_F(CheckTest, AnyFileThatDoesNotConformMakesTheStatusOne) {
  RunResult run = RunBare({"check", kcx::test::ModulePath("DWORD"), BrokenModule("TOUCHY"),
                           kcx::test::ModulePath("CMY")});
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
  // The checks that run the module are skipped on a system that cannot load it.
  EXPECT_EQ(failures.size(), 3u) << run.out;
  const std::vector<std::string> skipped = LinesLedBy(run.out, "skip");
  ASSERT_EQ(skipped.size(), 1u) << run.out;
  EXPECT_TRUE(StartsWith(skipped[0],
                         "skipped: this kcxhost (ELF 64-bit) cannot load a PE32 DLL (32-bit "
                         "Windows); check it with kcxhost.exe under Windows or wine (load "))
      << skipped[0];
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

// Crafted module files, as an attacker would make them to exhaust the
// checking process: tables the formats rule out, or far more and far longer
// names than a module has.
class Bytes {
 public:
  explicit Bytes(std::size_t size) : bytes_(size, '\0') {}
  void Put(std::size_t at, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes_[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  void PutText(std::size_t at, const std::string& text) {
    std::memcpy(&bytes_[at], text.data(), text.size());
  }
  std::string& text() { return bytes_; }

 private:
  std::string bytes_;
};

// A 64-bit ELF shared object of `size` bytes whose `sections` section
// headers, `entrySize` bytes apart, each name one dynamic symbol table: the
// whole file from offset `symbolsAt`, its own string table. Each symbol is
// exported, named by a `nameLength`-byte name kept after the table, when
// `exported`; else none is.
std::string CraftedElf(std::size_t size, unsigned entrySize, unsigned sections, bool exported,
                       std::size_t nameLength = 1) {
  const std::size_t tableAt = 64 + std::size_t{entrySize == 0 ? 1u : sections} * 64;
  const std::size_t nameAt = size - nameLength - 1;
  Bytes b(size);
  b.PutText(0,
            "\x7F"
            "ELF\x02\x01\x01");
  b.Put(16, 3, 2);          // a shared object
  b.Put(18, 0, 2);          // for no machine: never run, only read
  b.Put(40, 64, 8);         // e_shoff
  b.Put(52, 64, 2);         // e_ehsize
  b.Put(58, entrySize, 2);  // e_shentsize
  b.Put(60, sections, 2);   // e_shnum
  for (std::size_t i = 0; i < (entrySize == 0 ? 1u : sections); ++i) {
    const std::size_t at = 64 + i * 64;
    b.Put(at + 4, 11, 4);               // SHT_DYNSYM
    b.Put(at + 24, tableAt, 8);         // sh_offset
    b.Put(at + 32, size - tableAt, 8);  // sh_size: the names too
    b.Put(at + 40, 0, 4);               // sh_link: section 0, this very table
  }
  for (std::size_t at = tableAt; exported && at + 24 <= nameAt; at += 24) {
    b.Put(at, nameAt - tableAt, 4);  // st_name
    b.Put(at + 4, 0x11, 1);          // global object
    b.Put(at + 6, 1, 2);             // defined
  }
  b.PutText(nameAt, std::string(nameLength, 'A'));
  return b.text();
}

// A 32-bit DLL of `sections` section headers, of which the last maps the
// export directory, which names `names` exports, all one name of
// `nameLength` bytes.
std::string CraftedPe(unsigned sections, uint32_t names, std::size_t nameLength) {
  const std::size_t table = 0x58 + 0xE0;
  const std::size_t raw = (table + 40 * std::size_t{sections} + 0x1FF) & ~std::size_t{0x1FF};
  const std::size_t size = raw + 40 + 4 * std::size_t{names} + nameLength + 16;
  Bytes b(size);
  b.PutText(0, "MZ");
  b.Put(0x3C, 0x40, 4);
  b.Put(0x40, 0x4550, 4);
  b.Put(0x44, 0, 2);  // for no machine: never run, only read
  b.Put(0x46, sections, 2);
  b.Put(0x54, 0xE0, 2);
  b.Put(0x56, 0x2102, 2);
  b.Put(0x58, 0x10B, 2);
  b.Put(0x58 + 92, 16, 4);
  b.Put(0x58 + 96, 0x1000, 4);
  b.Put(0x58 + 100, 40, 4);
  const std::size_t last = table + 40 * (std::size_t{sections} - 1);
  b.Put(last + 8, size, 4);
  b.Put(last + 12, 0x1000, 4);
  b.Put(last + 16, size - raw, 4);
  b.Put(last + 20, raw, 4);
  const uint32_t namesRva = 0x1000 + 40;
  const uint32_t nameRva = namesRva + 4 * names;
  b.Put(raw + 24, names, 4);
  b.Put(raw + 32, namesRva, 4);
  for (uint32_t i = 0; i < names; ++i) b.Put(raw + 40 + 4 * std::size_t{i}, nameRva, 4);
  b.PutText(raw + 40 + 4 * std::size_t{names}, std::string(nameLength, 'A'));
  return b.text();
}

struct CraftedCase {
  const char* name;
  std::function<std::string()> make;
  std::vector<std::string> failures;  // the FAIL lines, each by its start, in order
};

const CraftedCase kCraftedCases[] = {
    {"ElfSectionHeadersOfNoSize",
     [] { return CraftedElf(64 << 10, 0, 65535, true); },
     {"an ELF shared object whose section headers are 0 bytes each, not 64"}},
    {"ElfOfOneMegabyteNothingExported",
     [] { return CraftedElf(1 << 20, 0, 65535, false); },
     {"an ELF shared object whose section headers are 0 bytes each, not 64"}},
    {"ElfOf65535DynamicSymbolTables",
     [] { return CraftedElf(5 << 20, 64, 65535, true); },
     {"an ELF shared object with more than one dynamic symbol table"}},
    {"ElfOfTooManySymbols",
     [] { return CraftedElf(2 << 20, 64, 1, true); },
     {"a dynamic symbol table of 87376 entries, more than a module has"}},
    {"ElfOfManyLongNames",
     [] { return CraftedElf(128 + 65536 * 24, 64, 1, true, 4095); },
     {"ELF 64-bit little-endian shared object that records no library name",
      "exports lack PluginInfo RGBtoX XtoRGB",
      "exports more than the contract: "
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA... "
      "(4095 bytes)"}},
    {"PeOf65535Sections",
     [] { return CraftedPe(65535, 65536, 4095); },
     {"PE32 DLL (32-bit Windows) of 65535 sections, more than Windows loads (96)"}},
    {"PeOf65536LongNames",
     [] { return CraftedPe(96, 65536, 4095); },
     {"PE32 DLL (32-bit Windows) that records no library name",
      "exports lack PluginInfo RGBtoX XtoRGB",
      "exports more than the contract: "
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA... "
      "(4095 bytes)"}},
};

void PrintTo(const CraftedCase& c, std::ostream* out) {
  *out << c.name;
}

class CraftedFileTest : public HostTest, public ::testing::WithParamInterface<CraftedCase> {};

// Each is judged at once in a few lines, in little memory: the check runs
// with its address space and its processor time capped.
TEST_P(CraftedFileTest, IsJudgedInBoundedMemoryTimeAndOutput) {
  const CraftedCase& c = GetParam();
  const fs::path file = temp_ / "CRAFTED.KCX";
  WriteFile(file, c.make());
  std::vector<std::string> argv = {KCX_HOST_PATH, "check", file.string()};
  RunResult run;
#ifdef _WIN32
  run.status =
      RunProcess(argv, environment_, temp_ / "in.txt", temp_ / "out.txt", temp_ / "err.txt");
#else
  WriteFile(temp_ / "in.txt", "");
  std::vector<char*> args = Pointers(argv);
  std::vector<std::string> envStrings = EnvironmentStrings(environment_);
  std::vector<char*> env = Pointers(envStrings);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int in = open((temp_ / "in.txt").c_str(), O_RDONLY);
    const int out = open((temp_ / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open((temp_ / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const rlimit seconds{10, 10};
    setrlimit(RLIMIT_CPU, &seconds);
#ifndef KCX_SANITIZER_SHADOW
    // (A sanitizer's shadow memory has a size of its own.)
    const rlimit bytes{64 << 20, 64 << 20};
    setrlimit(RLIMIT_AS, &bytes);
#endif
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
      _exit(126);
    execve(args[0], args.data(), env.data());
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  run.out = ReadFile(temp_ / "out.txt");
  run.err = ReadFile(temp_ / "err.txt");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_LT(run.out.size(), 2048u) << "bytes of report";
  for (const std::string& line : Lines(run.out)) EXPECT_LT(line.size(), 400u) << line;
  const std::vector<std::string> failures = LinesLedBy(run.out, "FAIL");
  ASSERT_EQ(failures.size(), c.failures.size()) << run.out.substr(0, 4096);
  for (std::size_t i = 0; i < failures.size(); ++i) {
    EXPECT_TRUE(StartsWith(failures[i], c.failures[i]))
        << "expected: " << c.failures[i] << "\nactual:   " << failures[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Crafted, CraftedFileTest, ::testing::ValuesIn(kCraftedCases),
                         [](const ::testing::TestParamInfo<CraftedCase>& info) {
                           return std::string(info.param.name);
                         });

// The settings file a module is given is in a folder of the check's own:
// one another user made first, at the path the check once used, changes
// nothing, and the check leaves no folder behind.
TEST_F(CheckTest, ModulesGetAPrivateSettingsFolder) {
  const fs::path temp = temp_ / "tmp";
  fs::create_directory(temp);
#ifdef _WIN32
  environment_["TMP"] = temp.string();
  environment_["TEMP"] = temp.string();
#else
  environment_["TMPDIR"] = temp.string();
#endif
  const std::string hls = kcx::test::ModulePath("HLS");
  // (One seed for both runs, which are compared.)
  std::vector<std::string> args = {"check", "--seed", "1", hls};
  args.insert(args.begin() + 1, kNoQuestionOnScreen.begin(), kNoQuestionOnScreen.end());
  const RunResult clean = RunBare(args);
  ASSERT_EQ(clean.status, 0) << clean.out;
  EXPECT_TRUE(fs::is_empty(temp)) << "left in the temporary folder";
  const fs::path planted = temp / "kcxhost-check-no-such-folder";
  fs::create_directory(planted);
  WriteFile(planted / "kcxhost.ini", "[Plug-in]\nHlsRange0to100=1\n");
  const RunResult run = RunBare(args);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, clean.out);
  std::vector<fs::path> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(temp))
    left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<fs::path>{planted});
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

  run = RunBare({"check", "--time-limit", "0", kcx::test::ModulePath("CMY")});
  EXPECT_EQ(run.status, 2);
  ExpectOneErrorLine(run, "kcxhost: ", "a time limit of 0");
}

}  // namespace

namespace {

// The checks by their ids: the list names each once, --only and --skip
// take them, and refuse a name that is none.
TEST_F(CheckTest, ChecksHaveStableIds) {
  RunResult run = RunBare({"check", "--list-tests"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> ids = IdsListed(run.out);
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size()) << run.out;
  for (const char* id :
       {"exports", "identity", "rgbtox-sweep", "round-trip", "xtorgb-edges", "xtorgb-fuzz",
        "kind-independence", "determinism", "reload", "settings", "color-setting"}) {
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id << "\n" << run.out;
  }
  // Only the file's own checks: two ok lines, nothing run.
  run = RunBare({"check", "--only", "file,exports", kcx::test::ModulePath("DWORD")});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(LinesLedBy(run.out, "ok").size(), 2u) << run.out;
  EXPECT_EQ(Lines(run.out).size(), 4u) << run.out;
  // A fault in a check skipped is not found.
  run = RunBare({"check", "--skip", "reload", BrokenModule("LEAKY")});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Lines(run.out).back(), "LEAKY.KCX conforms");
  for (const char* option : {"--only", "--skip"}) {
    run = RunBare({"check", option, "exports,no-such-check", kcx::test::ModulePath("DWORD")});
    EXPECT_EQ(run.status, 2) << option;
    EXPECT_EQ(run.out, "");
    ExpectOneErrorLine(
        run, std::string("kcxhost: ") + option + ": no check is named \"no-such-check\"", option);
  }
}

// The random values come from the seed the report gives: the same seed, the
// same values, down to the one a module crashes on.
TEST_F(CheckTest, TheSeedReplaysTheRandomValues) {
  RunResult run = RunBare({"check", "--only", "xtorgb-fuzz", "--seed", "7", "--fuzz", "500",
                           kcx::test::ModulePath("DWORD")});
  EXPECT_EQ(run.status, 0) << run.out;
  const std::vector<std::string> ok = LinesLedBy(run.out, "ok");
  ASSERT_EQ(ok.size(), 1u) << run.out;
  EXPECT_TRUE(StartsWith(ok[0],
                         "XtoRGB: returns 0 or 1 and gives channels 0..255 for 500 random "
                         "values from seed 7 ("))
      << ok[0];
  const std::vector<std::string> args = {"check",  "--only", "xtorgb-fuzz",
                                         "--seed", "7",      BrokenModule("PASTEDGE")};
  const RunResult first = RunBare(args);
  const RunResult again = RunBare(args);
  EXPECT_EQ(first.status, 1) << first.out;
  const std::vector<std::string> failures = LinesLedBy(first.out, "FAIL");
  ASSERT_EQ(failures.size(), 1u) << first.out;
  EXPECT_TRUE(
      std::regex_search(failures[0], std::regex("^crashed \\(illegal instruction\\) in "
                                                "XtoRGB of 240,-?[0-9]+,-?[0-9]+ \\(random "
                                                "value [0-9]+ of seed 7\\), given kind 2$")))
      << failures[0];
  EXPECT_EQ(LinesLedBy(again.out, "FAIL"), failures);
}

// --strict: a warning fails the check, as a failure does.
TEST_F(CheckTest, StrictTurnsWarningsIntoFailures) {
  RunResult run = RunBare({"check", "--only", "refusal-writes", BrokenModule("REFUSALWRITE")});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(LinesLedBy(run.out, "warn").size(), 1u) << run.out;
  EXPECT_EQ(Lines(run.out).back(), "REFUSALWRITE.KCX conforms");
  run = RunBare({"check", "--strict", "--only", "refusal-writes", BrokenModule("REFUSALWRITE")});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(Lines(run.out).back(), "REFUSALWRITE.KCX does not conform with --strict (1 warning)");
}

// ok, warn and FAIL coloured when --color says so; never into a pipe by
// default, nor when NO_COLOR is set.
TEST_F(CheckTest, VerdictsAreColouredAsAsked) {
  const std::vector<std::string> files = {kcx::test::ModulePath("DWORD"), BrokenModule("TOUCHY"),
                                          BrokenModule("REFUSALWRITE")};
  std::vector<std::string> args = {"check", "--only", "exports,rgbtox-sweep,refusal-writes"};
  args.insert(args.end(), files.begin(), files.end());
  std::vector<std::string> always = args;
  always.insert(always.begin() + 1, {"--color", "always"});
  RunResult run = RunBare(always);
  EXPECT_EQ(run.status, 1) << run.out;
  for (const char* painted : {"  \x1b[32mok\x1b[0m    [exports] exports",
                              "  \x1b[1;31mFAIL\x1b[0m  [rgbtox-sweep] RGBtoX",
                              "  \x1b[33mwarn\x1b[0m  [refusal-writes] refusing"}) {
    EXPECT_NE(run.out.find(painted), std::string::npos) << painted << "\n" << run.out;
  }
  environment_.erase("NO_COLOR");
  run = RunBare(args);
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
#ifndef _WIN32
  // On a terminal: coloured unless NO_COLOR is set. The check's child has no
  // terminal, so that HLS's question, answered Yes if it came, never comes.
  std::vector<std::string> argv = {KCX_HOST_PATH, "check", "--only", "color-setting,settings",
                                   kcx::test::ModulePath("HLS")};
  for (const bool noColour : {false, true}) {
    Environment environment = environment_;
    if (noColour) environment["NO_COLOR"] = "1";
    environment["TERM"] = "xterm";
    const PtyResult terminal = kcx::test::RunOnTerminal(
        [&] {
          std::vector<char*> pointers = Pointers(argv);
          std::vector<std::string> strings = EnvironmentStrings(environment);
          std::vector<char*> env = Pointers(strings);
          execve(pointers[0], pointers.data(), env.data());
          return 127;
        },
        "y");
    EXPECT_EQ(terminal.exitCode, 0) << terminal.output;
    EXPECT_EQ(terminal.promptsSeen, 0) << terminal.output;
    EXPECT_EQ(terminal.output.find("\x1b[32mok\x1b[0m") != std::string::npos, !noColour)
        << terminal.output;
    EXPECT_NE(terminal.output.find("ColorSetting, with no terminal to ask on, returns 1 and "
                                   "changes neither the settings file nor the results"),
              std::string::npos)
        << terminal.output;
  }
#endif
}

#ifdef _WIN32
// An ELF file given to kcxhost.exe: the file's checks run, the rest are
// skipped with where to run them.
TEST_F(CheckTest, AModuleForAnotherSystemIsSkippedNotFailed) {
  const fs::path elf = temp_ / "ELF.KCX";
  WriteFile(elf, CraftedElf(64 << 10, 64, 1, true));
  const RunResult run = RunBare({"check", elf.string()});
  EXPECT_EQ(run.status, 1) << run.out;  // it records no library name
  const std::vector<std::string> skipped = LinesLedBy(run.out, "skip");
  ASSERT_EQ(skipped.size(), 1u) << run.out;
  EXPECT_NE(skipped[0].find("; check it with kcxhost under Linux (load identity "),
            std::string::npos)
      << skipped[0];
}
#else
// A Windows DLL given to the Linux check: the file's checks run, the rest are
// skipped, and the status says so, unless something failed.
TEST_F(CheckTest, AModuleForAnotherSystemIsSkippedNotFailed) {
  const fs::path dll = temp_ / "RGBX.KCX";
  WriteFile(dll, SmallDll("RGBX.KCX", {"PluginInfo", "RGBtoX", "XtoRGB"}));
  RunResult run = RunBare({"check", dll.string()});
  EXPECT_EQ(run.status, 3) << run.out;
  EXPECT_TRUE(LinesLedBy(run.out, "FAIL").empty()) << run.out;
  EXPECT_EQ(LinesLedBy(run.out, "ok").size(), 2u) << run.out;
  const std::vector<std::string> skipped = LinesLedBy(run.out, "skip");
  ASSERT_EQ(skipped.size(), 1u) << run.out;
  EXPECT_NE(skipped[0].find("; check it with kcxhost.exe under Windows or wine (load identity "),
            std::string::npos)
      << skipped[0];
  const std::size_t count = IdsListed(RunBare({"check", "--list-tests"}).out).size() - 2;
  EXPECT_EQ(Lines(run.out).back(),
            "RGBX.KCX conforms in the checks run (" + std::to_string(count) + " checks skipped)");
  // Statuses together: a failure over a skip, bad usage over both.
  const std::string dword = kcx::test::ModulePath("DWORD");
  EXPECT_EQ(RunBare({"check", "--only", "exports,identity", dword, dll.string()}).status, 3);
  EXPECT_EQ(
      RunBare({"check", "--only", "exports,identity", BrokenModule("EXTRAEXPORT"), dll.string()})
          .status,
      1);
  EXPECT_EQ(
      RunBare({"check", "--only", "exports", dll.string(), (temp_ / "NONE.KCX").string()}).status,
      2);
}

// The JSON report, one object a file, keeps to the schema in the repository;
// an object that breaks it is refused, so that the validation can fail.
TEST_F(CheckTest, JsonKeepsToTheSchema) {
  const fs::path dll = temp_ / "RGBX.KCX";
  WriteFile(dll, SmallDll("RGBX.KCX", {"PluginInfo", "RGBtoX", "XtoRGB"}));
  RunResult run = RunBare({"check", "--json", "--seed", "99", kcx::test::ModulePath("DWORD"),
                           BrokenModule("LASTVALUE"), BrokenModule("CRASHY"),
                           BrokenModule("REFUSALWRITE"), dll.string()});
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 5u) << run.out;
  EXPECT_NE(lines[0].find("\"module\":\"DWORD.KCX\",\"verdict\":\"ok\""), std::string::npos);
  EXPECT_NE(lines[0].find("\"seed\":99,"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("{\"id\":\"determinism\",\"verdict\":\"fail\""), std::string::npos);
  EXPECT_NE(lines[1].find("\"inputs\":[\"255,255,255\"]"), std::string::npos) << lines[1];
  // A crash, with the colour it came on.
  EXPECT_NE(lines[2].find("{\"id\":\"rgbtox-sweep\",\"verdict\":\"fail\",\"message\":\"crashed "),
            std::string::npos)
      << lines[2];
  EXPECT_NE(lines[2].find("\"inputs\":[\"128,64,32\"]"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("{\"id\":\"refusal-writes\",\"verdict\":\"warn\""), std::string::npos)
      << lines[3];
  EXPECT_NE(lines[4].find("\"verdict\":\"skip\""), std::string::npos) << lines[4];
  const fs::path reports = temp_ / "reports.jsonl";
  WriteFile(reports, run.out);
  const std::string validate =
      "import json, sys, jsonschema\n"
      "schema = json.load(open(sys.argv[1]))\n"
      "jsonschema.Draft202012Validator.check_schema(schema)\n"
      "for line in open(sys.argv[2]):\n"
      "    jsonschema.validate(json.loads(line), schema)\n";
  const fs::path schema = fs::path(KCX_SOURCE_DIR) / "docs" / "check-report.schema.json";
  auto python = [&](const fs::path& file) {
    return RunProcess({"/usr/bin/env", "python3", "-c", validate, schema.string(), file.string()},
                      environment_, temp_ / "stdin.txt", temp_ / "py-out.txt",
                      temp_ / "py-err.txt");
  };
  EXPECT_EQ(python(reports), 0) << ReadFile(temp_ / "py-err.txt");
  std::string broken = lines[0];
  broken.replace(broken.find("\"verdict\":\"ok\""), 14, "\"verdict\":\"fine\"");
  WriteFile(reports, broken + "\n");
  EXPECT_NE(python(reports), 0) << "a verdict the schema does not name passed";
}
#endif

// The JUnit report, read back: a suite a file, a case a check, failures and
// skips where the text report has them.
TEST_F(CheckTest, JunitReportReadsBack) {
  const fs::path junit = temp_ / "check.xml";
  RunResult run = RunBare({"check", "--junit", junit.string(), "--only", "exports,rgbtox-sweep",
                           kcx::test::ModulePath("DWORD"), BrokenModule("TOUCHY")});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("TOUCHY.KCX does not conform"), std::string::npos) << run.out;
  const std::string xml = ReadFile(junit);
  ASSERT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u) << xml;
  EXPECT_NE(xml.find("<testsuites name=\"kcxhost check\" tests=\"4\" failures=\"1\" errors=\"0\" "
                     "skipped=\"0\">"),
            std::string::npos)
      << xml;
  // Each test case: its suite, its name, and whether it failed.
  const std::regex testCase(
      "<testcase classname=\"([^\"]*)\" name=\"([^\"]*)\">\\s*<(failure|system-out)");
  std::vector<std::string> cases;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), testCase);
       it != std::sregex_iterator(); ++it) {
    cases.push_back((*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str());
  }
  EXPECT_EQ(cases, (std::vector<std::string>{
                       "DWORD.KCX exports system-out", "DWORD.KCX rgbtox-sweep system-out",
                       "TOUCHY.KCX exports system-out", "TOUCHY.KCX rgbtox-sweep failure"}))
      << xml;
  EXPECT_NE(xml.find("<failure type=\"fail\" message=\"RGBtoX of 0,0,0 gives kind ThreeNumbers "
                     "but also writes text (and 16777215 more colours)\">"),
            std::string::npos)
      << xml;
#ifndef _WIN32
  // Well formed, as an XML parser reads it.
  const std::string parse =
      "import sys, xml.etree.ElementTree as ET\n"
      "root = ET.parse(sys.argv[1]).getroot()\n"
      "cases = list(root.iter('testcase'))\n"
      "print(len(root.findall('testsuite')), len(cases),"
      " sum(1 for c in cases if c.find('failure') is not None))\n";
  EXPECT_EQ(RunProcess({"/usr/bin/env", "python3", "-c", parse, junit.string()}, environment_,
                       temp_ / "stdin.txt", temp_ / "py-out.txt", temp_ / "py-err.txt"),
            0)
      << ReadFile(temp_ / "py-err.txt");
  EXPECT_EQ(ReadFile(temp_ / "py-out.txt"), "2 4 1\n");
#endif
  // A report that cannot be written is bad usage.
  run = RunBare({"check", "--junit", (temp_ / "no-such-folder" / "check.xml").string(), "--only",
                 "exports", kcx::test::ModulePath("DWORD")});
  EXPECT_EQ(run.status, 2);
  ExpectOneErrorLine(run, "kcxhost: check: cannot write ", "an unwritable JUnit file");
}

}  // namespace

namespace {

// Each verdict is written as it is reached, into a file too (a CI log):
// the lines before the sweep of a slow module are there while it is swept.
TEST_F(CheckTest, WritesEachVerdictAsItIsReached) {
  std::atomic<bool> ended{false};
  RunResult run;
  std::thread check([&] {
#ifdef _WIN32
    // (Its reload under wine: see its row.)
    run = RunBare({"check", "--budget", "4", "--skip", "reload", BrokenModule("SLOW")});
#else
    run = RunBare({"check", "--budget", "4", BrokenModule("SLOW")});
#endif
    ended = true;
  });
  bool seenWhileRunning = false;
  while (!ended && !seenWhileRunning) {
    const std::string sofar = ReadFile(temp_ / "stdout.txt");
    seenWhileRunning = sofar.find("[initialize] ") != std::string::npos &&
                       sofar.find("[rgbtox-sweep] ") == std::string::npos && !ended;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  check.join();
  EXPECT_TRUE(seenWhileRunning) << run.out;
  EXPECT_EQ(run.status, 0) << run.out;
  // And the whole report as ever, each line once.
  EXPECT_EQ(Lines(run.out).back(), "SLOW.KCX conforms");
  const std::vector<std::string> ok = LinesLedBy(run.out, "ok");
  EXPECT_EQ(ok.size(), std::set<std::string>(ok.begin(), ok.end()).size()) << run.out;
}

}  // namespace
