#include "modules/module_worker.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "modules/plugin_loader.h"
#include "system/child_watch.h"

namespace kcx::host {
namespace {

std::atomic<int64_t> timeLimitMs{0};

// The values of one batch, at most: a convert block, a plane row.
constexpr auto kBatchMost = static_cast<uint32_t>(kWorkerBatchMost);

// Requests go on the channel as frames; so do the replies that carry little
// (an identity, a refusal, a fault). A batch's results are written into the
// shared area, each record complete before the count of done values moves
// past it, so that the host has every value before the one a worker ended
// on, and the reply frame only says that the batch is done.
enum Op : uint32_t {
  kLoad = 1,   // uint64 owner window, then the settings path's bytes
  kLoaded,     // LoadedRecord, then the name's and the author's bytes
  kRefused,    // the loader's one line: not a module, an export missing
  kToValues,   // count colours, RGBColor each
  kToColours,  // count ValueIn records, each followed by its text's bytes
  kBatchDone,  // count values done, their records in the shared area
  kSettings,   // ColorSetting
  kSettingsDone,
  kUnload,  // the worker unloads the module and ends
  kFault,   // the worker's own words for what the module did wrong
};

struct Header {
  uint32_t op;
  uint32_t count;
  uint32_t bytes;  // of the payload that follows
};

// The longest text a value typed for XtoRGB may have: a line of input.
constexpr uint32_t kMostTypedText = 1u << 16;

// The most one frame's payload may hold. A batch of long typed texts that
// would not fit goes in several frames, one after the other.
constexpr uint32_t kMostPayload = kBatchMost * (kModuleTextBytes + 32);

struct LoadedRecord {
  uint32_t versions;
  uint32_t exports;  // bit i: ContractExports()[i] is there
  uint32_t nameBytes;
  uint32_t authorBytes;
};

constexpr uint32_t kNoText = 0xFFFFFFFFu;

struct ValueIn {
  int32_t kind;
  int32_t components[3];
  RGBColor before;
  uint32_t textBytes;  // kNoText for a null text
};

// One result in the shared area: RGBtoX's value, or XtoRGB's answer.
struct ResultRecord {
  int32_t kind;  // XtoRGB: its return value
  int32_t numbers[3];
  uint32_t textAt;  // RGBtoX of a Text: where its bytes start in `texts`
  uint32_t textBytes;
};

// What the worker is doing, word 1 of the shared area.
enum Stage : uint32_t {
  kIdle,
  kLoading,
  kInPluginInfo,
  kInPluginInitialize,
  kInRgbToX,
  kInXtoRgb,
  kInColorSetting,
  kUnloading,
};

// Which text the worker is copying out of the module, word 3.
enum Reading : uint32_t { kReadingNothing, kReadingName, kReadingAuthor, kReadingText };

struct SharedArea {
  volatile uint32_t calls;  // the heartbeat: one more at every call made
  volatile uint32_t stage;
  volatile uint32_t done;  // values of the batch whose records are complete
  volatile uint32_t reading;
  ResultRecord records[kBatchMost];
  char texts[kBatchMost * kModuleTextBytes];
};

constexpr std::size_t kSharedWords = (sizeof(SharedArea) + 3) / 4;

// The worker's exit code when its channel to the host is gone while it
// works: the module closed it, or wrote over it.
constexpr int kChannelLost = 124;

// How long the system may take to start a worker process (under wine on a
// busy machine, seconds).
constexpr int kStartMilliseconds = 60000;

// How long a worker told to unload may take before it counts as hung.
constexpr int kUnloadGraceMilliseconds = 2000;

// How many values of a batch of `sent` count as done: all of them once the
// worker replied; else those before the one it ended on. A worker that ended
// after its last call, before it could reply, ended on that last value.
uint32_t DoneOf(bool replied, uint32_t done, uint32_t sent) {
  if (replied) return sent;
  return std::min(done, sent > 0 ? sent - 1 : 0);
}

const char* StageExport(uint32_t stage) {
  switch (stage) {
    case kInPluginInfo:
      return "PluginInfo";
    case kInPluginInitialize:
      return "PluginInitialize";
    case kInRgbToX:
      return "RGBtoX";
    case kInXtoRgb:
      return "XtoRGB";
    case kInColorSetting:
      return "ColorSetting";
    default:
      return nullptr;
  }
}

// " in RGBtoX", " while being loaded": where a worker was when it ended.
std::string StagePlace(uint32_t stage) {
  if (const char* name = StageExport(stage)) return std::string(" in ") + name;
  if (stage == kLoading) return " while being loaded";
  if (stage == kUnloading) return " while being unloaded";
  return " between calls";
}

const char* ReadingName(uint32_t reading) {
  switch (reading) {
    case kReadingName:
      return "name";
    case kReadingAuthor:
      return "author";
    case kReadingText:
      return "text";
    default:
      return nullptr;
  }
}

SharedArea& AreaOf(const volatile uint32_t* words) {
  return *reinterpret_cast<SharedArea*>(const_cast<uint32_t*>(words));
}

// Reading memory the host does not own is the point: the sanitizers would
// report a module's string as the worker's overflow, before the fault that
// tells it for what it is.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address", "thread", "undefined")))
#endif
bool CopyModuleText(const char* text, char* buffer, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const char c = text[i];
    buffer[i] = c;
    if (c == '\0') return true;
  }
  return false;
}

// The worker's side: one module, one request at a time.
class Server {
 public:
  Server(const std::string& path, ChildLink& link, SharedArea& area)
      : path_(path), link_(link), area_(area) {}

  // Serves until told to unload or until the host goes; the exit code.
  int Serve() {
    for (;;) {
      Header header{};
      if (!link_.Receive(&header, sizeof header)) return 0;
      if (header.bytes > kMostPayload || header.count > kBatchMost) return kChannelLost;
      payload_.resize(header.bytes);
      if (header.bytes > 0 && !link_.Receive(payload_.data(), header.bytes)) return 0;
      bool goOn = false;
      try {
        goOn = Handle(header);
      } catch (...) {
        // A module's exception that came through its export.
        const uint32_t stage = area_.stage;
        Reply(kFault, 0, "threw a C++ exception" + StagePlace(stage));
        return 0;
      }
      if (!goOn) return 0;
      area_.stage = kIdle;
    }
  }

 private:
  bool Handle(const Header& header) {
    switch (header.op) {
      case kLoad:
        return Load();
      case kToValues:
        return ToValues(header.count);
      case kToColours:
        return ToColours(header.count);
      case kSettings:
        area_.stage = kInColorSetting;
        module_->colorSetting(&host_);
        Beat();
        Reply(kSettingsDone, 0, {});
        return true;
      case kUnload:
        area_.stage = kUnloading;
        module_.reset();  // the module's destructors run here
        return false;
      default:
        return false;
    }
  }

  void Beat() { area_.calls = area_.calls + 1; }

  void Reply(uint32_t op, uint32_t count, std::string_view payload) {
    const Header header{op, count, static_cast<uint32_t>(payload.size())};
    std::string frame(reinterpret_cast<const char*>(&header), sizeof header);
    frame.append(payload);
    // With the stage left as it is, for the host to name.
    if (!link_.Send(frame)) std::_Exit(kChannelLost);
  }

  // Copies the module's `text` into `into`; false, with a fault sent, if it
  // has no end within kModuleTextBytes.
  bool CopyText(const char* text, Reading what, std::string& into) {
    into.clear();
    if (text == nullptr) return true;
    char copy[kModuleTextBytes];
    area_.reading = what;
    const bool ended = CopyModuleText(text, copy, sizeof copy);
    area_.reading = kReadingNothing;
    if (!ended) {
      Reply(kFault, 0,
            "crashed" + StagePlace(area_.stage) + " (its " + ReadingName(what) +
                " is not terminated within " + std::to_string(kModuleTextBytes) + " bytes)");
      return false;
    }
    into = copy;
    return true;
  }

  bool Load() {
    if (payload_.size() < sizeof(uint64_t)) return false;
    uint64_t owner = 0;
    std::memcpy(&owner, payload_.data(), sizeof owner);
    iniPath_ = payload_.substr(sizeof owner);
    host_ = PluginHostInfo{};
    host_.ownerWindow =
        reinterpret_cast<decltype(host_.ownerWindow)>(static_cast<uintptr_t>(owner));
    host_.iniPath = iniPath_.c_str();

    area_.stage = kLoading;
    std::string error;
    module_ = PluginModule::Load(path_, error);
    Beat();
    if (module_ == nullptr) {
      Reply(kRefused, 0, error);
      return false;
    }
    area_.stage = kInPluginInfo;
    PluginInfoRecord info{};
    module_->pluginInfo(&info);
    Beat();
    std::string name;
    std::string author;
    if (!CopyText(info.name, kReadingName, name) || !CopyText(info.author, kReadingAuthor, author))
      return false;
    if (module_->pluginInitialize != nullptr) {
      area_.stage = kInPluginInitialize;
      module_->pluginInitialize(&host_);
      Beat();
    }
    LoadedRecord loaded{info.versions, 0, static_cast<uint32_t>(name.size()),
                        static_cast<uint32_t>(author.size())};
    const std::span<const ContractExport> contract = ContractExports();
    for (std::size_t i = 0; i < contract.size(); ++i) {
      if (contract[i].bound(*module_)) loaded.exports |= 1u << i;
    }
    std::string payload(reinterpret_cast<const char*>(&loaded), sizeof loaded);
    Reply(kLoaded, 0, payload + name + author);
    return true;
  }

  bool ToValues(uint32_t count) {
    if (module_ == nullptr || payload_.size() != count * sizeof(RGBColor)) return false;
    area_.stage = kInRgbToX;
    area_.done = 0;
    uint32_t textAt = 0;
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
      RGBColor colour;
      std::memcpy(&colour, payload_.data() + i * sizeof colour, sizeof colour);
      // RGBtoX writes only the fields its kind names; the rest stay zero.
      XValue value{};
      value.text = nullptr;
      module_->rgbToX(&colour, &value);
      Beat();
      ResultRecord& record = area_.records[i];
      record = ResultRecord{
          value.kind, {value.component1, value.component2, value.component3}, textAt, 0};
      if (value.kind == Text) {
        if (!CopyText(value.text, kReadingText, text)) return false;
        std::memcpy(area_.texts + textAt, text.data(), text.size());
        record.textBytes = static_cast<uint32_t>(text.size());
        textAt += record.textBytes;
      }
      std::atomic_thread_fence(std::memory_order_release);
      area_.done = i + 1;
    }
    Reply(kBatchDone, count, {});
    return true;
  }

  bool ToColours(uint32_t count) {
    if (module_ == nullptr) return false;
    area_.stage = kInXtoRgb;
    area_.done = 0;
    std::size_t at = 0;
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
      ValueIn in;
      if (payload_.size() - at < sizeof in) return false;
      std::memcpy(&in, payload_.data() + at, sizeof in);
      at += sizeof in;
      XValue value{};
      value.kind = static_cast<XValueKind>(in.kind);
      value.component1 = in.components[0];
      value.component2 = in.components[1];
      value.component3 = in.components[2];
      value.text = nullptr;
      if (in.textBytes != kNoText) {
        if (payload_.size() - at < in.textBytes) return false;
        text.assign(payload_, at, in.textBytes);
        at += in.textBytes;
        value.text = text.c_str();
      }
      RGBColor colour = in.before;
      const int32_t converted = module_->xToRgb(&value, &colour);
      Beat();
      area_.records[i] =
          ResultRecord{converted,
                       {static_cast<int32_t>(colour.red), static_cast<int32_t>(colour.green),
                        static_cast<int32_t>(colour.blue)},
                       0,
                       0};
      std::atomic_thread_fence(std::memory_order_release);
      area_.done = i + 1;
    }
    Reply(kBatchDone, count, {});
    return true;
  }

  const std::string& path_;
  ChildLink& link_;
  SharedArea& area_;
  std::unique_ptr<PluginModule> module_;
  std::string iniPath_;
  PluginHostInfo host_{};
  std::string payload_;
};

int ServeModule(const std::vector<std::string>& args, ChildLink& link) {
  if (args.size() != 1 || link.count() < kSharedWords) return 125;
#ifndef _WIN32
  // A fault ends the worker with its own signal, which the host names; not a
  // sanitizer's report of it, which would end it with an exit status.
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(signal, SIG_DFL);
#endif
  Server server(args[0], link, AreaOf(link.words()));
  return server.Serve();
}

}  // namespace

const NamedChildWork kModuleWorkerWork = {"module", ServeModule};

void SetCallTimeLimit(std::chrono::milliseconds limit) {
  timeLimitMs.store(limit.count(), std::memory_order_relaxed);
}

std::chrono::milliseconds CallTimeLimit() {
  return std::chrono::milliseconds(timeLimitMs.load(std::memory_order_relaxed));
}

std::string SecondsText(std::chrono::milliseconds limit) {
  char text[32];
  const auto ms = static_cast<long long>(limit.count());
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
  if (failure_.empty()) failure_ = std::move(what);
  child_->Kill();
}

void ModuleWorker::Nonsense(const char* what) {
  const uint32_t stage = AreaOf(child_->words()).stage;
  Fail("answered nonsense" + StagePlace(stage) + " (" + what + ")");
}

bool ModuleWorker::AwaitReply(uint32_t op, bool timed) {
  if (!failure_.empty()) return false;
  const SharedArea& area = AreaOf(child_->words());
  const std::chrono::milliseconds limit = CallTimeLimit();
  uint32_t lastCalls = area.calls;
  auto lastChange = std::chrono::steady_clock::now();
  bool wasStarted = area.calls != 0 || area.stage != kIdle;
  for (;;) {
    if (in_.size() >= sizeof(Header)) {
      Header header;
      std::memcpy(&header, in_.data(), sizeof header);
      if (header.bytes > kMostPayload) {
        Nonsense("a reply larger than any it may send");
        return false;
      }
      if (in_.size() >= sizeof header + header.bytes) {
        reply_.assign(in_, sizeof header, header.bytes);
        replyCount_ = header.count;
        in_.erase(0, sizeof header + header.bytes);
        if (header.op == kFault) {
          Fail(reply_);
          return false;
        }
        if (header.op != op && !(op == kLoaded && header.op == kRefused)) {
          Nonsense("a reply to another request");
          return false;
        }
        replyCount_ = header.op == kRefused ? kNoText : header.count;
        return true;
      }
    }
    if (!child_->Receive(in_, kWatchStepMilliseconds)) break;
    if (in_.size() > sizeof(Header) + kMostPayload) {
      Nonsense("more than any reply holds");
      return false;
    }
    const auto now = std::chrono::steady_clock::now();
    // Until the worker has taken its first request, it is the system that
    // is starting a process, not the module that is slow: that is allowed
    // kStartMilliseconds, however short the time limit.
    const bool started = area.calls != 0 || area.stage != kIdle;
    if (area.calls != lastCalls || started != wasStarted) {
      lastCalls = area.calls;
      lastChange = now;
      wasStarted = started;
    } else if (!started) {
      if (now - lastChange > std::chrono::milliseconds(kStartMilliseconds)) {
        Fail("did not start its worker within " +
             SecondsText(std::chrono::milliseconds(kStartMilliseconds)));
        return false;
      }
    } else if (timed && limit.count() > 0 && now - lastChange > limit) {
      const uint32_t stage = area.stage;
      Fail("hung" + StagePlace(stage) + " (no return within " + SecondsText(limit) + ")");
      return false;
    }
  }
  // The channel closed: the worker ended, or the module closed it.
  const uint32_t stage = area.stage;
  const uint32_t reading = area.reading;
  ChildOutcome outcome;
  if (!child_->Ended(outcome, kUnloadGraceMilliseconds)) {
    Fail("closed the host's channel" + StagePlace(stage));
    return false;
  }
  if (outcome.how == ChildOutcome::kCrashed) {
    const char* text = ReadingName(reading);
    Fail("crashed" + StagePlace(stage) + " (" + outcome.what +
         (text != nullptr ? std::string(" reading its ") + text : std::string()) + ")");
  } else if (outcome.exitCode == kChannelLost) {
    Fail("closed the host's channel" + StagePlace(stage));
  } else {
    Fail("exited with status " + std::to_string(outcome.exitCode) + StagePlace(stage));
  }
  return false;
}

bool ModuleWorker::AwaitLoad(ModuleIdentity& identity, std::string& refusal) {
  if (!AwaitReply(kLoaded, true)) return false;
  if (replyCount_ == kNoText) {
    refusal = reply_;
    child_->Kill();
    return false;
  }
  LoadedRecord loaded;
  if (reply_.size() < sizeof loaded) {
    Nonsense("an identity too short");
    return false;
  }
  std::memcpy(&loaded, reply_.data(), sizeof loaded);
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
    if ((loaded.exports & (1u << i)) == 0) continue;
    identity.exports.emplace_back(contract[i].name);
    if (std::string_view(contract[i].name) == "ColorSetting") identity.hasSettings = true;
  }
  return true;
}

bool ModuleWorker::SendToValues(std::span<const RGBColor> colours) {
  if (!failure_.empty()) return false;
  sentCount_ = static_cast<uint32_t>(std::min<std::size_t>(colours.size(), kBatchMost));
  const Header header{kToValues, sentCount_, sentCount_ * static_cast<uint32_t>(sizeof(RGBColor))};
  frame_.assign(reinterpret_cast<const char*>(&header), sizeof header);
  frame_.append(reinterpret_cast<const char*>(colours.data()), header.bytes);
  if (!child_->Send(frame_, kUnloadGraceMilliseconds)) {
    AwaitReply(kBatchDone, true);  // tells why the worker took nothing
    return false;
  }
  return true;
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
  for (uint32_t i = 0; i < done; ++i) {
    const ResultRecord& record = area.records[i];
    Notation notation;
    notation.kind = record.kind;
    for (int n = 0; n < 3; ++n) notation.numbers[n] = record.numbers[n];
    if (record.kind == Text) {
      if (record.textBytes >= kModuleTextBytes || record.textAt != textEnd) {
        Nonsense("a text out of place");
        return i;
      }
      notation.text.assign(area.texts + record.textAt, record.textBytes);
      textEnd += record.textBytes;
    }
    out.push_back(std::move(notation));
  }
  return done;
}

bool ModuleWorker::SendToColours(std::span<const XValue> values, const RGBColor& before) {
  if (!failure_.empty()) return false;
  const auto count = static_cast<uint32_t>(std::min<std::size_t>(values.size(), kBatchMost));
  // The frames, one after the other in frames_, each no larger than the
  // worker takes; chunks_ says where each starts and how many values it holds.
  frames_.clear();
  chunks_.clear();
  for (uint32_t i = 0; i < count; ++i) {
    const XValue& value = values[i];
    std::string_view text;
    if (value.text != nullptr) {
      text = std::string_view(value.text, strnlen(value.text, kMostTypedText));
    }
    const ValueIn in{value.kind,
                     {value.component1, value.component2, value.component3},
                     before,
                     value.text == nullptr ? kNoText : static_cast<uint32_t>(text.size())};
    const bool full =
        !chunks_.empty() && frames_.size() - chunks_.back().at + sizeof in + text.size() >
                                sizeof(Header) + kMostPayload;
    if (chunks_.empty() || full) {
      chunks_.push_back({frames_.size(), 0});
      frames_.append(sizeof(Header), '\0');
    }
    frames_.append(reinterpret_cast<const char*>(&in), sizeof in);
    frames_.append(text);
    ++chunks_.back().count;
  }
  for (std::size_t c = 0; c < chunks_.size(); ++c) {
    const std::size_t end = c + 1 < chunks_.size() ? chunks_[c + 1].at : frames_.size();
    const Header header{kToColours, chunks_[c].count,
                        static_cast<uint32_t>(end - chunks_[c].at - sizeof(Header))};
    std::memcpy(frames_.data() + chunks_[c].at, &header, sizeof header);
  }
  nextChunk_ = 0;
  return SendNextChunk();
}

bool ModuleWorker::SendNextChunk() {
  if (nextChunk_ >= chunks_.size()) {
    sentCount_ = 0;
    return true;
  }
  const std::size_t at = chunks_[nextChunk_].at;
  const std::size_t end =
      nextChunk_ + 1 < chunks_.size() ? chunks_[nextChunk_ + 1].at : frames_.size();
  sentCount_ = chunks_[nextChunk_].count;
  ++nextChunk_;
  if (!child_->Send(std::string_view(frames_).substr(at, end - at), kUnloadGraceMilliseconds)) {
    AwaitReply(kBatchDone, true);  // tells why the worker took nothing
    return false;
  }
  return true;
}

std::size_t ModuleWorker::AwaitToColours(std::vector<ColourResult>& out) {
  const SharedArea& area = AreaOf(child_->words());
  std::size_t total = 0;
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
      const ResultRecord& record = area.records[i];
      out.push_back(
          {record.kind == KCX_DONE,
           {static_cast<uint32_t>(record.numbers[0]), static_cast<uint32_t>(record.numbers[1]),
            static_cast<uint32_t>(record.numbers[2])}});
    }
    total += done;
    if (done < sentCount_ || !SendNextChunk()) return total;
  }
}

bool ModuleWorker::RunSettings() {
  if (!failure_.empty()) return false;
  const Header header{kSettings, 0, 0};
  if (!child_->Send(std::string(reinterpret_cast<const char*>(&header), sizeof header),
                    kUnloadGraceMilliseconds)) {
    return AwaitReply(kSettingsDone, false);
  }
  return AwaitReply(kSettingsDone, false);
}

void ModuleWorker::BeginUnload() {
  if (!failure_.empty()) return;
  const Header header{kUnload, 0, 0};
  child_->Send(std::string(reinterpret_cast<const char*>(&header), sizeof header),
               kUnloadGraceMilliseconds);
}

bool ModuleWorker::FinishUnload() {
  if (!failure_.empty()) return true;  // told of already
  ChildOutcome outcome;
  if (!child_->Ended(outcome, kUnloadGraceMilliseconds)) {
    Fail("hung while being unloaded (no end within " +
         SecondsText(std::chrono::milliseconds(kUnloadGraceMilliseconds)) + ")");
    return false;
  }
  if (outcome.how == ChildOutcome::kCrashed) {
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
