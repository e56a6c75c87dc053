/*
 * Runs the host's side of a conversation with one worker process: requests go out as small frames,
 * batches of values and results lie in a shared area, and each wait watches the worker's call
 * counter. A worker is started, its load awaited, then used through pairs of a send and an await,
 * and at last unloaded in two steps. The first failure is kept in failure_, and from then on no
 * further request is sent. An await after a failure still hands over the results that were
 * complete.
 */
#include "modules/module_worker.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "modules/plugin_loader.h"
#include "modules/worker_wire.h"
#include "system/child_watch.h"

namespace kcx::host {
namespace {

using namespace wire;

// One limit for all workers of the process, zero for none. Relaxed order is enough, as the number
// guards no other data.
std::atomic<int64_t> timeLimitMs{0};

// How long the system may take to start a worker process (under wine on a
// busy machine, seconds).
constexpr int kStartMilliseconds = 60000;

// How long a worker told to unload may take before it counts as hung.
constexpr int kUnloadGraceMilliseconds = 2000;

// How many values of a batch of `sent` count as done: all of them once the
// worker replied; else those before the one it ended on. A worker that ended
// after its last call, before it could reply, ended on that last value.
uint32_t DoneOf(bool replied, uint32_t done, uint32_t sent) {
  // With 10 sent and no reply, done 4 gives 4, so the value at index 4 is the one to blame; done
  // 10 gives 9, blaming the last. Without a reply the result is thus below sent, unless sent is 0,
  // and AwaitToColours relies on that to stop.
  if (replied) return sent;
  return std::min(done, sent > 0 ? sent - 1 : 0);
}

// Watches a worker's heartbeat while the host waits for its reply. Until the
// worker has taken its first request, it is the system that is starting a
// process, not the module that is slow: that is allowed kStartMilliseconds,
// however short the time limit.
class ProgressWatch {
 public:
  // The clock starts with the wait, since AwaitReply makes a new watch for each reply.
  explicit ProgressWatch(const SharedArea& area)
      : area_(area),
        lastCalls_(area.calls),
        lastChange_(std::chrono::steady_clock::now()),
        wasStarted_(Started()) {}

  // Empty while the worker gets on; else why it is to be ended.
  std::string Check(bool timed, std::chrono::milliseconds limit) {
    const auto now = std::chrono::steady_clock::now();
    const bool started = Started();
    // Any difference counts as progress, so a counter that wraps round does no harm. The start of
    // the worker resets the clock too, so the time the system took to start it is not charged to
    // the first call.
    if (area_.calls != lastCalls_ || started != wasStarted_) {
      lastCalls_ = area_.calls;
      lastChange_ = now;
      wasStarted_ = started;
    } else if (!started) {
      if (now - lastChange_ > std::chrono::milliseconds(kStartMilliseconds)) {
        return "did not start its worker within " +
               SecondsText(std::chrono::milliseconds(kStartMilliseconds));
      }
    } else if (timed && limit.count() > 0 && now - lastChange_ > limit) {
      const uint32_t stage = area_.stage;
      return "hung" + StagePlace(stage) + " (no return within " + SecondsText(limit) + ")";
    }
    return std::string();
  }

 private:
  bool Started() const { return area_.calls != 0 || area_.stage != kIdle; }

  const SharedArea& area_;
  uint32_t lastCalls_;
  std::chrono::steady_clock::time_point lastChange_;
  bool wasStarted_;
};

}  // namespace

void SetCallTimeLimit(std::chrono::milliseconds limit) {
  timeLimitMs.store(limit.count(), std::memory_order_relaxed);
}

std::chrono::milliseconds CallTimeLimit() {
  return std::chrono::milliseconds(timeLimitMs.load(std::memory_order_relaxed));
}

std::string SecondsText(std::chrono::milliseconds limit) {
  char text[32];
  const auto ms = static_cast<long long>(limit.count());
  // 5000 gives "5 seconds", 1000 "1 second", 300 "0.3 seconds"; parts of a second are kept to
  // three significant digits.
  if (ms % 1000 == 0) {
    std::snprintf(text, sizeof text, "%lld second%s", ms / 1000, ms == 1000 ? "" : "s");
  } else {
    std::snprintf(text, sizeof text, "%.3g seconds", static_cast<double>(ms) / 1000);
  }
  return text;
}

std::unique_ptr<ModuleWorker> ModuleWorker::Start(const std::string& path,
                                                  const PluginHostInfo& host, std::string& error) {
  std::unique_ptr<Child> child = Child::Start(kModuleWorkerWork, {path}, kSharedWords, error);
  if (child == nullptr) {
    error = path + ": " + error;
    return nullptr;
  }
  std::unique_ptr<ModuleWorker> worker(new ModuleWorker(std::move(child), path));
  // The window handle goes first as a fixed 8 bytes and the path takes the rest, without a
  // terminator: a path of 20 characters makes a payload of 28. Without a path the payload is the 8
  // bytes alone.
  const auto owner = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(host.ownerWindow));
  std::string payload(reinterpret_cast<const char*>(&owner), sizeof owner);
  if (host.iniPath != nullptr) payload += host.iniPath;
  const Header header{kLoad, 0, static_cast<uint32_t>(payload.size())};
  // The request is small: it fits the channel whatever the worker does.
  worker->child_->Send(std::string(reinterpret_cast<const char*>(&header), sizeof header) + payload,
                       1000);
  return worker;
}

ModuleWorker::ModuleWorker(std::unique_ptr<Child> child, std::string path)
    : child_(std::move(child)), path_(std::move(path)) {}

ModuleWorker::~ModuleWorker() = default;

void ModuleWorker::Fail(std::string what) {
  // The first cause stays. Killing the worker can bring on later failures, such as a closed
  // channel, and those must not replace it.
  if (failure_.empty()) failure_ = std::move(what);
  child_->Kill();
}

void ModuleWorker::Nonsense(const char* what) {
  // The stage is read before Fail ends the worker, so the message names where it was when it
  // answered.
  const uint32_t stage = AreaOf(child_->words()).stage;
  Fail("answered nonsense" + StagePlace(stage) + " (" + what + ")");
}

int ModuleWorker::TakeReply(uint32_t op) {
  // Returning 0 takes nothing out of in_, so a frame that arrives in pieces is put together over
  // several calls.
  if (in_.size() < sizeof(Header)) return 0;
  Header header;
  std::memcpy(&header, in_.data(), sizeof header);
  // The length is the worker's own word, so it is bounded before anything waits for that many
  // bytes.
  if (header.bytes > kMostPayload) {
    Nonsense("a reply larger than any it may send");
    return -1;
  }
  if (in_.size() < sizeof header + header.bytes) return 0;
  reply_.assign(in_, sizeof header, header.bytes);
  replyCount_ = header.count;
  // Only this frame goes; bytes that came after it stay for the next call.
  in_.erase(0, sizeof header + header.bytes);
  // A fault frame may answer any request; its payload is the failure text itself.
  if (header.op == kFault) {
    Fail(reply_);
    return -1;
  }
  if (header.op != op && !(op == kLoaded && header.op == kRefused)) {
    Nonsense("a reply to another request");
    return -1;
  }
  // kNoText in the count marks a refusal, which is how AwaitLoad tells it from a loaded module. A
  // refusal passes the test above only while kLoaded is awaited.
  replyCount_ = header.op == kRefused ? kNoText : header.count;
  return 1;
}

bool ModuleWorker::AwaitReply(uint32_t op, bool timed) {
  if (!failure_.empty()) return false;
  ProgressWatch watch(AreaOf(child_->words()));
  // Read once per wait, so a limit changed meanwhile holds from the next wait on.
  const std::chrono::milliseconds limit = CallTimeLimit();
  for (;;) {
    // Tried before receiving, so a frame already whole in in_ is taken without waiting for more
    // bytes.
    const int taken = TakeReply(op);
    if (taken != 0) return taken > 0;
    if (!child_->Receive(in_, kWatchStepMilliseconds)) break;
    // Caps what the host gathers for one reply: a header and the largest payload are the most one
    // frame can need.
    if (in_.size() > sizeof(Header) + kMostPayload) {
      Nonsense("more than any reply holds");
      return false;
    }
    std::string stuck = watch.Check(timed, limit);
    if (!stuck.empty()) {
      Fail(std::move(stuck));
      return false;
    }
  }
  FailOnClosedChannel();
  return false;
}

void ModuleWorker::FailOnClosedChannel() {
  // The worker ended, or the module closed the channel.
  const SharedArea& area = AreaOf(child_->words());
  const uint32_t stage = area.stage;
  const uint32_t reading = area.reading;
  ChildOutcome outcome;
  // A worker still running after the grace period has lost its channel without ending, so Fail has
  // to end it.
  if (!child_->Ended(outcome, kUnloadGraceMilliseconds)) {
    Fail("closed the host's channel" + StagePlace(stage));
  } else if (outcome.how == ChildOutcome::kCrashed) {
    const char* text = ReadingName(reading);
    Fail("crashed" + StagePlace(stage) + " (" + outcome.what +
         (text != nullptr ? std::string(" reading its ") + text : std::string()) + ")");
  } else if (outcome.exitCode == kChannelLost && area.ending == kEndedOnLostChannel) {
    Fail("closed the host's channel" + StagePlace(stage));
  } else {
    Fail("exited with status " + std::to_string(outcome.exitCode) + StagePlace(stage));
  }
}

bool ModuleWorker::AwaitLoad(ModuleIdentity& identity, std::string& refusal) {
  if (!AwaitReply(kLoaded, true)) return false;
  if (replyCount_ == kNoText) {
    refusal = reply_;
    // A refusal leaves failure_ empty, so the caller can tell it from a worker that broke down:
    // here only refusal is filled.
    child_->Kill();
    return false;
  }
  LoadedRecord loaded;
  if (reply_.size() < sizeof loaded) {
    Nonsense("an identity too short");
    return false;
  }
  std::memcpy(&loaded, reply_.data(), sizeof loaded);
  // The lengths must add up to the payload exactly, which keeps both substr calls below within it.
  // A text has at most kModuleTextBytes - 1 bytes, as that limit counts the terminating NUL.
  if (reply_.size() != sizeof loaded + std::size_t{loaded.nameBytes} + loaded.authorBytes ||
      loaded.nameBytes >= kModuleTextBytes || loaded.authorBytes >= kModuleTextBytes) {
    Nonsense("an identity of the wrong length");
    return false;
  }
  identity.name = reply_.substr(sizeof loaded, loaded.nameBytes);
  identity.author = reply_.substr(sizeof loaded + loaded.nameBytes, loaded.authorBytes);
  identity.versions = loaded.versions;
  identity.exports.clear();
  const std::span<const ContractExport> contract = ContractExports();
  for (std::size_t i = 0; i < contract.size(); ++i) {
    // Bit i stands for entry i of ContractExports(), so exports 5 means the first and third
    // entries. Worker and host must agree on that order.
    if ((loaded.exports & (1u << i)) == 0) continue;
    identity.exports.emplace_back(contract[i].name);
    if (std::string_view(contract[i].name) == "ColorSetting") identity.hasSettings = true;
  }
  return true;
}

bool ModuleWorker::SendBatch(uint32_t op, uint32_t count) {
  // Kept for the await that follows, which compares the worker's count with it and bounds the done
  // count by it.
  sentCount_ = count;
  // What was written into the shared area is complete before the worker is
  // told of it.
  std::atomic_thread_fence(std::memory_order_release);
  const Header header{op, count, 0};
  if (!child_->Send(std::string_view(reinterpret_cast<const char*>(&header), sizeof header),
                    kUnloadGraceMilliseconds)) {
    AwaitReply(kBatchDone, true);  // tells why the worker took nothing
    return false;
  }
  return true;
}

bool ModuleWorker::SendToValues(std::span<const RGBColor> colours) {
  if (!failure_.empty()) return false;
  // Colours past kBatchMost are not sent; the count AwaitToValues returns shows how many were
  // handled. An empty span still sends a request, but skips the copy, as its pointer may be null.
  const auto count = static_cast<uint32_t>(std::min<std::size_t>(colours.size(), kBatchMost));
  if (count > 0) {
    std::memcpy(AreaOf(child_->words()).colours, colours.data(), count * sizeof(RGBColor));
  }
  return SendBatch(kToValues, count);
}

std::size_t ModuleWorker::AwaitToValues(std::vector<Notation>& out) {
  const SharedArea& area = AreaOf(child_->words());
  const bool replied = AwaitReply(kBatchDone, true);
  if (replied && replyCount_ != sentCount_) {
    Nonsense("a batch of another size");
    return 0;
  }
  // On a fault the records before the one it happened on are complete.
  const uint32_t done = DoneOf(replied, area.done, sentCount_);
  std::atomic_thread_fence(std::memory_order_acquire);
  uint64_t textEnd = 0;
  const std::size_t before = out.size();
  out.resize(before + done);
  for (uint32_t i = 0; i < done; ++i) {
    ResultRecord record;
    // Checks and use below both work on this private copy, so they see the same values even if the
    // shared area changes.
    std::memcpy(&record, &area.records[i], sizeof record);
    // Filled where it lies: a notation built aside and moved in costs the
    // move of its text on every value.
    Notation& notation = out[before + i];
    notation.kind = record.kind;
    for (int n = 0; n < 3; ++n) notation.numbers[n] = record.numbers[n];
    if (record.kind == Text) {
      // Texts must lie back to back in the order of their records: after texts of 5 and 3 bytes
      // the next has to start at 8. Records of other kinds leave textEnd where it is. Together
      // with the length limit this bounds every read from area.texts.
      if (record.textBytes >= kModuleTextBytes || record.textAt != textEnd) {
        Nonsense("a text out of place");
        // Drops the bad record and the empty ones after it, so out grows by exactly the count
        // returned.
        out.resize(before + i);
        return i;
      }
      notation.text.assign(area.texts + record.textAt, record.textBytes);
      textEnd += record.textBytes;
    }
  }
  return done;
}

// The caller keeps values within kBatchMost, as the loop has no bound of its own for area.values.
uint32_t ModuleWorker::WriteValues(std::span<const XValue> values) {
  SharedArea& area = AreaOf(child_->words());
  area.before = before_;
  uint32_t at = 0;
  uint32_t count = 0;
  for (; count < values.size(); ++count) {
    const XValue& value = values[count];
    // A text longer than kMostTypedText is cut there, and strnlen reads no further.
    const auto bytes =
        value.text == nullptr ? 0u : static_cast<uint32_t>(strnlen(value.text, kMostTypedText));
    // Compared with the room left, not by adding to at: at never exceeds kTypedBytes, so the
    // subtraction cannot wrap.
    if (bytes > kTypedBytes - at) break;  // never the first: one text always fits
    // Field by field: a record put together first and then copied costs
    // the copy a stall on every value.
    ValueIn& in = area.values[count];
    in.kind = value.kind;
    in.components[0] = value.component1;
    in.components[1] = value.component2;
    in.components[2] = value.component3;
    // kNoText keeps a null text apart from an empty one, which has length 0. The typed bytes carry
    // no terminators; a text's place follows from the lengths before it.
    in.textBytes = value.text == nullptr ? kNoText : bytes;
    if (bytes > 0) std::memcpy(area.typed + at, value.text, bytes);
    at += bytes;
  }
  return count;
}

void ModuleWorker::KeepForLater(std::span<const XValue> values) {
  later_.assign(values.begin(), values.end());
  // Given its full size before any c_str() is taken: growing it later could move the strings and
  // leave the pointers in later_ dangling. The copies let the caller's texts go once SendToColours
  // returns.
  laterTexts_.assign(values.size(), std::string());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i].text == nullptr) continue;
    laterTexts_[i].assign(values[i].text, strnlen(values[i].text, kMostTypedText));
    later_[i].text = laterTexts_[i].c_str();
  }
  nextLater_ = 0;
}

bool ModuleWorker::SendToColours(std::span<const XValue> values, const RGBColor& before) {
  if (!failure_.empty()) return false;
  values = values.first(std::min<std::size_t>(values.size(), kBatchMost));
  before_ = before;
  later_.clear();
  nextLater_ = 0;
  // No request is sent, and sentCount_ 0 makes AwaitToColours return at once.
  if (values.empty()) {
    sentCount_ = 0;
    return true;
  }
  const uint32_t written = WriteValues(values);
  // What does not fit beside the first values goes in later requests.
  if (written < values.size()) KeepForLater(values.subspan(written));
  return SendBatch(kToColours, written);
}

std::size_t ModuleWorker::AwaitToColours(std::vector<ColourResult>& out) {
  const SharedArea& area = AreaOf(child_->words());
  std::size_t total = 0;
  // Each round takes one request's results and sends the next part. If 6 of 10 values fit at
  // first, round one appends 6 and sends the other 4, and round two brings the total to 10.
  for (;;) {
    if (sentCount_ == 0) return total;
    const bool replied = AwaitReply(kBatchDone, true);
    if (replied && replyCount_ != sentCount_) {
      Nonsense("a batch of another size");
      return total;
    }
    const uint32_t done = DoneOf(replied, area.done, sentCount_);
    std::atomic_thread_fence(std::memory_order_acquire);
    for (uint32_t i = 0; i < done; ++i) {
      const ColourRecord& record = area.colourRecords[i];
      out.push_back({record.converted == KCX_DONE, record.colour});
    }
    total += done;
    // Fewer than sent means the worker failed, so total is the index of the value it ended on.
    if (done < sentCount_) return total;
    if (nextLater_ >= later_.size()) {
      // Marks the batch as finished, so another await without a new send returns 0.
      sentCount_ = 0;
      return total;
    }
    const uint32_t written = WriteValues(std::span<const XValue>(later_).subspan(nextLater_));
    nextLater_ += written;
    if (!SendBatch(kToColours, written)) return total;
  }
}

bool ModuleWorker::RunSettings() {
  if (!failure_.empty()) return false;
  // Comes before the request, since the worker can act on that as soon as it is sent.
  child_->LetComeToFront();
  const Header header{kSettings, 0, 0};
  if (!child_->Send(std::string(reinterpret_cast<const char*>(&header), sizeof header),
                    kUnloadGraceMilliseconds)) {
    // Called for the reason the send failed, which it records in failure_.
    return AwaitReply(kSettingsDone, false);
  }
  return AwaitReply(kSettingsDone, false);
}

// Being apart from FinishUnload, this lets a caller tell several workers to unload before waiting
// for the first.
void ModuleWorker::BeginUnload() {
  if (!failure_.empty()) return;
  const Header header{kUnload, 0, 0};
  child_->Send(std::string(reinterpret_cast<const char*>(&header), sizeof header),
               kUnloadGraceMilliseconds);
}

bool ModuleWorker::FinishUnload() {
  if (!failure_.empty()) return true;  // told of already
  ChildOutcome outcome;
  // An unload has no reply frame; the end of the process is the answer, and only exit status 0
  // counts as success.
  if (!child_->Ended(outcome, kUnloadGraceMilliseconds)) {
    Fail("hung while being unloaded (no end within " +
         SecondsText(std::chrono::milliseconds(kUnloadGraceMilliseconds)) + ")");
    return false;
  }
  if (outcome.how == ChildOutcome::kCrashed) {
    // Set directly instead of through Fail, because the process has already ended and there is
    // nothing to kill.
    failure_ = "crashed while being unloaded (" + outcome.what + ")";
    return false;
  }
  if (outcome.exitCode != 0) {
    failure_ = "exited with status " + std::to_string(outcome.exitCode) + " while being unloaded";
    return false;
  }
  return true;
}

}  // namespace kcx::host
