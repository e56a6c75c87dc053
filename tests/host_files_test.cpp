// The files around kcxhost when they are hostile: a settings file or a
// history that is a device, a FIFO or a huge sparse file, and two line-mode
// sessions sharing one history. Each run is under a capped address space and
// the harness's time limit, so that a program that reads a whole file, or
// blocks opening one, fails the test instead of eating the machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/sanitizers.h"
#include "host_harness.h"
#include "pty_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace kcx::test;

// Far more than kcxhost needs, far less than any of the files below.
constexpr rlim_t kAddressSpace = rlim_t{1} << 30;
constexpr off_t kHugeFile = off_t{2} << 30;
constexpr char kPrompt[] = "kcxhost> ";

// A sanitizer's shadow memory has a size of its own: there the tests of
// memory bounds skip, and the others run uncapped.
#ifdef KCX_SANITIZER_SHADOW
constexpr bool kCapped = false;
#else
constexpr bool kCapped = true;
#endif

void CapAddressSpace() {
  const rlimit limit{kAddressSpace, kAddressSpace};
  if (kCapped && ::setrlimit(RLIMIT_AS, &limit) != 0) _exit(252);
}

constexpr char kUncapped[] = "a sanitizer's shadow memory has a size of its own";

class HostFilesTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    environment_["XDG_STATE_HOME"] = (temp_ / "state").string();
    environment_["TERM"] = "xterm-256color";
    history_ = temp_ / "state" / "kcxhost" / "history";
    fs::create_directories(history_.parent_path());
  }

  std::vector<std::string> Argv(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {KCX_HOST_PATH, "--plugins", plugins_.string(), "--ini",
                                     ini_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  // kcxhost with `args`, no terminal, standard error caught: its exit code.
  int RunCapped(const std::vector<std::string>& args, std::string& err) {
    std::vector<std::string> argv = Argv(args);
    std::vector<std::string> envStrings = EnvironmentStrings(environment_);
    const fs::path errFile = temp_ / "stderr.txt";
    const int code = RunWithoutTerminal([&] {
      CapAddressSpace();
      const int out = ::open("/dev/null", O_WRONLY);
      const int error = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || error < 0 || ::dup2(out, 1) < 0 || ::dup2(error, 2) < 0) return 251;
      std::vector<char*> argp = Pointers(argv);
      std::vector<char*> envp = Pointers(envStrings);
      execve(argp[0], argp.data(), envp.data());
      return 127;
    });
    err = ReadFile(errFile);
    return code;
  }

  // The line mode on a terminal of its own, each answer typed at a prompt.
  PtyResult OnTerminalCapped(const std::vector<std::string>& answers) {
    std::vector<std::string> argv = Argv({});
    std::vector<std::string> envStrings = EnvironmentStrings(environment_);
    return RunOnTerminal(
        [&] {
          CapAddressSpace();
          std::vector<char*> argp = Pointers(argv);
          std::vector<char*> envp = Pointers(envStrings);
          execve(argp[0], argp.data(), envp.data());
          return 127;
        },
        answers, kPrompt);
  }

  bool HasLineEditing() {
    return Run({"--version"}).out.find("line editing: libedit") != std::string::npos;
  }

  fs::path history_;
};

// What stands where a file is expected.
enum class Stand { kDevZero, kDevNull, kFifo };
struct NotAFile {
  const char* name;
  Stand stand;
};
constexpr NotAFile kNotAFile[] = {
    // name, what the path is
    {"DevZero", Stand::kDevZero},
    {"DevNull", Stand::kDevNull},
    {"Fifo", Stand::kFifo},
};

class HostNotAFileTest : public HostFilesTest, public testing::WithParamInterface<NotAFile> {
 protected:
  // Puts it at `path`: a link to the device, or a FIFO.
  static void Place(const fs::path& path, Stand stand) {
    fs::remove(path);
    switch (stand) {
      case Stand::kDevZero:
        fs::create_symlink("/dev/zero", path);
        break;
      case Stand::kDevNull:
        fs::create_symlink("/dev/null", path);
        break;
      case Stand::kFifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
    }
  }
};

// The settings command reads the file before and after the module's
// question: a device or a FIFO in its place is refused in one line, exit 2,
// before anything is asked or read.
TEST_P(HostNotAFileTest, SettingsCommandRefusesIt) {
  if (!kCapped) GTEST_SKIP() << kUncapped;
  Place(ini_, GetParam().stand);
  std::string err;
  EXPECT_EQ(RunCapped({"--settings", "HLS"}, err), 2) << err;
  EXPECT_EQ(err, "kcxhost: --ini: " + ini_.string() + " is not a regular file\n");
}

// The line mode with such a history still prompts and works, and says once
// that it keeps no lines.
TEST_P(HostNotAFileTest, LineModeGoesOnWithoutAHistory) {
  if (!kCapped) GTEST_SKIP() << kUncapped;
  if (!HasLineEditing()) GTEST_SKIP() << "built without line editing";
  Place(history_, GetParam().stand);
  const PtyResult run = OnTerminalCapped({"#FFFFFF", "#000001", "quit"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.promptsSeen, 3) << run.output;
  EXPECT_NE(run.output.find("RGB    255, 255, 255  #FFFFFF"), std::string::npos) << run.output;
  const std::string told =
      "kcxhost: history " + history_.string() + ": not a regular file; lines typed are not kept";
  const std::size_t at = run.output.find(told);
  EXPECT_NE(at, std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(told, at + 1), std::string::npos) << "told once\n" << run.output;
}

INSTANTIATE_TEST_SUITE_P(Files, HostNotAFileTest, testing::ValuesIn(kNotAFile),
                         [](const testing::TestParamInfo<NotAFile>& info) {
                           return std::string(info.param.name);
                         });

std::string Head(const fs::path& path, std::size_t bytes) {
  std::string head(bytes, '\0');
  std::ifstream in(path, std::ios::binary);
  in.read(head.data(), static_cast<std::streamsize>(bytes));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

std::string TailOf(const fs::path& path, std::size_t bytes) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const auto size = static_cast<std::size_t>(in.tellg());
  const std::size_t take = std::min(bytes, size);
  in.seekg(static_cast<std::streamoff>(size - take));
  std::string tail(take, '\0');
  in.read(tail.data(), static_cast<std::streamsize>(take));
  return tail;
}

// A settings file of gigabytes, sparse, without the key: the settings
// command reads no more of it than the layer ever writes, and leaves it.
TEST_F(HostFilesTest, SettingsCommandOnAHugeFileUsesLittleMemory) {
  if (!kCapped) GTEST_SKIP() << kUncapped;
  const std::string top = "[Other]\nKey=1\n";
  WriteFile(ini_, top);
  ASSERT_EQ(::truncate(ini_.c_str(), kHugeFile), 0);
  std::string err;
  EXPECT_EQ(RunCapped({"--settings", "HLS"}, err), 0) << err;
  EXPECT_NE(err.find("kcxhost: HLS: unchanged\n"), std::string::npos) << err;
  EXPECT_EQ(fs::file_size(ini_), static_cast<uintmax_t>(kHugeFile));
  EXPECT_EQ(Head(ini_, top.size()), top);
}

// A history of gigabytes, sparse: the prompt comes, the file is not cut,
// and the lines typed are added at its end, each a line of its own.
TEST_F(HostFilesTest, HugeHistoryIsReadFromItsEndAndKept) {
  if (!kCapped) GTEST_SKIP() << kUncapped;
  if (!HasLineEditing()) GTEST_SKIP() << "built without line editing";
  const std::string top = "_HiStOrY_V2_\nCMY=1,2,3\n";
  WriteFile(history_, top);
  ASSERT_EQ(::truncate(history_.c_str(), kHugeFile), 0);
  const PtyResult run = OnTerminalCapped({"#FFFFFF", "quit"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.promptsSeen, 2) << run.output;
  EXPECT_EQ(run.output.find("kcxhost: "), std::string::npos) << run.output;
  EXPECT_GE(fs::file_size(history_), static_cast<uintmax_t>(kHugeFile));
  EXPECT_EQ(Head(history_, top.size()), top);
  EXPECT_EQ(TailOf(history_, 15), std::string("\0\n#FFFFFF\nquit\n", 15));
}

// libedit's file of more than twice the kept lines: read, and cut back to
// the last thousand under the lock, in libedit's format, with its lines
// (blanks encoded as octal escapes) brought back by the up arrow.
TEST_F(HostFilesTest, LongHistoryIsCutBackToTheKeptLines) {
  if (!HasLineEditing()) GTEST_SKIP() << "built without line editing";
  std::string file = "_HiStOrY_V2_\n";
  for (int i = 0; i < 1999; ++i) file += "line\\040" + std::to_string(i) + "\n";
  file += "HLS\\040211\\04020\\040128\n";  // the 2,000th line, as libedit writes it
  WriteFile(history_, file);
  ::chmod(history_.c_str(), 0640);
  const PtyResult run = OnTerminalCapped({"\x1b[A", "quit"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("RGB    10, 20, 30     #0A141E"), std::string::npos)
      << "the up arrow brings back the last line of the file\n"
      << run.output;
  // The line brought back made 2,001, cut back to 1,000; then "quit".
  const std::vector<std::string> lines = Lines(ReadFile(history_));
  ASSERT_EQ(lines.size(), 1u + 1001u) << "cut back to the thousand kept lines with the cookie";
  EXPECT_EQ(lines.front(), "_HiStOrY_V2_");
  EXPECT_EQ(lines[1], "line\\0401001");
  EXPECT_EQ(lines[999], "HLS\\040211\\04020\\040128");
  EXPECT_EQ(lines[1000], "HLS\\040211\\04020\\040128");
  EXPECT_EQ(lines[1001], "quit");
  EXPECT_EQ(std::distance(fs::directory_iterator(history_.parent_path()), {}), 1)
      << "no temporary file left";
  struct stat info {};
  ASSERT_EQ(::stat(history_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u) << "the replaced file keeps its permissions";
}

// A settings file that another program keeps locked: the module's write
// waits, then fails, and the message says why.
TEST_F(HostFilesTest, AHeldLockIsNamedWhenTheSettingIsNotSaved) {
  WriteFile(ini_, "[Plug-in]\nHlsRange0to100=0\n");
  const int holder = ::open(ini_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  std::vector<std::string> argv = Argv({"--settings", "HLS"});
  std::vector<std::string> envStrings = EnvironmentStrings(environment_);
  const PtyResult run = RunOnTerminal(
      [&] {
        std::vector<char*> argp = Pointers(argv);
        std::vector<char*> envp = Pointers(envStrings);
        execve(argp[0], argp.data(), envp.data());
        return 127;
      },
      "y");
  ::close(holder);
  EXPECT_EQ(run.exitCode, 2) << run.output;
  EXPECT_NE(run.output.find("HLS: changed for this run, but not saved in " + ini_.string() +
                            " (another program holds a lock on " + ini_.string() + ")"),
            std::string::npos)
      << run.output;
}

// A session on a terminal that a test types into a line at a time.
class Terminal {
 public:
  Terminal(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<std::string> args = argv;
    std::vector<std::string> envStrings = env;
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      CapAddressSpace();
      std::vector<char*> argp = Pointers(args);
      std::vector<char*> envp = Pointers(envStrings);
      execve(argp[0], argp.data(), envp.data());
      _exit(127);
    }
  }
  ~Terminal() {
    if (master_ >= 0) ::close(master_);
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Waits for the next prompt; false if it does not come in the time limit.
  bool Prompted() {
    const auto deadline = std::chrono::steady_clock::now() + kChildTimeLimit;
    while (output_.find(kPrompt, searchFrom_) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd ready{master_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got <= 0) return false;
      output_.append(buffer, static_cast<std::size_t>(got));
    }
    searchFrom_ = output_.find(kPrompt, searchFrom_) + 1;
    return true;
  }
  void Type(const std::string& line) { WriteAllTo(master_, line + "\r"); }
  // The exit code once it ends.
  int Ended() {
    bool timedOut = false;
    reaped_ = true;
    return pty_detail::ReapBy(pid_, std::chrono::steady_clock::now() + kChildTimeLimit, timedOut);
  }
  const std::string& output() const { return output_; }

 private:
  static void WriteAllTo(int fd, const std::string& bytes) { pty_detail::WriteAllTo(fd, bytes); }
  pid_t pid_ = -1;
  int master_ = -1;
  bool reaped_ = false;
  std::string output_;
  std::size_t searchFrom_ = 0;
};

// Two sessions open at once, typing in turn: the history holds the lines of
// both, in the order they were typed.
TEST_F(HostFilesTest, TwoSessionsKeepEachOthersLines) {
  if (!HasLineEditing()) GTEST_SKIP() << "built without line editing";
  const std::vector<std::string> env = EnvironmentStrings(environment_);
  Terminal first(Argv({}), env);
  ASSERT_TRUE(first.Prompted()) << first.output();
  Terminal second(Argv({}), env);
  ASSERT_TRUE(second.Prompted()) << second.output();
  const std::vector<std::pair<Terminal*, std::string>> turns = {
      {&first, "tomato"}, {&second, "red"},  {&first, "blue"},
      {&second, "green"}, {&first, "1,2,3"}, {&second, "quit"}};
  for (const auto& [session, line] : turns) {
    session->Type(line);
    if (line != "quit") {
      ASSERT_TRUE(session->Prompted()) << session->output();
    }
  }
  EXPECT_EQ(second.Ended(), 0) << second.output();
  first.Type("quit");
  EXPECT_EQ(first.Ended(), 0) << first.output();
  EXPECT_EQ(Lines(ReadFile(history_)),
            (std::vector<std::string>{"_HiStOrY_V2_", "tomato", "red", "blue", "green", "1,2,3",
                                      "quit", "quit"}));
}

// On Linux a path is its bytes: a folder whose name is not UTF-8 (Latin-1
// "café") holds the modules and the settings file, the module reads the
// setting there, and a message shows the name escaped, never changed.
TEST_F(HostTest, ANameThatIsNotUtf8IsKeptAsItsBytes) {
  const fs::path folder = temp_ / "caf\xE9";
  fs::create_directory(folder);
  AddModules(folder);
  WriteFile(folder / "kcxhost.ini", "[Plug-in]\nHlsRange0to100=1\n");
  const RunResult run = RunBare(
      {"--plugins", folder.string(), "--ini", (folder / "kcxhost.ini").string(), "-v", "10,20,30"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 6u) << run.out;
  EXPECT_EQ(lines[1],
            "HLS    211, 8, 50     (L, S 0\xE2\x80\x93"
            "100)");
  const std::string escaped = (temp_ / "caf").string() + "\\xE9";
  EXPECT_NE(run.err.find("kcxhost: plug-in folder " + escaped + "\n"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("kcxhost: settings file " + escaped + "/kcxhost.ini\n"), std::string::npos)
      << run.err;
}

}  // namespace
