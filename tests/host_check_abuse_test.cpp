// kcxhost check against what goes on around it: an interruption (a Ctrl-C,
// a CI job's timeout), a temporary folder it cannot use, a module file name
// that holds a newline, and a module that turns on the check itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "check_harness.h"
#include "host_harness.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include "pty_harness.h"
#endif

namespace {

namespace fs = std::filesystem;
using namespace kcx::test;

using CheckAbuseTest = HostTest;

// A temporary folder the check cannot use is the check's trouble: one line
// naming it and the status of bad usage, not a module's failure.
TEST_F(CheckAbuseTest, AnUnusableTemporaryFolderIsTheChecksError) {
  const std::string missing = (temp_ / "no-such-folder").string();
#ifdef _WIN32
  environment_["TMP"] = missing;
  environment_["TEMP"] = missing;
#else
  environment_["TMPDIR"] = missing;
#endif
  const RunResult run = RunBare({"check", kcx::test::ModulePath("DWORD")});
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_EQ(run.out, "");
  ExpectOneErrorLine(run, "kcxhost: check: cannot make a folder in the temporary folder ",
                     "an unusable temporary folder");
  EXPECT_NE(run.err.find("no-such-folder"), std::string::npos) << run.err;
}

// Every check asked for has its result on every system: a skip with its
// reason where it cannot run.
TEST_F(CheckAbuseTest, EveryCheckHasAResult) {
  const RunResult list = RunBare({"check", "--list-tests"});
  std::vector<std::string> ids;
  for (const std::string& line : Lines(list.out)) ids.push_back(line.substr(0, line.find(' ')));
  ASSERT_GT(ids.size(), 10u) << list.out;
  const RunResult run = RunBare({"check", "--json", kcx::test::ModulePath("HLS")});
  for (const std::string& id : ids)
    EXPECT_NE(run.out.find("{\"id\":\"" + id + "\""), std::string::npos) << id << "\n" << run.out;
}

#ifndef _WIN32
// A newline in the module's file name stays in the line it belongs to.
TEST_F(CheckAbuseTest, ANewlineInTheFileNameSplitsNoLine) {
  const fs::path copy = temp_ / "NEW\nLINE.KCX";
  fs::copy_file(kcx::test::ModulePath("DWORD"), copy);
  const RunResult run = RunBare({"check", "--only", "load,identity,process", copy.string()});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(LinesLedBy(run.out, "FAIL"),
            (std::vector<std::string>{
                "ELF 64-bit little-endian shared object whose library name is \"DWORD.KCX\", not "
                "NEW?LINE.KCX",
                "PluginInfo: the model is named \"DWORD\", but the file NEW\\nLINE.KCX"}))
      << run.out;
  EXPECT_EQ(LinesLedBy(run.out, "ok").back(),
            "the module wrote nothing into the check's pipe and left no process running")
      << run.out;
}

// On a terminal the check tells on standard error how far it has got (its
// lines go once it is done); in a pipe it tells nothing of it.
TEST_F(CheckAbuseTest, ProgressShowsOnATerminalOnly) {
  // A slow module: its sweep lasts long enough to be seen, whatever the machine.
  const std::vector<std::string> args = {"check",  "--budget",     "1",
                                         "--only", "rgbtox-sweep", BrokenModule("SLOW")};
  std::vector<std::string> argv = {KCX_HOST_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  const PtyResult terminal = kcx::test::RunOnTerminal(
      [&] {
        std::vector<char*> pointers = Pointers(argv);
        std::vector<std::string> strings = EnvironmentStrings(environment_);
        std::vector<char*> env = Pointers(strings);
        execve(pointers[0], pointers.data(), env.data());
        return 127;
      },
      std::vector<std::string>{});
  EXPECT_EQ(terminal.exitCode, 0) << terminal.output;
  EXPECT_NE(terminal.output.find("\rkcxhost check: SLOW.KCX: rgbtox-sweep"), std::string::npos)
      << terminal.output;
  const RunResult piped = RunBare(args);
  EXPECT_EQ(piped.status, 0) << piped.out;
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.out.find("kcxhost check: "), std::string::npos) << piped.out;
}

// The processes whose parent is `parent`, from /proc, that have not ended.
std::vector<pid_t> RunningChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadFile(entry.path() / "stat");
    const std::size_t after = stat.rfind(')');
    if (after == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(stat.c_str() + after + 1, " %c %ld", &state, &ppid) != 2) continue;
    if (ppid == parent && state != 'Z') children.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return children;
}

// Whether `pid` has ended (a zombie has).
bool Ended(pid_t pid) {
  const std::string stat = ReadFile(fs::path("/proc") / std::to_string(pid) / "stat");
  const std::size_t after = stat.rfind(')');
  return after == std::string::npos || stat.compare(after, 4, ") Z ") == 0;
}

struct InterruptCase {
  const char* name;
  int signal;
};

// name, signal
const InterruptCase kInterrupts[] = {
    {"CtrlC", SIGINT},
    {"Terminate", SIGTERM},
    {"HangUp", SIGHUP},
};

class InterruptTest : public HostTest, public ::testing::WithParamInterface<InterruptCase> {};

// Interrupted while its module spins, the check ends the module's process,
// removes its temporary folder and ends with the signal it got.
TEST_P(InterruptTest, EndsTheModuleAndLeavesNothing) {
  const InterruptCase& c = GetParam();
  const fs::path temp = temp_ / "tmp";
  fs::create_directory(temp);
  environment_["TMPDIR"] = temp.string();
  std::vector<std::string> argv = {KCX_HOST_PATH, "check", "--time-limit", "3600",
                                   BrokenModule("HANGY")};
  std::vector<std::string> envStrings = EnvironmentStrings(environment_);
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> env = Pointers(envStrings);
  const std::string out = (temp_ / "out.txt").string();
  const pid_t check = fork();
  ASSERT_GE(check, 0);
  if (check == 0) {
    const int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0 || dup2(file, STDOUT_FILENO) < 0 || dup2(file, STDERR_FILENO) < 0) _exit(126);
    execve(args[0], args.data(), env.data());
    _exit(127);
  }
  // The check under way: its folder made and the module's process started
  // (a safety net of a minute, which a working check never comes near).
  std::vector<pid_t> children;
  for (int look = 0; look < 6000; ++look) {
    children = RunningChildrenOf(check);
    if (!children.empty() && !fs::is_empty(temp)) break;
    usleep(10000);
  }
  ASSERT_FALSE(children.empty()) << "the check started no child";
  ASSERT_FALSE(fs::is_empty(temp)) << "the check made no folder";
  ASSERT_EQ(kill(check, c.signal), 0);
  int status = 0;
  ASSERT_EQ(waitpid(check, &status, 0), check);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status << "\n"
                                                                   << ReadFile(out);
  for (pid_t child : children) {
    const bool ended = Ended(child);
    if (!ended) kill(child, SIGKILL);
    EXPECT_TRUE(ended) << "the module's process " << child << " still runs";
  }
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(temp))
    left.push_back(entry.path().filename().string());
  EXPECT_TRUE(left.empty()) << "left in the temporary folder: " << left.front();
}

INSTANTIATE_TEST_SUITE_P(Interrupt, InterruptTest, ::testing::ValuesIn(kInterrupts),
                         [](const ::testing::TestParamInfo<InterruptCase>& info) {
                           return std::string(info.param.name);
                         });

// A module that ends the check where nothing keeps it apart: no report is
// left, neither part of one on standard output nor an earlier run's file.
TEST_F(CheckAbuseTest, ACheckEndedEarlyLeavesNoReport) {
  environment_["KCX_CHECK_NO_NAMESPACE"] = "1";
  const fs::path junit = temp_ / "check.xml";
  WriteFile(junit, "<testsuites failures=\"0\"/>\n");  // a passing run's, earlier
  const RunResult run = RunBare({"check", "--json", "--junit", junit.string(),
                                 kcx::test::ModulePath("DWORD"), BrokenModule("KILLER")});
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.out, "");
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(temp_))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(std::count(left.begin(), left.end(), "check.xml"), 0) << "a stale report is left";
  for (const std::string& name : left) EXPECT_EQ(name.find("check.xml"), std::string::npos) << name;
}

// Alone in its namespace, the same module cannot end the check: the reports
// are whole.
TEST_F(CheckAbuseTest, AModuleAloneCannotEndTheCheck) {
  const fs::path junit = temp_ / "check.xml";
  const RunResult run = RunBare({"check", "--json", "--junit", junit.string(),
                                 kcx::test::ModulePath("DWORD"), BrokenModule("KILLER")});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_EQ(Lines(run.out).size(), 2u) << run.out;
  EXPECT_NE(ReadFile(junit).find("failures=\"1\""), std::string::npos) << ReadFile(junit);
}

#endif  // !_WIN32

}  // namespace
