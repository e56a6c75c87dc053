// The module's part of the check on Linux: alone in a new PID namespace,
// under a minimal init. The check's child (this process) stays outside and
// passes the work's end on: its exit code, or the signal that ended it,
// which the namespace's init could not raise on itself (the first process of
// a namespace ignores the signals it sends itself that have a default action).
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "check/namespace.h"

namespace kcx::host::check {
namespace {

// Writes `text` whole into the file at `path`; false if it cannot.
bool WriteWhole(const char* path, const std::string& text) {
  const int file = open(path, O_WRONLY | O_CLOEXEC);
  if (file < 0) return false;
  const bool written = write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(file);
  return written;
}

// Into a new user namespace in which this user is itself, and a new PID
// namespace whose first process is this one's next child; "" if done, else
// why not.
std::string Unshare(uid_t user, gid_t group) {
  if (unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0)
    return std::string("no PID namespace of its own (") + std::strerror(errno) + ")";
  const std::string self = " " + std::to_string(user) + " 1\n";
  const std::string own = " " + std::to_string(group) + " 1\n";
  if (!WriteWhole("/proc/self/uid_map", std::to_string(user) + self) ||
      !WriteWhole("/proc/self/setgroups", "deny") ||
      !WriteWhole("/proc/self/gid_map", std::to_string(group) + own)) {
    return std::string("no PID namespace of its own (its user could not be mapped: ") +
           std::strerror(errno) + ")";
  }
  return std::string();
}

// How the work's process ended, and how many it left running: what the
// namespace's init hands out.
struct WorkEnd {
  int32_t status = 0;  // as waitpid gives it
  uint32_t leftRunning = 0;
};

// Reaps children until `worker` has ended; returns its status.
int WaitFor(pid_t worker) {
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(-1, &status, 0);
    if (ended == worker) return status;
    if (ended < 0 && errno != EINTR) return 0;
  }
}

// The namespace's first process: starts the work as the second, reaps every
// process that comes to it, and once the work has ended kills the rest,
// counting those still running, and writes what it found into `out`.
[[noreturn]] void BeInit(int out, const std::function<int()>& work) {
  // The namespace goes with the check's child, whatever ends it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  const pid_t worker = fork();
  if (worker == 0) {
    close(out);
    _exit(work());
  }
  WorkEnd end;
  end.status = worker < 0 ? (126 << 8) : WaitFor(worker);
  kill(-1, SIGKILL);  // from the first process: every other one of the namespace
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(-1, &status, 0);
    if (ended < 0 && errno == EINTR) continue;
    if (ended < 0) break;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++end.leftRunning;
  }
  const bool written = write(out, &end, sizeof end) == static_cast<ssize_t>(sizeof end);
  _exit(written ? 0 : 1);
}

// Ends this process as `status` says the work's ended.
int EndAs(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);  // a signal whose default is to go on: as near as it gets
}

}  // namespace

namespace {

// RunIsolated without its session: `offVariable` set turns the namespace off.
int Isolate(const std::function<int(const std::string& notIsolated)>& work,
            const std::function<void(unsigned leftRunning)>& leftRunning, const char* offVariable) {
  if (std::getenv(offVariable) != nullptr)
    return work(std::string("no PID namespace of its own (") + offVariable + " is set)");
  const std::string notIsolated = Unshare(geteuid(), getegid());
  if (!notIsolated.empty()) return work(notIsolated);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0)
    return work("no PID namespace of its own (no pipe to its first process)");
  const pid_t init = fork();
  if (init == 0) {
    close(ends[0]);
    BeInit(ends[1], [&] { return work(std::string()); });
  }
  close(ends[1]);
  if (init < 0) {
    close(ends[0]);
    return work("no PID namespace of its own (no first process for it)");
  }
  int initStatus = 0;
  while (waitpid(init, &initStatus, 0) < 0 && errno == EINTR) {
  }
  WorkEnd end;
  const bool told = read(ends[0], &end, sizeof end) == static_cast<ssize_t>(sizeof end);
  close(ends[0]);
  // An init that told nothing was killed: so was everything in the namespace.
  if (!told) end.status = SIGKILL;
  if (end.leftRunning > 0) leftRunning(end.leftRunning);
  return EndAs(end.status);
}

}  // namespace

int RunIsolated(const std::function<int(const std::string& notIsolated)>& work,
                const std::function<void(unsigned leftRunning)>& leftRunning) {
  // A process group of this process's own, which the check's parent ends
  // as one: this process and the namespace's init.
  setsid();
  return Isolate(work, leftRunning, kNoNamespaceVariable);
}

int RunWorkerIsolated(const std::function<int()>& work) {
  return Isolate([&](const std::string&) { return work(); }, [](unsigned) {},
                 kWorkerNoNamespaceVariable);
}

}  // namespace kcx::host::check
