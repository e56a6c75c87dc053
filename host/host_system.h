// The few things the host asks of the operating system, for POSIX systems and
// for Windows: terminals, its own folder, the user's settings folder and the
// conversion of code page 932 text.
#ifndef KCX_HOST_HOST_SYSTEM_H
#define KCX_HOST_HOST_SYSTEM_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kcx::host {

bool StdinIsTerminal();
bool StderrIsTerminal();
bool StdoutIsTerminal();

// Sets the console up for UTF-8 output (Windows). True if standard output is
// a terminal that shows 24-bit ANSI colours.
bool PrepareConsole();

// The window that owns a dialog a module shows: the console's on Windows,
// none elsewhere.
void* OwnerWindow();

// The folder that holds the running program; `argv0` is the fallback.
std::string ExecutableFolder(const char* argv0);

// The folder of the user's settings files, in which the host keeps
// "kcxhost/kcxhost.ini": $XDG_CONFIG_HOME if it is an absolute path, else
// ~/.config; on Windows %APPDATA%. Empty when none can be found.
std::string UserConfigFolder();

// The folder of files the user's programs keep for themselves, such as a
// history of typed lines: $XDG_STATE_HOME if it is an absolute path, else
// ~/.local/state; on Windows %LOCALAPPDATA%. Empty when none can be found.
std::string UserStateFolder();

// Reads what `in` has, up to `size` bytes, with no buffering of its own: a
// terminal gives a line as soon as it is typed. 0 at the end of the input
// or on an error.
std::size_t ReadSome(std::FILE* in, char* buffer, std::size_t size);

// Code page 932 text as UTF-8, with U+FFFD for what does not convert; false
// if the system has no converter (the caller then keeps ASCII alone).
bool ConvertCp932(std::string_view cp932, std::string& utf8);

// Makes a new folder in the temporary folder that only this user can use,
// named `prefix` and a few random characters, and returns its path ("" if
// none can be made). The caller removes it.
std::string MakePrivateFolder(const std::string& prefix);

// Work done in a child process, so that a module that crashes or hangs takes
// only the child down. The child reports through `Send` and keeps a few
// shared words up to date as it goes (what it is doing, on which colour),
// which the parent reads however the child ended. Word 0 is the heartbeat:
// the child changes it whenever it gets on, and a child whose heartbeat
// stands still for too long counts as hung and is killed.
class ChildLink {
 public:
  ChildLink(volatile uint32_t* words, std::size_t count, intptr_t channel)
      : words_(words), count_(count), channel_(channel) {}
  std::size_t count() const { return count_; }
  void Set(std::size_t word, uint32_t value) { words_[word] = value; }
  void Beat() { words_[0] = words_[0] + 1; }
  // Hands `text` to the parent at once.
  void Send(std::string_view text);

 private:
  volatile uint32_t* words_;
  std::size_t count_;
  intptr_t channel_;  // the pipe to the parent
};

// The work a child does: its arguments, and its link to the parent. Returns
// the child's exit code.
using ChildWork = int (*)(const std::vector<std::string>& args, ChildLink& link);

struct NamedChildWork {
  const char* name;
  ChildWork work;
};

// The most the parent takes from a child: far more than any report needs.
inline constexpr std::size_t kMostChildOutput = 1u << 20;

struct ChildOutcome {
  // kFlooded: the child sent more than kMostChildOutput bytes and was killed.
  enum How { kExited, kCrashed, kHung, kFlooded, kNotStarted };
  How how = kNotStarted;
  int exitCode = -1;            // kExited
  std::string what;             // kCrashed: "segmentation fault"; kNotStarted: why
  std::string sent;             // everything the child sent
  std::vector<uint32_t> words;  // the shared words as the child left them
  unsigned leftRunning = 0;     // processes the child left running, killed since
};

// Runs `work` with `args` in a child process with `wordCount` shared words
// (at least 1), killing it once its heartbeat has stood still for `quiet` or
// once it has sent more than kMostChildOutput bytes. The child's standard
// streams are the null device, and it has none of this process's other
// files. Every process it leaves behind, even one in a session of its own,
// is killed when it ends, and counted in `leftRunning`.
// On Windows the child is this program started again, which finds the work
// by `name` through RunChildWorkIfAsked.
ChildOutcome RunInChild(const NamedChildWork& work, const std::vector<std::string>& args,
                        std::size_t wordCount, std::chrono::milliseconds quiet);

// For main(), before anything else: if this process was started as a child
// by RunInChild, runs the work named on its command line and returns true
// with its exit code in `exitCode`. Elsewhere (no re-started children), false.
bool RunChildWorkIfAsked(int argc, char** argv, std::span<const NamedChildWork> works,
                         int& exitCode);

}  // namespace kcx::host

#endif  // KCX_HOST_HOST_SYSTEM_H
