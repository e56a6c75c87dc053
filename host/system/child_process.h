// Work run in a child process, watched by the parent: the host's module
// workers and `kcxhost check`'s child.
// One file per platform: child_process_posix.cpp, child_process_win32.cpp;
// the watching itself, the same on both, is child_watch.h.
#ifndef KCX_HOST_CHILD_PROCESS_H
#define KCX_HOST_CHILD_PROCESS_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kcx::host {

// only the child down. The child reports through `Send` and keeps a few
// shared words up to date as it goes (what it is doing, on which colour),
// which the parent reads however the child ended. Word 0 is the heartbeat:
// the child changes it whenever it gets on, and a child whose heartbeat
// stands still for too long counts as hung and is killed.
class ChildLink {
 public:
  // `input` is where the parent's requests come from: the same descriptor
  // as `channel` where that goes both ways, -1 where the parent sends none.
  // `key` is the heartbeat's (see Beat).
  volatile uint32_t* words() const { return words_; }
  ChildLink(volatile uint32_t* words, std::size_t count, intptr_t channel, intptr_t input = -1,
            uint64_t key = 0)
      : words_(words), count_(count), channel_(channel), input_(input), key_(key) {}
  std::size_t count() const { return count_; }
  intptr_t channel() const { return channel_; }
  void Set(std::size_t word, uint32_t value) { words_[word] = value; }
  // One more beat in word 0, and its tag in the last word: the parent
  // believes a beat only with the tag its key gives, which the work in this
  // process cannot make without finding the key in its memory.
  void Beat() {
    ++beats_;
    words_[0] = beats_;
    if (count_ > 1) words_[count_ - 1] = HeartbeatTag(key_, beats_);
  }
  static uint32_t HeartbeatTag(uint64_t key, uint32_t beat) {
    uint64_t mixed = key ^ (uint64_t{beat} * 0x9E3779B97F4A7C15u);
    mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9u;
    mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBu;
    return static_cast<uint32_t>(mixed ^ (mixed >> 31));
  }
  // Hands `text` to the parent at once; false if the channel is gone.
  bool Send(std::string_view text);
  // Reads exactly `size` bytes the parent sent, waiting for them; false if
  // the parent closed its end first.
  bool Receive(void* data, std::size_t size);

 private:
  volatile uint32_t* words_;
  std::size_t count_;
  intptr_t channel_;  // the pipe to the parent
  intptr_t input_;    // the parent's requests, if it sends any
  uint64_t key_;
  uint32_t beats_ = 0;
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
// (at least 1) and one more for the heartbeat's tag (ChildLink::Beat),
// killing it once its heartbeat has stood still for `quiet` (a beat without
// its tag counts as none) or
// once it has sent more than kMostChildOutput bytes. The child's standard
// streams are the null device, and it has none of this process's other
// files. Every process it leaves behind, even one in a session of its own,
// is killed when it ends, and counted in `leftRunning`.
// On Windows the child is this program started again, which finds the work
// by `name` through RunChildWorkIfAsked.
ChildOutcome RunInChild(const NamedChildWork& work, const std::vector<std::string>& args,
                        std::size_t wordCount, std::chrono::milliseconds quiet);

// A child that lives as long as the parent needs it, with a channel both
// ways: the parent sends requests and reads replies, and watches the child's
// heartbeat itself. The channel sits where a module is unlikely to touch it:
// a high descriptor (on Windows, handles the module is not told of). The
// child ignores the terminal's interrupt, quit and stop keys, which are the
// parent's to act on, and ends when the parent does, however it ends.
class Child {
 public:
  // Starts `work` with `args` and `wordCount` shared words (at least 1).
  // The child's standard streams are the null device. Null, with `error`
  // set, if no child could be started. With `endsLeftovers`, every process
  // the child leaves behind can be ended by EndLeftovers, even one in a
  // session of its own (on POSIX this process becomes a child subreaper).
  // `heartbeatKey` is the key of the child's ChildLink. The child holds no
  // shared area of another child, and ends, with whatever it starts, when
  // this process does.
  static std::unique_ptr<Child> Start(const NamedChildWork& work,
                                      const std::vector<std::string>& args, std::size_t wordCount,
                                      std::string& error, bool endsLeftovers = false,
                                      uint64_t heartbeatKey = 0);
  ~Child();  // kills the child if it still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  const volatile uint32_t* words() const { return words_; }

  // Sends all of `data`; false if the child took none of it for
  // `milliseconds`, or the channel is closed.
  bool Send(std::string_view data, int milliseconds);
  // Waits up to `milliseconds` for what the child sends and appends it to
  // `into`; false once the child has closed its end, or once its process
  // has ended (whoever else holds the channel), after what was left in the
  // channel was taken.
  bool Receive(std::string& into, int milliseconds);
  // Whether the child has ended; if so, `outcome` says how (kExited or
  // kCrashed). Waits up to `milliseconds` for it.
  bool Ended(ChildOutcome& outcome, int milliseconds);
  // Ends the child at once, and waits until it has ended.
  void Kill();
  // Before the child asks the user something: on Windows its box may come to
  // the front over this program's window; nothing elsewhere.
  void LetComeToFront();
  // Once the child has ended: ends every process it left running, and says
  // how many there were (0 unless started with `endsLeftovers`).
  unsigned EndLeftovers();

  struct Parts;  // what each platform keeps of a child

 private:
  explicit Child(std::unique_ptr<Parts> parts, volatile uint32_t* words);
  bool HasEnded();  // (the same as Ended without waiting)
  std::unique_ptr<Parts> parts_;
  volatile uint32_t* words_;
};

// Whether several children are best started side by side, each from a
// thread of its own: on Windows starting a process takes its parent a while
// (under wine most of the new process's start-up); on POSIX a child ends
// when the thread that started it does, so they start from the one thread
// that keeps them.
bool StartChildrenOnThreads();

// Called at each look at the child RunInChild watches, with its shared
// words, for a display of how far it has got; none unless set.
using WatchHook = void (*)(const volatile uint32_t* words);
inline WatchHook& CurrentWatchHook() {
  static WatchHook hook = nullptr;
  return hook;
}

// Ends the child RunInChild is watching now, and everything in its process
// group, at once; one it is about to start is ended as soon as it has been.
// Safe in a signal handler: the way an interrupted check takes its child
// down before it ends itself.
void EndRunningChild();

// For main(), before anything else: if this process was started as a child
// by RunInChild, runs the work named on its command line and returns true
// with its exit code in `exitCode`. Elsewhere (no re-started children), false.
bool RunChildWorkIfAsked(int argc, char** argv, std::span<const NamedChildWork> works,
                         int& exitCode);

}  // namespace kcx::host

#endif  // KCX_HOST_CHILD_PROCESS_H
