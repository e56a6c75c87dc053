// How the parent watches a child of RunInChild, the same on every platform:
// it takes what the child sends, a little at a time, until the child ends,
// sends more than kMostChildOutput bytes (flooded) or lets its heartbeat
// stand still for longer than the time allowed (hung).
#ifndef KCX_HOST_CHILD_WATCH_H
#define KCX_HOST_CHILD_WATCH_H

#include <chrono>
#include <cstdint>

#include "system/child_process.h"

namespace kcx::host {

// How long each look at the child waits for it at most.
inline constexpr int kWatchStepMilliseconds = 20;

// Watches `child` until it ends or is killed, and sets outcome.how. A Child
// has ReadFor(ms, sent), which appends what the child sent, waiting up to ms
// for it (and never keeping more than one byte over kMostChildOutput);
// Ended(outcome), which says whether the child has ended, with the outcome
// filled in if so; and Kill(), which ends it and waits until it has.
// The heartbeat counts only where it moved forward and `tag` holds its tag
// by `key` (ChildLink::Beat): a word the child's work moves on its own is
// no sign of life.
template <typename Child>
void WatchChild(Child& child, const volatile uint32_t* heartbeat, const volatile uint32_t* tag,
                uint64_t key, std::chrono::milliseconds quiet, ChildOutcome& outcome) {
  uint32_t lastBeat = *heartbeat;
  auto lastChange = std::chrono::steady_clock::now();
  for (;;) {
    child.ReadFor(kWatchStepMilliseconds, outcome.sent);
    if (outcome.sent.size() > kMostChildOutput) {
      child.Kill();
      outcome.how = ChildOutcome::kFlooded;
      return;
    }
    if (child.Ended(outcome)) return;
    if (WatchHook hook = CurrentWatchHook()) hook(heartbeat);  // (word 0 of them all)
    const auto now = std::chrono::steady_clock::now();
    const uint32_t beat = *heartbeat;
    const uint32_t beatTag = *tag;
    // (Read twice around the tag: a beat written between is looked at next time.)
    const bool forward = beat - lastBeat - 1 < 0x80000000u;
    if (forward && *heartbeat == beat && beatTag == ChildLink::HeartbeatTag(key, beat)) {
      lastBeat = beat;
      lastChange = now;
    } else if (now - lastChange > quiet) {
      child.Kill();
      outcome.how = ChildOutcome::kHung;
      return;
    }
  }
}

// Appends `count` bytes of `data` to `sent`, keeping at most one byte more
// than kMostChildOutput: enough to tell that the child sent too much.
inline void KeepSent(std::string& sent, const char* data, std::size_t count) {
  const std::size_t room = kMostChildOutput + 1 - std::min(sent.size(), kMostChildOutput + 1);
  sent.append(data, std::min(count, room));
}

}  // namespace kcx::host

#endif  // KCX_HOST_CHILD_WATCH_H
