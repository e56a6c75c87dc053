// Running code under a real terminal, or with none, from a test.
//
// RunOnTerminal runs a callable in a child process whose controlling terminal
// is a fresh pseudo-terminal, types answers into it as a user would (each one
// once its prompt has appeared) and returns everything the child showed on
// the terminal with its exit code. RunWithoutTerminal runs a callable in a
// child that has no controlling terminal at all and standard input from
// /dev/null. Both guard against a child that never finishes: after a time
// limit it is killed and the run reports failure, so a test cannot hang.
//
// The callable runs in the child: its return value becomes the exit code
// (use distinct codes, such as 6 for Yes and 7 for No, so that a crash or an
// early exit cannot pass for a result). GoogleTest assertions made in the
// child do not reach the parent; report through the exit code instead.
//
// Example:
//   PtyResult run = RunOnTerminal([] { return AskSomething() ? 6 : 7; }, "yes");
//   EXPECT_EQ(run.exitCode, 6) << run.output;
#ifndef KCX_TESTS_PTY_HARNESS_H
#define KCX_TESTS_PTY_HARNESS_H

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace kcx::test {

// The prompt that the Yes/No question ends with.
inline constexpr char kYesNoPrompt[] = "[y/N]";

// An answer that types Ctrl-D on an empty line instead of a line and Enter:
// end of input for the program reading the terminal.
inline constexpr char kEndOfInput[] = "\x04";

// An answer that ends in Ctrl-C is typed as it is, with no Enter after it:
// the interrupt key in the middle of a line.
inline constexpr char kInterrupt = '\x03';

// How long a child may run before it is killed; far beyond what any of the
// children here need, and only there so that a fault cannot hang the tests.
inline constexpr std::chrono::seconds kChildTimeLimit{30};

struct PtyResult {
  // The child's exit code, or -1 if it was killed by a signal or for running
  // past the time limit.
  int exitCode = -1;
  bool timedOut = false;
  // The prompts that appeared, so that a test can tell "answered" from
  // "never asked".
  int promptsSeen = 0;
  // All the child wrote to the terminal, with the terminal's echo of what was
  // typed and its CR LF line ends.
  std::string output;
};

namespace pty_detail {

// How often an ended child is looked for while waiting to collect it.
inline constexpr useconds_t kReapPollMicroseconds = 2000;

inline int ExitCodeOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the callable as the child's whole life: after it, the child flushes
// its own output and ends, running none of the parent's atexit handlers or
// static destructors.
[[noreturn]] inline void RunChild(const std::function<int()>& child) {
  int code = 255;
  try {
    code = child();
  } catch (...) {
    code = 254;
  }
  std::fflush(nullptr);
  _exit(code);
}

inline void WriteAllTo(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;  // the child is gone; its exit code tells the rest
    done += static_cast<std::size_t>(put);
  }
}

// Collects the child once it has ended. A child still running at the
// deadline is killed: -1, with `timedOut` set.
inline int ReapBy(pid_t pid, std::chrono::steady_clock::time_point deadline, bool& timedOut) {
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return ExitCodeOf(status);
    if (ended < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      timedOut = true;
      return -1;
    }
    ::usleep(kReapPollMicroseconds);
  }
}

}  // namespace pty_detail

// Runs `child` on a fresh pseudo-terminal. Each time `prompt` appears in the
// output, the next of `answers` is typed followed by Enter (kEndOfInput is
// typed alone). Prompts beyond the answers get nothing typed. Several answers
// are passed as std::vector<std::string>{"yes", "no"}.
//
// With `prompts` (one for each answer, the last one also for the prompts
// beyond them), each answer is typed once its own prompt has appeared after
// the one before: a session that shows different prompts in turn.
inline PtyResult RunOnTerminal(const std::function<int()>& child,
                               const std::vector<std::string>& answers,
                               const std::string& prompt = kYesNoPrompt,
                               std::chrono::milliseconds timeLimit = kChildTimeLimit,
                               const std::vector<std::string>& prompts = {}) {
  PtyResult result;
  std::fflush(nullptr);  // no buffered output may be written twice
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) {
    result.output = "forkpty failed";
    return result;
  }
  if (pid == 0) pty_detail::RunChild(child);

  const auto deadline = std::chrono::steady_clock::now() + timeLimit;
  std::size_t searchFrom = 0;
  std::size_t answered = 0;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      break;
    }
    pollfd ready{master, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) break;
    if (polled == 0) continue;  // the deadline check above ends the wait
    char buffer[4096];
    const ssize_t got = ::read(master, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    // Once the child and everything it started have closed the terminal,
    // reading the master side fails with EIO: the run is over.
    if (got <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(got));
    std::size_t found;
    const auto awaited = [&]() -> const std::string& {
      if (prompts.empty()) return prompt;
      return prompts[std::min(answered, prompts.size() - 1)];
    };
    while ((found = result.output.find(awaited(), searchFrom)) != std::string::npos) {
      searchFrom = found + awaited().size();
      ++result.promptsSeen;
      if (answered < answers.size()) {
        const std::string& answer = answers[answered++];
        // A terminal's Enter key sends CR; the terminal turns it into LF.
        pty_detail::WriteAllTo(
            master, answer == kEndOfInput || (!answer.empty() && answer.back() == kInterrupt)
                        ? answer
                        : answer + "\r");
      }
    }
  }
  ::close(master);
  // Past the deadline already, this kills the child at once.
  result.exitCode = pty_detail::ReapBy(pid, deadline, result.timedOut);
  if (result.timedOut) result.exitCode = -1;
  return result;
}

// The same with one answer for one prompt.
inline PtyResult RunOnTerminal(const std::function<int()>& child, const std::string& answer,
                               const std::string& prompt = kYesNoPrompt,
                               std::chrono::milliseconds timeLimit = kChildTimeLimit) {
  return RunOnTerminal(child, std::vector<std::string>{answer}, prompt, timeLimit);
}

// Runs `child` in a new session, so that it has no controlling terminal, with
// standard input from /dev/null. Returns its exit code, or -1 if it was killed
// by a signal or for running past the time limit.
inline int RunWithoutTerminal(const std::function<int()>& child,
                              std::chrono::milliseconds timeLimit = kChildTimeLimit) {
  std::fflush(nullptr);  // no buffered output may be written twice
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Not a process group leader right after fork, so setsid() cannot fail.
    ::setsid();
    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull < 0 || ::dup2(devNull, STDIN_FILENO) < 0) _exit(253);
    if (devNull != STDIN_FILENO) ::close(devNull);
    pty_detail::RunChild(child);
  }
  bool timedOut = false;
  return pty_detail::ReapBy(pid, std::chrono::steady_clock::now() + timeLimit, timedOut);
}

}  // namespace kcx::test

#endif  // KCX_TESTS_PTY_HARNESS_H
