// kcxhost.exe as a Windows user runs it: a file in the plug-in folder that is
// no 32-bit DLL is named for what it is, a path written with a leading "/"
// is a path, never an option, and a module reaches nothing beyond its own
// worker: no handle of another worker's, not the host's output, not the
// host's process, and no process it starts outlives the host.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host_harness.h"

namespace {

using kcx::test::HostTest;
using kcx::test::Lines;
using kcx::test::RunResult;
using kcx::test::WriteFile;
namespace fs = std::filesystem;

// A 64-byte ELF header of the given class, for x86-64 or i386, with `type`
// (2 a program, 3 a shared object) and, for a shared object, one empty
// section header after it so that the file reads as complete.
std::string ElfFile(bool is64Bit, uint16_t type) {
  std::string bytes(is64Bit ? 64 : 52, '\0');
  bytes.replace(0, 7,
                std::string("\x7F"
                            "ELF",
                            4) +
                    (is64Bit ? '\x02' : '\x01') + "\x01\x01");
  auto put16 = [&](std::size_t at, uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
  };
  put16(16, type);
  put16(18, is64Bit ? 62 : 3);
  bytes[20] = 1;  // e_version
  const std::size_t sectionsAt = bytes.size();
  // e_shoff, then e_shentsize and e_shnum at the class's places.
  bytes[is64Bit ? 40 : 32] = static_cast<char>(sectionsAt);
  put16(is64Bit ? 58 : 46, is64Bit ? 64 : 40);
  put16(is64Bit ? 60 : 48, 1);
  bytes.append(is64Bit ? 64 : 40, '\0');
  return bytes;
}

struct WrongFileCase {
  const char* name;
  std::string bytes;
  const char* said;  // what the error line says of the file
};

const WrongFileCase kWrongFiles[] = {
    // name            bytes                 said
    {"Text", "not a module\n",
     "not a loadable module (not a 32-bit Windows DLL: neither an ELF shared object nor a "
     "Windows DLL)"},
    {"Elf64SharedObject", ElfFile(true, 3),
     "not a loadable module (not a 32-bit Windows DLL: an ELF 64-bit little-endian shared "
     "object)"},
    {"Elf32SharedObject", ElfFile(false, 3),
     "not a loadable module (not a 32-bit Windows DLL: an ELF 32-bit little-endian shared "
     "object)"},
    {"ElfProgram", ElfFile(true, 2),
     "not a loadable module (not a 32-bit Windows DLL: an ELF file, but not a shared object)"},
};

class WrongFileInThePluginFolder : public HostTest,
                                   public testing::WithParamInterface<WrongFileCase> {};

TEST_P(WrongFileInThePluginFolder, IsNamedForWhatItIs) {
  const WrongFileCase& c = GetParam();
  WriteFile(plugins_ / "WRONG.KCX", c.bytes);
  const RunResult run = Run({"10,20,30"});
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> errors = Lines(run.err);
  ASSERT_EQ(errors.size(), 1u) << run.err;
  EXPECT_NE(errors[0].find("WRONG.KCX: " + std::string(c.said)), std::string::npos)
      << "expected: " << c.said << "\nactual: " << errors[0];
}

INSTANTIATE_TEST_SUITE_P(Files, WrongFileInThePluginFolder, testing::ValuesIn(kWrongFiles),
                         [](const testing::TestParamInfo<WrongFileCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(HostTest, APathThatStartsWithASlashIsAPathNotAnOption) {
  // Under wine "/..." is a path on the drive of the current folder, Z:, the
  // whole Linux tree: the module as a Linux user would write its path.
  const std::string module = std::string(KCX_MODULE_DIR) + "/HLS.KCX";
  if (module.rfind("Z:", 0) != 0) GTEST_SKIP() << "not under wine: " << module;
  const std::string slashPath = module.substr(2);
  // (ColorSetting's check is a skip on Windows, which would make it status 3.)
  const RunResult run = RunBare({"check", "--skip", "color-setting", slashPath});
  EXPECT_EQ(run.status, 0) << "check " << slashPath << "\n" << run.err;
  EXPECT_EQ(run.err.find("unexpected argument"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("HLS.KCX conforms"), std::string::npos) << run.out;
}

// The host with CRASH.KCX beside the five models, doing in RGBtoX what
// KCX_CRASH_BY says.
class WorkerWallTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    fs::copy_file(fs::path(KCX_HELPERS_DIR) / "CRASH.KCX", plugins_ / "CRASH.KCX");
  }
  // The numbers of CRASH's line of the display of 10,20,30, as the module
  // gave them.
  std::string CrashLine(const RunResult& run) const {
    for (const std::string& line : Lines(run.out)) {
      if (line.rfind("CRASH ", 0) == 0) return line;
    }
    return "(no line of CRASH in:\n" + run.out + run.err + ")";
  }
};

// Handles of another worker are not inherited by the next one started, nor
// by one started beside it on another thread: a module counts the same
// sections, pipes and files loaded alone and loaded beside the five.
TEST_F(WorkerWallTest, AWorkerHoldsTheSameHandlesAloneAsBesideTheOthers) {
  environment_["KCX_CRASH_BY"] = "census";
  const RunResult beside = Run({"10,20,30"});
  ASSERT_EQ(beside.status, 0) << beside.err;
  ASSERT_EQ(Lines(beside.out).size(), 7u) << beside.out;
  for (const char* model : kcx::test::kModels) fs::remove(plugins_ / (std::string(model) + ".KCX"));
  const RunResult alone = Run({"10,20,30"});
  ASSERT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(CrashLine(beside), CrashLine(alone));
  // Its shared area and its channel.
  EXPECT_EQ(CrashLine(alone).rfind("CRASH  1, 1, ", 0), 0u) << CrashLine(alone);
}

// What a module does to what lies beyond its worker, which comes to
// nothing: the host shows every model whole, the module's own line too, and
// tells of no fault.
struct WallCase {
  const char* name;
  const char* by;  // KCX_CRASH_BY
};

const WallCase kWallCases[] = {
    // The host's standard output and error never reach a worker: writing
    // into every file or console it holds forges nothing of the host's.
    {"WritingIntoEveryHandleForgesNothing", "forge"},
    // The host refuses its workers the right to end it (status 0 and no
    // output, as a script would take for success, cannot come of a module).
    {"EndingTheHostIsRefused", "endhost"},
    // Nor to suspend it, or any of its threads (so that it would wait for
    // ever).
    {"SuspendingTheHostIsRefused", "suspendhost"},
    // Nor to take its handles, another worker's shared area and channel
    // among them: it takes no section, pipe or file.
    {"TakingTheHostsHandlesIsRefused", "steal"},
};

class WorkerWallCaseTest : public WorkerWallTest, public testing::WithParamInterface<WallCase> {};

TEST_P(WorkerWallCaseTest, ComesToNothing) {
  environment_["KCX_CRASH_BY"] = GetParam().by;
  const RunResult run = Run({"10,20,30"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const std::vector<std::string> out = Lines(run.out);
  ASSERT_EQ(out.size(), 7u) << run.out << run.err;
  EXPECT_EQ(out[0], "RGB    10, 20, 30     #0A141E");
  EXPECT_EQ(out[1], "HLS    211, 20, 128   (L, S 0\u2013255)");
  EXPECT_EQ(out[4], "DWORD  1971210        0x1E140A");
  EXPECT_EQ(out[5], "CMY    245, 235, 225");
  EXPECT_EQ(out[6], "CRASH  0, 0, 0");
  EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Modules, WorkerWallCaseTest, testing::ValuesIn(kWallCases),
                         [](const testing::TestParamInfo<WallCase>& info) {
                           return std::string(info.param.name);
                         });

// A call that never returns while a thread of the module keeps adding 1 to
// the first word of every shared view it finds (the worker's heartbeat) is
// ended within the time limit all the same: the display tells of the writes,
// the check (whose heartbeat a module cannot forge) of the hang.
TEST_F(WorkerWallTest, AHeartbeatKeptByAThreadKeepsNoCallAlive) {
  environment_["KCX_CRASH_BY"] = "beat";
  const std::string file = (plugins_ / "CRASH.KCX").string();
  const RunResult display = Run({"--time-limit", "2", "10,20,30"});
  EXPECT_EQ(display.status, 1) << display.err;
  const std::vector<std::string> out = Lines(display.out);
  ASSERT_EQ(out.size(), 6u) << display.out << display.err;
  EXPECT_EQ(out[5], "CMY    245, 235, 225");
  EXPECT_EQ(display.err, "kcxhost: " + file + ": wrote into the host's shared area in RGBtoX\n");
  const RunResult check = RunBare({"check", "--time-limit", "1", file});
  EXPECT_EQ(check.status, 1) << check.out << check.err;
  EXPECT_NE(check.out.find("FAIL  [determinism] hung (no return within 1 s) in RGBtoX"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("CRASH.KCX does not conform"), std::string::npos) << check.out;
}

// A process a module starts is in its worker's job, which it cannot leave
// (breakaway is refused) and which ends with the host.
TEST_F(WorkerWallTest, AProcessTheModuleStartsEndsWithTheHost) {
  environment_["KCX_CRASH_BY"] = "spawn";
  const fs::path pidFile = temp_ / "started.pid";
  environment_["KCX_TEST_PID_FILE"] = pidFile.string();
  const RunResult run = Run({"10,20,30"});
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(fs::exists(pidFile)) << "the module started no process";
  const auto pid = static_cast<DWORD>(std::stoul(kcx::test::ReadFile(pidFile)));
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
  if (process == nullptr) return;  // gone, and its id with it
  // Generous: the job ends it as the host ends, which has happened.
  const bool ended = WaitForSingleObject(process, 30000) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(process, 1);
  CloseHandle(process);
  EXPECT_TRUE(ended) << "process " << pid << " outlived the host";
}

}  // namespace
