// Work in a child process on POSIX systems: a fork, with a socket pair as
// its channel; for the check, watched by this process as a child subreaper.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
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

#include "system/child_process.h"
#include "system/child_watch.h"
#include "system/signal_name.h"

namespace kcx::host {

bool ChildLink::Send(std::string_view text) {
  const int pipe = static_cast<int>(channel_);
  while (!text.empty()) {
    const ssize_t put = write(pipe, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

bool ChildLink::Receive(void* data, std::size_t size) {
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = read(static_cast<int>(input_), at, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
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

// The children this process watches now (started here and not yet gone):
// all its other children are what a child left behind. Kept by the thread
// that starts children.
std::vector<pid_t>& LiveChildren() {
  static std::vector<pid_t> live;
  return live;
}

// Calls `found` with each child of this process, from the kernel's list of
// each thread's children; false if the system keeps no such list. Only
// calls that are safe in a signal handler.
template <typename Found>
bool ForEachOwnChild(Found found) {
  const int tasks = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (tasks < 0) return false;
  bool listed = false;
  alignas(8) char entries[4096];
  for (;;) {
    const long got = syscall(SYS_getdents64, tasks, entries, sizeof entries);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      // struct linux_dirent64: inode (8), offset (8), length (2), type (1), name.
      unsigned short length = 0;
      std::memcpy(&length, entries + at + 16, sizeof length);
      const char* name = entries + at + 19;
      at += length;
      if (name[0] < '0' || name[0] > '9') continue;
      char path[64] = "/proc/self/task/";
      std::size_t end = std::strlen(path);
      for (const char* c = name; *c != '\0' && end + 10 < sizeof path; ++c) path[end++] = *c;
      std::memcpy(path + end, "/children", 10);
      const int list = open(path, O_RDONLY | O_CLOEXEC);
      if (list < 0) continue;
      listed = true;
      char text[4096];
      const ssize_t size = read(list, text, sizeof text);
      close(list);
      long pid = 0;
      for (ssize_t i = 0; i < size; ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
          pid = pid * 10 + (text[i] - '0');
        } else if (pid > 0) {
          found(static_cast<pid_t>(pid));
          pid = 0;
        }
      }
      if (pid > 0) found(static_cast<pid_t>(pid));
    }
  }
  close(tasks);
  return listed;
}

// Kills and reaps every child of this process that it does not watch (with
// `all`, every child): what a child's processes leave once it has gone, which
// come to this process as their subreaper. Rounds, as each one killed hands
// its own children on. Safe in a signal handler with `all`.
void EndOrphans(bool all) {
  for (int round = 0; round < 1000; ++round) {
    bool found = false;
    const bool listed = ForEachOwnChild([&](pid_t pid) {
      if (!all) {
        const std::vector<pid_t>& live = LiveChildren();
        if (std::find(live.begin(), live.end(), pid) != live.end()) return;
      }
      found = true;
      kill(pid, SIGKILL);
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    });
    if (!listed && !all) {
      // (Without the kernel's lists: the slower look through /proc.)
      for (const auto& [pid, state] : OwnChildren()) {
        const std::vector<pid_t>& live = LiveChildren();
        if (std::find(live.begin(), live.end(), pid) != live.end()) continue;
        found = true;
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
      }
    }
    if (!found) break;
  }
}

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// A signal that ends this process ends what its children left first.
void EndOrphansAndDie(int signal) {
  EndOrphans(true);
  RaiseUncaught(signal);
}

// Once, before the first child: this process becomes the subreaper of all
// that its children start, and ends what they leave when it ends, by exit
// or by a signal that ends it (one it handles itself is left to it). Where
// a worker has a PID namespace of its own, that alone ends what its module
// started; this is for where the system gives none.
void EndOrphansWithThisProcess() {
  static bool done = false;
  if (done) return;
  done = true;
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  std::atexit([] { EndOrphans(true); });
  for (int signal : kEndingSignals) {
    struct sigaction now {};
    if (sigaction(signal, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = EndOrphansAndDie;
    sigemptyset(&action.sa_mask);
    for (int other : kEndingSignals) sigaddset(&action.sa_mask, other);
    sigaction(signal, &action, nullptr);
  }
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

}  // namespace

struct Child::Parts {
  pid_t pid = -1;
  int channel = -1;  // this end of the socket pair, non-blocking
  int pidfd = -1;    // readable once the child has ended; -1 where the system has none
  std::size_t bytes = 0;
  bool ended = false;
  ChildOutcome outcome;  // how it ended, once it has
  bool endsLeftovers = false;
  std::vector<pid_t> known;  // this process's children before the child
};

namespace {

// The descriptor a child's channel moves to: as high as the limit allows,
// far above what a module opens or closes by accident.
int HighDescriptor() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 64) return 10;
  return static_cast<int>(std::min<rlim_t>(limit.rlim_cur - 1, 1023));
}

// The start of a child's life, in the forked process: it ends with the
// parent, leaves the terminal's keys to the parent, and keeps nothing of
// the parent's files but the channel.
[[noreturn]] void BecomeChild(const NamedChildWork& work, const std::vector<std::string>& args,
                              volatile uint32_t* words, std::size_t wordCount, int end,
                              pid_t parent, uint64_t key) {
  // Set first, then checked: a parent that ended before the call is not
  // told of by the signal.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(125);
  for (int signal : {SIGINT, SIGQUIT, SIGTSTP}) std::signal(signal, SIG_IGN);
  for (int signal : {SIGTERM, SIGHUP, SIGPIPE, SIGTTIN, SIGTTOU, SIGCHLD}) {
    std::signal(signal, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const int channel = HighDescriptor();
  const int null = open("/dev/null", O_RDWR);
  if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(null, STDOUT_FILENO) < 0 ||
      dup2(null, STDERR_FILENO) < 0 || (end != channel && dup2(end, channel) < 0)) {
    _exit(126);
  }
  // Everything else goes: between the standard streams and the channel,
  // and above it.
  for (int fd = 3; fd < channel; ++fd) close(fd);
  CloseFrom(channel + 1);
  ChildLink link(words, wordCount, channel, channel, key);
  _exit(work.work(args, link));
}

}  // namespace

std::unique_ptr<Child> Child::Start(const NamedChildWork& work,
                                    const std::vector<std::string>& args, std::size_t wordCount,
                                    std::string& error, bool endsLeftovers, uint64_t heartbeatKey) {
  auto parts = std::make_unique<Parts>();
  EndOrphansWithThisProcess();
  if (endsLeftovers) {
    // Whatever the child starts and leaves behind comes back to this
    // process, to be found and killed at the end.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    parts->endsLeftovers = true;
    for (const auto& [pid, state] : OwnChildren()) parts->known.push_back(pid);
  }
  parts->bytes = std::max<std::size_t>(wordCount, 1) * sizeof(uint32_t);
  void* shared =
      mmap(nullptr, parts->bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    error = std::string("no shared memory (") + std::strerror(errno) + ")";
    return nullptr;
  }
  auto* words = static_cast<volatile uint32_t*>(shared);
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    error = std::string("no channel (") + std::strerror(errno) + ")";
    munmap(shared, parts->bytes);
    return nullptr;
  }
  std::fflush(nullptr);  // no buffered output may be written twice
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    BecomeChild(work, args, words, std::max<std::size_t>(wordCount, 1), ends[1], parent,
                heartbeatKey);
  }
  close(ends[1]);
  // The children started after this one (forked from this thread, one after
  // another) get no copy of its area: no module reaches another's results.
  madvise(shared, parts->bytes, MADV_DONTFORK);
  if (pid < 0) {
    error = std::string("cannot start a child (") + std::strerror(errno) + ")";
    close(ends[0]);
    munmap(shared, parts->bytes);
    return nullptr;
  }
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  parts->pid = pid;
  LiveChildren().push_back(pid);
#ifdef SYS_pidfd_open
  parts->pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (parts->pidfd >= 0) fcntl(parts->pidfd, F_SETFD, FD_CLOEXEC);
#endif
  parts->channel = ends[0];
  if (endsLeftovers) {
    // The check's child, for EndRunningChild.
    runningChild = pid;
    if (endAsked != 0) EndRunningChild();  // asked between the fork and now
  }
  return std::unique_ptr<Child>(new Child(std::move(parts), words));
}

Child::Child(std::unique_ptr<Parts> parts, volatile uint32_t* words)
    : parts_(std::move(parts)), words_(words) {}

Child::~Child() {
  Kill();
  if (parts_->endsLeftovers && runningChild == parts_->pid) runningChild = 0;
  close(parts_->channel);
  if (parts_->pidfd >= 0) close(parts_->pidfd);
  munmap(const_cast<uint32_t*>(words_), parts_->bytes);
  std::vector<pid_t>& live = LiveChildren();
  live.erase(std::remove(live.begin(), live.end(), parts_->pid), live.end());
  // What the child's processes left, now that it is gone.
  EndOrphans(false);
}

bool Child::Send(std::string_view data, int milliseconds) {
  // The time allowed is for the child to take something: a large request
  // that it takes a piece at a time is not cut short.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!data.empty()) {
    const ssize_t put = send(parts_->channel, data.data(), data.size(), MSG_NOSIGNAL);
    if (put > 0) {
      data.remove_prefix(static_cast<std::size_t>(put));
      deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{parts_->channel, POLLOUT, 0};
    poll(&ready, 1, static_cast<int>(left.count()));
  }
  return true;
}

namespace {

// Reads what is in `channel` now into `into`: false once it is closed.
bool ReadWaiting(int channel, std::string& into) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = recv(channel, buffer, sizeof buffer, 0);
    if (got > 0) {
      into.append(buffer, static_cast<std::size_t>(got));
      if (static_cast<std::size_t>(got) < sizeof buffer) return true;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

}  // namespace

bool Child::Receive(std::string& into, int milliseconds) {
  // The child's end is its process's end, not its channel's: a process it
  // started may hold the channel open long after.
  pollfd ready[2] = {{parts_->channel, POLLIN, 0}, {parts_->pidfd, POLLIN, 0}};
  const int found = poll(ready, parts_->pidfd >= 0 ? 2 : 1, milliseconds);
  const bool ended =
      parts_->pidfd >= 0 ? found > 0 && (ready[1].revents & POLLIN) != 0 : found <= 0 && HasEnded();
  if (ended) {
    // What the child sent before it ended is taken before it is judged; a
    // process that keeps writing is not waited for.
    for (std::size_t taken = 0; taken <= kMostChildOutput;) {
      const std::size_t before = into.size();
      if (!ReadWaiting(parts_->channel, into) || into.size() == before) break;
      taken += into.size() - before;
    }
    return false;
  }
  if (found <= 0 || (ready[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return true;
  return ReadWaiting(parts_->channel, into);
}

bool Child::HasEnded() {
  ChildOutcome outcome;
  return Ended(outcome, 0);
}

bool Child::Ended(ChildOutcome& outcome, int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    int status = 0;
    const pid_t got = parts_->ended ? -1 : waitpid(parts_->pid, &status, WNOHANG);
    if (got == parts_->pid) {
      parts_->ended = true;
      if (WIFSIGNALED(status)) {
        parts_->outcome.how = ChildOutcome::kCrashed;
        parts_->outcome.what = SignalName(WTERMSIG(status));
      } else {
        parts_->outcome.how = ChildOutcome::kExited;
        parts_->outcome.exitCode = WEXITSTATUS(status);
      }
    }
    if (parts_->ended) {
      outcome.how = parts_->outcome.how;
      outcome.exitCode = parts_->outcome.exitCode;
      outcome.what = parts_->outcome.what;
      return true;
    }
    if (got < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    poll(nullptr, 0, 5);
  }
}

void Child::LetComeToFront() {}  // the terminal is shared as it is

void Child::Kill() {
  if (parts_->ended) return;
  kill(parts_->pid, SIGKILL);
  int status = 0;
  while (waitpid(parts_->pid, &status, 0) < 0 && errno == EINTR) {
  }
  parts_->ended = true;
  parts_->outcome.how = ChildOutcome::kCrashed;
  parts_->outcome.what = SignalName(SIGKILL);
}

unsigned Child::EndLeftovers() {
  return parts_->endsLeftovers ? KillLeftovers(parts_->known) : 0;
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

bool StartChildrenOnThreads() {
  return false;
}

}  // namespace kcx::host
