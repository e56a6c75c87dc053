// Work in a child process on POSIX systems: a fork, watched by this process
// as a child subreaper.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "child_process.h"
#include "child_watch.h"
#include "signal_name.h"

namespace kcx::host {

void ChildLink::Send(std::string_view text) {
  const int pipe = static_cast<int>(channel_);
  while (!text.empty()) {
    const ssize_t put = write(pipe, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

namespace {

// The child being watched, for EndRunningChild; and whether it was asked.
std::atomic<pid_t> runningChild{0};
volatile std::sig_atomic_t endAsked = 0;
static_assert(std::atomic<pid_t>::is_always_lock_free, "read in a signal handler");

// The processes whose parent is this one, from /proc: each one's id and
// state ('Z' for one that has ended and waits to be reaped).
std::vector<std::pair<pid_t, char> > OwnChildren() {
  std::vector<std::pair<pid_t, char> > children;
  const pid_t self = getpid();
  DIR* folder = opendir("/proc");
  if (folder == nullptr) return children;
  while (const dirent* entry = readdir(folder)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const int stat = open(path, O_RDONLY | O_CLOEXEC);
    if (stat < 0) continue;
    char text[512];
    const ssize_t got = read(stat, text, sizeof text - 1);
    close(stat);
    if (got <= 0) continue;
    text[got] = '\0';
    // "pid (name) state ppid ...": the name may hold anything, up to the last ')'.
    const char* after = std::strrchr(text, ')');
    char state = 0;
    long parent = 0;
    if (after == nullptr || std::sscanf(after + 1, " %c %ld", &state, &parent) != 2) continue;
    if (parent == self) children.emplace_back(static_cast<pid_t>(pid), state);
  }
  closedir(folder);
  return children;
}

// Whether `pid` is already on its way out, killed with the process it
// belongs with (as a namespace's first process is, by PR_SET_PDEATHSIG, when
// the child is killed): SIGKILL pending, or taken and the process exiting.
bool AlreadyKilled(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(pid));
  if (std::FILE* stat = std::fopen(path, "r")) {
    char text[512];
    const std::size_t got = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    text[got] = '\0';
    // "pid (name) state ppid pgrp session tty tpgid flags ..."
    const char* after = std::strrchr(text, ')');
    unsigned long flags = 0;
    constexpr unsigned long kExiting = 0x4;  // PF_EXITING
    if (after != nullptr && std::sscanf(after + 1, " %*c %*d %*d %*d %*d %*d %lu", &flags) == 1 &&
        (flags & kExiting) != 0)
      return true;
  }
  std::snprintf(path, sizeof path, "/proc/%ld/status", static_cast<long>(pid));
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return true;
  char line[256];
  bool killed = false;
  constexpr unsigned long long kKillBit = 1ull << (SIGKILL - 1);
  while (std::fgets(line, sizeof line, file) != nullptr) {
    unsigned long long pending = 0;
    if (std::sscanf(line, "SigPnd: %llx", &pending) == 1 ||
        std::sscanf(line, "ShdPnd: %llx", &pending) == 1)
      killed = killed || (pending & kKillBit) != 0;
  }
  std::fclose(file);
  return killed;
}

// Kills every process the child left behind. This process is a child
// subreaper, so each one that lost its parent (also one that called setsid)
// is its child now, and so is each child of one it kills. `known` are the
// children it had before: they are not the module's. Returns how many were
// still running.
unsigned KillLeftovers(const std::vector<pid_t>& known) {
  unsigned killed = 0;
  // A process that keeps forking is outrun in a bounded number of rounds.
  for (int round = 0; round < 10000; ++round) {
    bool found = false;
    for (const auto& [pid, state] : OwnChildren()) {
      if (std::find(known.begin(), known.end(), pid) != known.end()) continue;
      found = true;
      if (state != 'Z') {
        if (!AlreadyKilled(pid)) ++killed;
        kill(pid, SIGKILL);
      }
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    if (!found) break;
  }
  return killed;
}

// Closes every descriptor from `first` up.
void CloseFrom(int first) {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, first, ~0u, 0) == 0) return;
#endif
  const long most = sysconf(_SC_OPEN_MAX);
  for (long fd = first; fd < (most > 0 && most < 65536 ? most : 65536); ++fd)
    close(static_cast<int>(fd));
}

// A forked child as WatchChild watches it: its pipe, read with poll, and its
// end, taken with waitpid.
struct ForkedChild {
  pid_t pid;
  int pipe;
  bool pipeOpen = true;  // until the last writer of the pipe has closed it

  void ReadFor(int milliseconds, std::string& sent) {
    if (!pipeOpen) {
      // With the pipe closed, the wait for the child's end is a short sleep.
      poll(nullptr, 0, milliseconds);
      return;
    }
    pollfd ready{pipe, POLLIN, 0};
    if (poll(&ready, 1, milliseconds) <= 0) return;
    char buffer[4096];
    const ssize_t got = read(pipe, buffer, sizeof buffer);
    if (got > 0) {
      KeepSent(sent, buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      pipeOpen = false;
    }
  }

  bool Ended(ChildOutcome& outcome) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) return false;
    if (WIFSIGNALED(status)) {
      outcome.how = ChildOutcome::kCrashed;
      outcome.what = SignalName(WTERMSIG(status));
    } else {
      outcome.how = ChildOutcome::kExited;
      outcome.exitCode = WEXITSTATUS(status);
    }
    return true;
  }

  void Kill() {
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
};

}  // namespace

ChildOutcome RunInChild(const NamedChildWork& work, const std::vector<std::string>& args,
                        std::size_t wordCount, std::chrono::milliseconds quiet) {
  ChildOutcome outcome;
  // Whatever the child starts and leaves behind comes back to this process,
  // to be found and killed at the end.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  std::vector<pid_t> known;
  for (const auto& [pid, state] : OwnChildren()) known.push_back(pid);
  const std::size_t bytes = wordCount * sizeof(uint32_t);
  void* shared = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    outcome.what = std::string("no shared memory (") + std::strerror(errno) + ")";
    return outcome;
  }
  auto* words = static_cast<volatile uint32_t*>(shared);  // zero, as mmap gives it
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    outcome.what = std::string("no pipe (") + std::strerror(errno) + ")";
    munmap(shared, bytes);
    return outcome;
  }
  std::fflush(nullptr);  // no buffered output may be written twice
  const pid_t pid = fork();
  if (pid == 0) {
    // The child has the pipe as descriptor 3 and nothing else of the
    // parent's: its standard streams are /dev/null, so that what a module
    // prints goes nowhere near the report.
    // (The pipe moves out of the way first: with a standard stream closed
    // in the parent, it may be one of descriptors 0 to 3.)
    constexpr int kChannel = 3;
    const int channel = fcntl(ends[1], F_DUPFD, 10);
    const int null = open("/dev/null", O_RDWR);
    if (channel < 0 || null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(null, STDOUT_FILENO) < 0 ||
        dup2(null, STDERR_FILENO) < 0 || dup2(channel, kChannel) < 0) {
      _exit(126);
    }
    CloseFrom(kChannel + 1);
    ChildLink link(words, wordCount, kChannel);
    // The child's life ends here: none of the parent's exit handlers run.
    _exit(work.work(args, link));
  }
  close(ends[1]);
  if (pid < 0) {
    outcome.what = std::string("cannot start a child (") + std::strerror(errno) + ")";
  } else {
    runningChild = pid;
    if (endAsked != 0) EndRunningChild();  // asked between the fork and now
    ForkedChild child{pid, ends[0]};
    WatchChild(child, words, quiet, outcome);
    runningChild = 0;
    // What the child left behind goes, and with it the last writer of the
    // pipe: what is still in it is read to its end, within a bounded time.
    outcome.leftRunning = KillLeftovers(known);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (child.pipeOpen && outcome.sent.size() <= kMostChildOutput &&
           std::chrono::steady_clock::now() < deadline) {
      child.ReadFor(100, outcome.sent);
    }
    if (outcome.sent.size() > kMostChildOutput && outcome.how != ChildOutcome::kHung &&
        outcome.how != ChildOutcome::kCrashed) {
      outcome.how = ChildOutcome::kFlooded;
    }
  }
  close(ends[0]);
  for (std::size_t i = 0; i < wordCount; ++i)
    outcome.words.push_back(static_cast<uint32_t>(words[i]));
  munmap(shared, bytes);
  return outcome;
}

void EndRunningChild() {
  endAsked = 1;
  const pid_t pid = runningChild;
  if (pid <= 0) return;
  kill(-pid, SIGKILL);  // once it has a session of its own, its group
  kill(pid, SIGKILL);
}

bool RunChildWorkIfAsked(int, char**, std::span<const NamedChildWork>, int&) {
  return false;  // children are forked, never started again
}

}  // namespace kcx::host
