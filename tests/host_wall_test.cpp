// The wall between a module's worker and everything else: a module that
// attacks its host on purpose (a heartbeat kept by a thread of its own, a
// child that holds the channel or leaves its session, the channel replaced
// or written to, another worker's shared area) changes no other module's
// results, is ended within the time limit, is told of at the export it was
// in, and leaves no process behind; with a PID namespace for each worker
// and without one (the host then ends what is left itself).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host_harness.h"

namespace {

namespace fs = std::filesystem;
using kcx::test::Lines;
using kcx::test::RunResult;
using Clock = std::chrono::steady_clock;

// The five models' lines of the display of 10,20,30, and their part of
// `convert --to all`'s line.
const std::vector<std::string> kFiveShown = {
    "HLS    211, 20, 128   (L, S 0\u2013255)", "CMYK   20,10,0,225", "YUV    18, 7, -6",
    "DWORD  1971210        0x1E140A", "CMY    245, 235, 225"};
constexpr const char* kFiveOf102030 = "211,20,128\t20,10,0,225\t18,7,-6\t1971210\t245,235,225";

// Long enough for any machine, far shorter than for ever: the time each run
// may take at most, and the bound past which a run is killed.
constexpr auto kGenerous = std::chrono::seconds(20);
constexpr auto kKilledAfter = std::chrono::seconds(60);

// What a row's run shows of the other models.
enum class Shown { kDisplay, kConvert, kCheck, kSettings };

// One attack of CRASH.KCX (KCX_CRASH_IN, KCX_CRASH_BY) and how the host
// tells of it: the message after "kcxhost: FILE: " ("" for none) and the
// exit status.
struct Attack {
  const char* name;
  const char* in;
  const char* by;
  Shown shown;
  const char* told;
  int status;
};

const Attack kAttacks[] = {
    {"HeartbeatKeptByAThreadDisplay", "RGBtoX", "beat", Shown::kDisplay,
     "wrote into the host's shared area in RGBtoX", 1},
    {"HeartbeatKeptByAThreadConvert", "RGBtoX", "beat", Shown::kConvert,
     "wrote into the host's shared area in RGBtoX", 1},
    {"HeartbeatKeptByAThreadCheck", "RGBtoX", "beat", Shown::kCheck,
     "hung (no return within 1 s) in RGBtoX", 1},
    {"ForkThenCrashInRGBtoX", "RGBtoX", "forksegv", Shown::kDisplay,
     "crashed in RGBtoX (segmentation fault)", 1},
    {"ForkThenCrashInColorSetting", "ColorSetting", "forksegv", Shown::kSettings,
     "crashed in ColorSetting (segmentation fault)", 1},
    {"ChildLeavesItsSession", "RGBtoX", "daemon", Shown::kDisplay, "", 0},
    {"ChannelReplacedInRGBtoX", "RGBtoX", "dup2null", Shown::kDisplay,
     "closed the host's channel in RGBtoX", 1},
    {"ChannelWrittenToInRGBtoX", "RGBtoX", "stray", Shown::kDisplay,
     "wrote into the host's channel in RGBtoX (a reply to another request)", 1},
};

// Each attack with a namespace for each worker, and without (as where the
// system refuses unprivileged namespaces).
struct Way {
  Attack attack;
  bool namespaces;
};

void PrintTo(const Way& way, std::ostream* out) {
  *out << way.attack.name << (way.namespaces ? "" : " without namespaces");
}

std::vector<Way> EveryWay() {
  std::vector<Way> ways;
  for (bool namespaces : {true, false}) {
    for (const Attack& attack : kAttacks) ways.push_back({attack, namespaces});
  }
  return ways;
}

// Every process of a run carries the test's mark in its environment.
class MarkedRun : public kcx::test::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    tag_ = std::to_string(std::random_device{}()) + "-" + std::to_string(std::random_device{}());
    environment_["KCX_WALL_TEST_TAG"] = tag_;
  }

  // The processes that carry the mark.
  std::vector<pid_t> Marked() const {
    const std::string mark = "KCX_WALL_TEST_TAG=" + tag_ + '\0';
    std::vector<pid_t> found;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream environ(entry.path() / "environ", std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(environ)), {});
      if (text.find(mark) != std::string::npos) found.push_back(std::stoi(name));
    }
    return found;
  }

  // The host with this test's plug-in folder and settings file, then `args`,
  // in a session of its own: standard input a pipe whose writing end goes
  // into `input`, standard output into `out`, standard error into `err` or,
  // if that is empty, the null device. -1 if it could not be started.
  pid_t StartHost(const std::vector<std::string>& args, int& input, const fs::path& out,
                  const fs::path& err = {}) {
    int in[2];
    if (pipe(in) != 0) return -1;
    std::vector<std::string> argv = {KCX_HOST_PATH, "--plugins", plugins_.string(), "--ini",
                                     ini_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envStrings = kcx::test::EnvironmentStrings(environment_);
    std::vector<char*> argp = kcx::test::Pointers(argv);
    std::vector<char*> envp = kcx::test::Pointers(envStrings);
    const fs::path errPath = err.empty() ? fs::path("/dev/null") : err;
    const pid_t host = fork();
    if (host == 0) {
      setsid();
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (o < 0 || e < 0 || dup2(in[0], 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
      close(in[1]);
      execve(argp[0], argp.data(), envp.data());
      _exit(127);
    }
    close(in[0]);
    input = in[1];
    return host;
  }

  // Whether no process of the run is left (waiting a little for those on
  // their way out); kills those that are.
  bool NoProcessLeft() const {
    for (int look = 0; look < 40; ++look) {
      if (Marked().empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (pid_t left : Marked()) kill(left, SIGKILL);
    return false;
  }

  // The host with this test's folders and `args`, `input` on standard input,
  // killed (status -2) if it runs past kKilledAfter; how long it took.
  RunResult RunBounded(const std::vector<std::string>& args, const std::string& input,
                       Clock::duration& took) {
    const fs::path in = temp_ / "stdin.txt";
    kcx::test::WriteFile(in, input);
    std::vector<std::string> argv = {KCX_HOST_PATH, "--plugins", plugins_.string(), "--ini",
                                     ini_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envStrings = kcx::test::EnvironmentStrings(environment_);
    std::vector<char*> argp = kcx::test::Pointers(argv);
    std::vector<char*> envp = kcx::test::Pointers(envStrings);
    const fs::path out = temp_ / "stdout.txt";
    const fs::path err = temp_ / "stderr.txt";
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      setsid();
      const int i = open(in.c_str(), O_RDONLY);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (i < 0 || o < 0 || e < 0 || dup2(i, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
      execve(argp[0], argp.data(), envp.data());
      _exit(127);
    }
    RunResult result;
    int status = 0;
    for (;;) {
      const pid_t ended = waitpid(pid, &status, WNOHANG);
      if (ended == pid) {
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (Clock::now() - start > kKilledAfter) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        result.status = -2;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    took = Clock::now() - start;
    result.out = kcx::test::ReadFile(out);
    result.err = kcx::test::ReadFile(err);
    return result;
  }

  std::string tag_;
};

class HostWallTest : public MarkedRun, public ::testing::WithParamInterface<Way> {
 protected:
  void SetUp() override {
    MarkedRun::SetUp();
    const Way& way = GetParam();
    module_ = plugins_ / "CRASH.KCX";
    fs::create_symlink(fs::path(KCX_HELPERS_DIR) / "CRASH.KCX", module_);
    environment_["KCX_CRASH_IN"] = way.attack.in;
    environment_["KCX_CRASH_BY"] = way.attack.by;
    if (!way.namespaces) environment_["KCX_WORKER_NO_NAMESPACE"] = "1";
  }

  fs::path module_;
};

TEST_P(HostWallTest, ToldAtOnceTheOthersWholeNothingLeft) {
  const Attack& attack = GetParam().attack;
  Clock::duration took{};
  RunResult run;
  const std::string file = module_.string();
  switch (attack.shown) {
    case Shown::kDisplay: {
      run = RunBounded({"--time-limit", "1", "10,20,30"}, "", took);
      const std::vector<std::string> out = Lines(run.out);
      ASSERT_GE(out.size(), 6u) << run.out << run.err;
      EXPECT_EQ(std::vector<std::string>(out.begin() + 1, out.begin() + 6), kFiveShown);
      EXPECT_EQ(run.err,
                *attack.told == '\0' ? "" : "kcxhost: " + file + ": " + attack.told + "\n");
      break;
    }
    case Shown::kConvert: {
      run =
          RunBounded({"--time-limit", "1", "convert", "--to", "all"}, "10,20,30\n10,20,30\n", took);
      EXPECT_EQ(Lines(run.out), std::vector<std::string>(2, std::string(kFiveOf102030) + "\t"));
      EXPECT_EQ(run.err, "kcxhost: line 1: " + file + ": " + attack.told +
                             "; the CRASH column is empty from here on\n");
      break;
    }
    case Shown::kCheck: {
      run = RunBounded({"check", "--time-limit", "1", file}, "", took);
      // The first check to call RGBtoX is the one that finds it.
      EXPECT_NE(run.out.find("  FAIL  [determinism] " + std::string(attack.told)),
                std::string::npos)
          << run.out;
      EXPECT_NE(run.out.find("CRASH.KCX does not conform"), std::string::npos) << run.out;
      break;
    }
    case Shown::kSettings: {
      run = RunBounded({"--settings", "CRASH"}, "", took);
      EXPECT_EQ(run.err,
                "kcxhost: no terminal to ask on: the module's question gets No\n"
                "kcxhost: " +
                    file + ": " + attack.told + "\n");
      // The others are still shown whole after it.
      const RunResult shown = Run({"10,20,30"});
      const std::vector<std::string> out = Lines(shown.out);
      ASSERT_GE(out.size(), 6u) << shown.out;
      EXPECT_EQ(std::vector<std::string>(out.begin() + 1, out.begin() + 6), kFiveShown);
      break;
    }
  }
  EXPECT_EQ(run.status, attack.status) << run.err;
  EXPECT_LT(took, kGenerous) << "took "
                             << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                             << " ms";
  EXPECT_TRUE(NoProcessLeft()) << "a process of the run is left";
}

INSTANTIATE_TEST_SUITE_P(EveryAttack, HostWallTest, ::testing::ValuesIn(EveryWay()),
                         [](const ::testing::TestParamInfo<Way>& info) {
                           return std::string(info.param.attack.name) +
                                  (info.param.namespaces ? "" : "WithoutNamespaces");
                         });

// A module counts the shared writable mappings and the descriptors its
// worker holds: as many loaded last beside the five as alone (its own area
// and channel, and no other worker's).
using HostWallCensus = MarkedRun;

TEST_F(HostWallCensus, AWorkerHoldsOnlyItsOwn) {
  environment_["KCX_CRASH_BY"] = "census";
  auto census = [&](const fs::path& folder) {
    // Named to come last among the module files.
    fs::create_symlink(fs::path(KCX_HELPERS_DIR) / "CRASH.KCX", folder / "ZZCENSUS.KCX");
    const RunResult run =
        RunBare({"--plugins", folder.string(), "--ini", ini_.string(), "convert", "--to", "CRASH"},
                "0,0,0\n");
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  };
  const fs::path alone = temp_ / "alone";
  fs::create_directory(alone);
  const std::string held = census(alone);
  const std::string beside = census(plugins_);
  EXPECT_EQ(held.rfind("1,", 0), 0u) << held;  // its own area
  EXPECT_EQ(beside, held);
}

// A worker killed from outside between two batches of a long convert is
// told of with its line, and its column is empty from that line on; the
// other models' column is whole.
using HostWallKill = MarkedRun;

TEST_F(HostWallKill, WorkerKilledFromOutsideMidConvert) {
  for (const fs::directory_entry& entry : fs::directory_iterator(plugins_)) {
    const std::string name = entry.path().filename().string();
    if (name != "CMY.KCX" && name != "HLS.KCX") fs::remove(entry.path());
  }
  int input = -1;
  const fs::path out = temp_ / "stdout.txt";
  const fs::path err = temp_ / "stderr.txt";
  const pid_t host = StartHost({"convert", "--to", "HLS,CMY"}, input, out, err);
  ASSERT_GE(host, 0);
  const int lines = 200000;
  auto writeLines = [&](int from, int to) {
    std::string text;
    for (int line = from; line < to; ++line) text += std::to_string(line % 256) + ",0,0\n";
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t put = write(input, text.data() + at, text.size() - at);
      ASSERT_GT(put, 0);
      at += static_cast<std::size_t>(put);
    }
  };
  writeLines(0, lines / 2);
  // The CMY worker, once the host has taken the first half and waits for
  // more: its module is mapped in it, and it sleeps.
  auto cmyWorker = [&]() -> pid_t {
    for (pid_t pid : Marked()) {
      if (pid == host) continue;
      std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
      std::string text((std::istreambuf_iterator<char>(maps)), {});
      if (text.find("CMY.KCX") != std::string::npos) return pid;
    }
    return 0;
  };
  auto sleeping = [](pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const std::size_t after = text.rfind(')');
    return after != std::string::npos && text.compare(after + 2, 1, "S") == 0;
  };
  pid_t worker = 0;
  std::uintmax_t size = 0;
  for (int look = 0; look < 600; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::error_code error;
    const std::uintmax_t now = fs::file_size(out, error);
    worker = cmyWorker();
    // Still for a while: the host waits for input.
    if (!error && now > 0 && now == size && worker != 0 && sleeping(worker) && sleeping(host))
      break;
    size = error ? 0 : now;
  }
  ASSERT_NE(worker, 0) << "no CMY worker found";
  kill(worker, SIGKILL);
  writeLines(lines / 2, lines);
  close(input);
  int status = 0;
  waitpid(host, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  const std::string told = kcx::test::ReadFile(err);
  std::smatch found;
  const std::regex message("kcxhost: line ([0-9]+): " + (plugins_ / "CMY.KCX").string() +
                           ": crashed (between calls|in RGBtoX) \\(signal 9\\); the CMY column "
                           "is empty from here on\n");
  ASSERT_TRUE(std::regex_match(told, found, message)) << told;
  const int from = std::stoi(found[1]);
  const std::vector<std::string> written = Lines(kcx::test::ReadFile(out));
  ASSERT_EQ(written.size(), static_cast<std::size_t>(lines));
  EXPECT_GT(from, 1);
  for (int line = 0; line < lines; ++line) {
    const std::string& text = written[static_cast<std::size_t>(line)];
    const std::size_t tab = text.find('\t');
    ASSERT_NE(tab, std::string::npos) << "line " << line + 1;
    EXPECT_FALSE(text.substr(0, tab).empty()) << "line " << line + 1;  // HLS, whole
    const std::string cmy = text.substr(tab + 1);
    const std::string expected =
        line + 1 < from ? std::to_string(255 - line % 256) + ",255,255" : std::string();
    ASSERT_EQ(cmy, expected) << "line " << line + 1;
  }
  EXPECT_TRUE(NoProcessLeft());
}

// A host ended by a signal while a module's daemon (a child in a session of
// its own, started at load) runs leaves nothing behind: with a namespace for
// each worker also when killed outright; without, for every signal it can
// act on.
struct Ending {
  const char* name;
  int signal;
  bool namespaces;
};

const Ending kEndings[] = {
    {"Terminate", SIGTERM, true},
    {"Interrupt", SIGINT, true},
    {"HangUp", SIGHUP, true},
    {"Kill", SIGKILL, true},
    {"TerminateWithoutNamespaces", SIGTERM, false},
    {"InterruptWithoutNamespaces", SIGINT, false},
    {"HangUpWithoutNamespaces", SIGHUP, false},
};

void PrintTo(const Ending& ending, std::ostream* out) {
  *out << ending.name;
}

class HostWallEnding : public MarkedRun, public ::testing::WithParamInterface<Ending> {};

TEST_P(HostWallEnding, LeavesNoProcessBehind) {
  const Ending& ending = GetParam();
  fs::create_symlink(fs::path(KCX_HELPERS_DIR) / "CRASH.KCX", plugins_ / "CRASH.KCX");
  environment_["KCX_CRASH_IN"] = "PluginInfo";
  environment_["KCX_CRASH_BY"] = "daemon";
  if (!ending.namespaces) environment_["KCX_WORKER_NO_NAMESPACE"] = "1";
  int input = -1;
  const fs::path out = temp_ / "stdout.txt";
  const pid_t host = StartHost({}, input, out);
  ASSERT_GE(host, 0);
  // Once a colour is shown, every module is loaded: the daemon runs.
  const char line[] = "10,20,30\n";
  ASSERT_EQ(write(input, line, sizeof line - 1), static_cast<ssize_t>(sizeof line - 1));
  bool shown = false;
  for (int look = 0; look < 400 && !shown; ++look) {
    shown = kcx::test::ReadFile(out).find("CRASH  10, 20, 30") != std::string::npos;
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(shown) << kcx::test::ReadFile(out);
  kill(host, ending.signal);
  int status = 0;
  waitpid(host, &status, 0);
  close(input);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ending.signal) << status;
  EXPECT_TRUE(NoProcessLeft()) << "a process of the run is left";
}

INSTANTIATE_TEST_SUITE_P(EverySignal, HostWallEnding, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
