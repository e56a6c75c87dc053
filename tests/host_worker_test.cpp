// kcxhost runs every module in a worker process of its own: whatever one
// module does (hang inside the allocator, crash or spin in its constructor
// or destructor, throw, exit, reset the fault signal's action, or be a
// truncated file that faults as it is mapped), the host tells of it in one
// line naming the module and what happened, shows every other model in
// full, exits with the documented status and leaves no process behind.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host_harness.h"

namespace {

namespace fs = std::filesystem;
using kcx::test::Lines;
using kcx::test::RunResult;

// One fault of the table: how CRASH.KCX (or a truncated module) fails, and
// the words of the one line that tells of it.
struct Fault {
  const char* name;
  const char* in;             // KCX_CRASH_IN; null for the truncated module
  const char* by;             // KCX_CRASH_BY
  const char* sigdfl;         // KCX_CRASH_SIGDFL
  const char* told;           // what follows "FILE: " in the message
  const char* toldOnWindows;  // the same for kcxhost.exe
  bool atLoad;                // the module never loads: every command tells of it
  bool atUnload;              // told after the output, by every command
  bool inRgbToX;              // told by the commands that show colours

  const char* Told() const {
#ifdef _WIN32
    return toldOnWindows;
#else
    return told;
#endif
  }
};

void PrintTo(const Fault& fault, std::ostream* out) {
  *out << fault.name;
}

// The limit for the faults that hang: long next to a call that returns in
// nanoseconds, short enough for the test.
constexpr const char* kTimeLimit = "1";

// On Windows a truncated file is a module that does not load; the faults
// the loader or the module's own runtime catch (in its constructor or
// destructor, a C++ exception, abort) are told as they are elsewhere.
const Fault kFaults[] = {
    // name, in, by, sigdfl, told, told on Windows, at load, at unload, in RGBtoX
    {"AllocatorHang", "RGBtoX", "alloc", nullptr, "hung in RGBtoX (no return within 1 second)",
     "hung in RGBtoX (no return within 1 second)", false, false, true},
    {"ConstructorCrash", "load", "segv", nullptr, "crashed while being loaded (segmentation fault)",
     "crashed while being loaded (access violation)", true, false, false},
    {"ConstructorSpin", "load", "hang", nullptr,
     "hung while being loaded (no return within 1 second)",
     "hung while being loaded (no return within 1 second)", true, false, false},
    {"DestructorCrash", "unload", "segv", nullptr,
     "crashed while being unloaded (segmentation fault)",
     "crashed while being unloaded (access violation)", false, true, false},
    {"DestructorSpin", "unload", "hang", nullptr,
     "hung while being unloaded (no end within 2 seconds)",
     "hung while being unloaded (no end within 2 seconds)", false, true, false},
    {"Exception", "RGBtoX", "throw", nullptr, "threw a C++ exception in RGBtoX",
     "threw a C++ exception in RGBtoX", false, false, true},
    {"Exit", "RGBtoX", "exit", nullptr, "exited with status 3 in RGBtoX",
     "exited with status 3 in RGBtoX", false, false, true},
    // The code the worker itself ends with when its channel is gone: still
    // the module's exit, not a channel it closed.
    {"ExitWithTheWorkersOwnCode", "RGBtoX", "exit124", nullptr, "exited with status 124 in RGBtoX",
     "exited with status 124 in RGBtoX", false, false, true},
    {"Abort", "RGBtoX", "abort", nullptr, "crashed in RGBtoX (abort)", "crashed in RGBtoX (abort)",
     false, false, true},
    {"SegvResetToDefault", "RGBtoX", "segv", "1", "crashed in RGBtoX (segmentation fault)",
     "crashed in RGBtoX (access violation)", false, false, true},
    {"TruncatedFile", nullptr, nullptr, nullptr, "crashed while being loaded (bus error)",
     "not a loadable module (not a 32-bit Windows DLL: a broken PE export directory)", true, false,
     false},
};

// The five models' part of `convert --to all`'s line for 10,20,30.
constexpr const char* kFiveOf102030 = "211,20,128\t20,10,0,225\t18,7,-6\t1971210\t245,235,225";

class HostWorkerTest : public kcx::test::HostTest, public ::testing::WithParamInterface<Fault> {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    const Fault& fault = GetParam();
    if (fault.in == nullptr) {
      // The first bytes of a real module: a plug-in half copied in.
      module_ = plugins_ / "TRUNC.KCX";
      std::ifstream in(kcx::test::ModulePath("HLS"), std::ios::binary);
      std::string head(5000, '\0');
      in.read(head.data(), static_cast<std::streamsize>(head.size()));
      kcx::test::WriteFile(module_, head);
    } else {
      module_ = plugins_ / "CRASH.KCX";
      fs::copy_file(fs::path(KCX_HELPERS_DIR) / "CRASH.KCX", module_);
      environment_["KCX_CRASH_IN"] = fault.in;
      environment_["KCX_CRASH_BY"] = fault.by;
      if (fault.sigdfl != nullptr) environment_["KCX_CRASH_SIGDFL"] = fault.sigdfl;
    }
    // Every process of the run, its workers among them, carries this mark.
    tag_ = std::to_string(std::random_device{}()) + "-" + std::to_string(std::random_device{}());
    environment_["KCX_WORKER_TEST_TAG"] = tag_;
  }

  RunResult RunFaulty(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), {"--time-limit", kTimeLimit});
    const RunResult run = Run(args, input);
#ifndef _WIN32
    // (On Windows the job that holds the workers ends them with the host.)
    EXPECT_TRUE(NoProcessLeft()) << "a process of the run is left: " << kcx::test::Joined(args);
#endif
    return run;
  }

  // The one message, as the host words it, or nothing where none is.
  std::string Told(const std::string& where = "") const {
    return "kcxhost: " + where + module_.string() + ": " + GetParam().Told() + "\n";
  }

#ifndef _WIN32
  // Whether no process carries the run's mark (waiting a while for those
  // that were told to end).
  bool NoProcessLeft() const {
    const std::string mark = "KCX_WORKER_TEST_TAG=" + tag_;
    for (int look = 0; look < 100; ++look) {
      bool found = false;
      for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(environ)), {});
        if (text.find(mark + '\0') != std::string::npos) found = true;
      }
      if (!found) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
#endif

  fs::path module_;
  std::string tag_;
};

TEST_P(HostWorkerTest, DisplayShowsTheOthersAndTellsOfIt) {
  const Fault& fault = GetParam();
  const RunResult run = RunFaulty({"10,20,30"});
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<std::string> out = Lines(run.out);
  ASSERT_EQ(out.size(), fault.atUnload ? 7u : 6u) << run.out << run.err;
  EXPECT_EQ(out[1], "HLS    211, 20, 128   (L, S 0\u2013255)");
  EXPECT_EQ(out[4], "DWORD  1971210        0x1E140A");
  EXPECT_EQ(out[5], "CMY    245, 235, 225");
  EXPECT_EQ(run.err, Told());
}

TEST_P(HostWorkerTest, ListListsTheOthers) {
  const Fault& fault = GetParam();
  const RunResult run = RunFaulty({"--list"});
  const bool told = fault.atLoad || fault.atUnload;
  EXPECT_EQ(run.status, told ? 1 : 0) << run.err;
  const std::vector<std::string> table = kcx::test::ListTable(run.out);
  ASSERT_EQ(table.size(), fault.atLoad ? 6u : 7u) << run.out << run.err;
  for (const char* model : kcx::test::kModels) {
    EXPECT_NE(run.out.find(std::string(model) + ".KCX"), std::string::npos) << model;
  }
  EXPECT_EQ(run.err, told ? Told() : "");
}

TEST_P(HostWorkerTest, ConvertWritesEveryLineInTheOthers) {
  const Fault& fault = GetParam();
  const RunResult run = RunFaulty({"convert", "--to", "all"}, "10,20,30\n10,20,30\n");
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<std::string> out = Lines(run.out);
  ASSERT_EQ(out.size(), 2u) << run.out << run.err;
  for (const std::string& line : out) EXPECT_EQ(line.rfind(kFiveOf102030, 0), 0u) << line;
  if (fault.inRgbToX) {
    std::string told = Told("line 1: ");
    told.insert(told.size() - 1, "; the CRASH column is empty from here on");
    EXPECT_EQ(run.err, told);
    EXPECT_EQ(out[0], std::string(kFiveOf102030) + "\t");
  } else {
    EXPECT_EQ(run.err, Told());
  }
}

#ifndef _WIN32
// (kcxhost.exe is built without libpng: it draws nothing.)
TEST_P(HostWorkerTest, PlaneDrawsAnotherModel) {
  const Fault& fault = GetParam();
  const fs::path picture = temp_ / "hls.png";
  const RunResult run = RunFaulty({"plane", "HLS", "--out", picture.string()});
  const bool told = fault.atLoad || fault.atUnload;
  EXPECT_EQ(run.status, told ? 1 : 0) << run.err;
  EXPECT_TRUE(fs::exists(picture));
  EXPECT_EQ(run.err, told ? Told() : "");
}
#endif

INSTANTIATE_TEST_SUITE_P(EveryFault, HostWorkerTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                           return std::string(info.param.name);
                         });

#ifndef _WIN32
// A host killed outright, while a worker is busy in a call that never
// returns, leaves no worker behind.
TEST(HostWorkerKill, KilledHostLeavesNoWorker) {
  kcx::test::ScratchFolder scratch;
  const fs::path plugins = scratch.path() / "plugins";
  fs::create_directory(plugins);
  fs::create_symlink(fs::path(KCX_HELPERS_DIR) / "CRASH.KCX", plugins / "CRASH.KCX");
  const std::string tag = "kill-" + std::to_string(std::random_device{}());
  const pid_t host = fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    setenv("KCX_CRASH_IN", "RGBtoX", 1);
    setenv("KCX_CRASH_BY", "hang", 1);
    setenv("KCX_WORKER_TEST_TAG", tag.c_str(), 1);
    const std::string folder = plugins.string();
    const std::string ini = (scratch.path() / "none.ini").string();
    execl(KCX_HOST_PATH, KCX_HOST_PATH, "--plugins", folder.c_str(), "--ini", ini.c_str(),
          "--time-limit", "1000", "10,20,30", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The worker is there once it carries the mark and its host is the parent.
  const std::string mark = "KCX_WORKER_TEST_TAG=" + tag + '\0';
  auto workers = [&] {
    std::vector<pid_t> found;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      if (std::stol(name) == host) continue;
      std::ifstream environ(entry.path() / "environ", std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(environ)), {});
      if (text.find(mark) != std::string::npos) found.push_back(std::stoi(name));
    }
    return found;
  };
  bool busy = false;
  for (int look = 0; look < 400 && !busy; ++look) {
    busy = !workers().empty();
    if (!busy) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(busy) << "the host started no worker";
  kill(host, SIGKILL);
  int status = 0;
  waitpid(host, &status, 0);
  bool gone = false;
  for (int look = 0; look < 200 && !gone; ++look) {
    gone = workers().empty();
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(gone) << "a worker outlived its killed host";
  for (pid_t left : workers()) kill(left, SIGKILL);
}
#endif

}  // namespace

namespace {

// Lines go to the workers in batches: a crash part way through a long
// input, past the first batch, still empties the column from its very line,
// and every line before it keeps the model's value.
using HostBatchTest = kcx::test::HostTest;

// A text typed for XtoRGB goes to the worker whole, however long: CMYK
// reads every field in full, so a value of many thousand leading zeros is
// the colour it names; in `convert`, a batch of such lines goes in as many
// requests as its texts need.
TEST_F(HostBatchTest, LongTypedTextsReachTheModuleWhole) {
  const std::string zeros(5000, '0');
  RunResult run = Run({"CMYK=" + zeros + "20,10,0,225"});
  EXPECT_EQ(run.status, 0) << run.err.substr(0, 300);
  EXPECT_EQ(Lines(run.out).at(0), "RGB    10, 20, 30     #0A141E");
  const std::string line = "CMYK=" + std::string(60000, '0') + "20,10,0,225\n";
  std::string input;
  for (int i = 0; i < 600; ++i) input += line;
  run = Run({"convert", "--to", "RGB"}, input);
  EXPECT_EQ(run.status, 0) << run.err.substr(0, 300);
  EXPECT_EQ(Lines(run.out), std::vector<std::string>(600, "10,20,30"));
}

#ifndef _WIN32
// A module that closes every descriptor past the standard streams, the
// worker's channel among them, and goes on: its worker is ended and the
// others are shown.
TEST_F(HostBatchTest, ChannelClosedByTheModuleEndsItsWorker) {
  fs::create_symlink(fs::path(KCX_HELPERS_DIR) / "CRASH.KCX", plugins_ / "CRASH.KCX");
  environment_["KCX_CRASH_IN"] = "RGBtoX";
  environment_["KCX_CRASH_BY"] = "close";
  const RunResult run = Run({"10,20,30"});
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<std::string> out = Lines(run.out);
  ASSERT_EQ(out.size(), 6u) << run.out << run.err;
  EXPECT_EQ(out[5], "CMY    245, 235, 225");
  EXPECT_EQ(run.err, "kcxhost: " + (plugins_ / "CRASH.KCX").string() +
                         ": closed the host's channel in RGBtoX\n");
}
#endif

TEST_F(HostBatchTest, CrashPastTheFirstBatchEmptiesTheColumnFromItsLine) {
  fs::copy_file(fs::path(KCX_HELPERS_DIR) / "CRASH.KCX", plugins_ / "CRASH.KCX");
  environment_["KCX_CRASH_IN"] = "RGBtoX";
  environment_["KCX_CRASH_AFTER"] = "4999";
  std::string input;
  for (int line = 0; line < 6000; ++line) input += std::to_string(line % 256) + ",0,0\n";
  const RunResult run = Run({"convert", "--to", "CRASH,CMY"}, input);
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<std::string> out = Lines(run.out);
  ASSERT_EQ(out.size(), 6000u);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::string red = std::to_string(i % 256);
    const std::string cmy = std::to_string(255 - i % 256) + ",255,255";
    const std::string expected = i < 4999 ? red + ",0,0\t" + cmy : "\t" + cmy;
    ASSERT_EQ(out[i], expected) << "line " << i + 1;
  }
#ifdef _WIN32
  const std::string fault = "access violation";
#else
  const std::string fault = "segmentation fault";
#endif
  EXPECT_EQ(run.err, "kcxhost: line 5000: " + (plugins_ / "CRASH.KCX").string() +
                         ": crashed in RGBtoX (" + fault +
                         "); the CRASH column is empty from here on\n");
}

}  // namespace
