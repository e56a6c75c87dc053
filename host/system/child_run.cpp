// RunInChild, the same on every platform: a Child that runs its work once,
// watched by its heartbeat and the bytes it sends, and ended with all it left
// behind.
#include <algorithm>
#include <chrono>
#include <random>

#include "system/child_process.h"
#include "system/child_watch.h"

namespace kcx::host {
namespace {

// A Child as WatchChild watches it.
struct WatchedChild {
  Child& child;
  bool open = true;  // until the child closes its end of the channel
  std::string got;

  void ReadFor(int milliseconds, std::string& sent) {
    if (!open) return;  // Ended does the waiting
    got.clear();
    open = child.Receive(got, milliseconds);
    KeepSent(sent, got.data(), got.size());
  }
  bool Ended(ChildOutcome& outcome) {
    return child.Ended(outcome, open ? 0 : kWatchStepMilliseconds);
  }
  void Kill() { child.Kill(); }
};

}  // namespace

ChildOutcome RunInChild(const NamedChildWork& work, const std::vector<std::string>& args,
                        std::size_t wordCount, std::chrono::milliseconds quiet) {
  ChildOutcome outcome;
  std::string error;
  // The heartbeat's key: drawn afresh for each child, and known to it alone.
  std::random_device random;
  const uint64_t key = (uint64_t{random()} << 32) ^ random();
  wordCount = std::max<std::size_t>(wordCount, 1);
  std::unique_ptr<Child> child = Child::Start(work, args, wordCount + 1, error, true, key);
  if (child == nullptr) {
    outcome.what = error;
    return outcome;
  }
  WatchedChild watched{*child, true, std::string()};
  WatchChild(watched, child->words(), child->words() + wordCount, key, quiet, outcome);
  // What the child left behind goes, and with it the last writer of the
  // channel: what is still in it is read to its end, within a bounded time.
  outcome.leftRunning = child->EndLeftovers();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (watched.open && outcome.sent.size() <= kMostChildOutput &&
         std::chrono::steady_clock::now() < deadline) {
    watched.ReadFor(100, outcome.sent);
  }
  if (outcome.sent.size() > kMostChildOutput && outcome.how != ChildOutcome::kHung &&
      outcome.how != ChildOutcome::kCrashed) {
    outcome.how = ChildOutcome::kFlooded;
  }
  for (std::size_t i = 0; i < wordCount; ++i) {
    outcome.words.push_back(static_cast<uint32_t>(child->words()[i]));
  }
  return outcome;
}

}  // namespace kcx::host
