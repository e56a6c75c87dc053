// The worker's side of a module worker: loads one module and serves the
// host's requests one at a time, writing each batch's results into the
// shared area.

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "modules/module_worker.h"
#include "modules/plugin_loader.h"
#include "modules/worker_system.h"
#include "modules/worker_wire.h"

namespace kcx::host {
namespace {

using namespace wire;

// Copies `text`, its NUL included, into `buffer` of `size` bytes, and
// gives its length; false if it has no end within `size`. Reading memory
// the host does not own is the point: the sanitizers would report a
// module's string as the worker's overflow, before the fault that tells it
// for what it is.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address", "thread", "undefined")))
#endif
bool CopyModuleText(const char* text, char* buffer, std::size_t size, std::size_t& length) {
  for (std::size_t i = 0; i < size; ++i) {
    const char c = text[i];
    buffer[i] = c;
    if (c == '\0') {
      length = i;
      return true;
    }
  }
  return false;
}

// The worker's side: one module, one request at a time.
class Server {
 public:
  Server(const std::string& path, ChildLink& link, SharedArea& area)
      : path_(path), link_(link), area_(area), channel_(ChannelIdentity(link.channel())) {}

  // Serves until told to unload or until the host goes; the exit code.
  int Serve() {
    for (;;) {
      Header header{};
      if (!link_.Receive(&header, sizeof header)) return 0;
      if (header.bytes > kMostPayload || header.count > kBatchMost) EndOnLostChannel();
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
      case kTwoWay:
        return TwoWay(header.count);
      case kSettings:
        area_.stage = kInColorSetting;
        module_->colorSetting(&host_);
        Beat();
        Reply(kSettingsDone, 0, {});
        return true;
      case kUnload:
        area_.stage = kUnloading;
        BeginLoaderCall();
        module_.reset();  // the module's destructors run here
        EndLoaderCall(true);
        return false;
      default:
        return false;
    }
  }

  void Beat() { area_.calls = area_.calls + 1; }

  // Ends the worker whose channel is gone or no longer the host's, marked as
  // its own end, with the stage left as it is for the host to name.
  [[noreturn]] void EndOnLostChannel() {
    area_.ending = kEndedOnLostChannel;
    std::_Exit(kChannelLost);
  }

  void Reply(uint32_t op, uint32_t count, std::string_view payload) {
    // A module that put something else where the channel was (the null
    // device, a socket of its own) is told of at the export it did it in.
    if (ChannelIdentity(link_.channel()) != channel_) EndOnLostChannel();
    const Header header{op, count, static_cast<uint32_t>(payload.size())};
    std::string frame(reinterpret_cast<const char*>(&header), sizeof header);
    frame.append(payload);
    if (!link_.Send(frame)) EndOnLostChannel();
  }

  // Copies the module's `text` into `buffer` of kModuleTextBytes, and gives
  // its length (0 for a null text); false, with a fault sent, if it has no
  // end within kModuleTextBytes.
  bool CopyText(const char* text, Reading what, char* buffer, std::size_t& length) {
    length = 0;
    if (text == nullptr) return true;
    area_.reading = what;
    const bool ended = CopyModuleText(text, buffer, kModuleTextBytes, length);
    area_.reading = kReadingNothing;
    if (!ended) {
      Reply(kFault, 0,
            "crashed" + StagePlace(area_.stage) + " (its " + ReadingName(what) +
                " is not terminated within " + std::to_string(kModuleTextBytes) + " bytes)");
      return false;
    }
    return true;
  }

  bool CopyText(const char* text, Reading what, std::string& into) {
    char copy[kModuleTextBytes];
    std::size_t length = 0;
    if (!CopyText(text, what, copy, length)) return false;
    into.assign(copy, length);
    return true;
  }

  bool Load() {
    if (payload_.size() < sizeof(uint64_t)) return false;
    uint64_t owner = 0;
    std::memcpy(&owner, payload_.data(), sizeof owner);
    // No path at all where the host has no settings file to hand over.
    const bool hasIniPath = payload_.size() > sizeof owner;
    iniPath_ = payload_.substr(sizeof owner);
    host_ = PluginHostInfo{};
    host_.ownerWindow =
        reinterpret_cast<decltype(host_.ownerWindow)>(static_cast<uintptr_t>(owner));
    host_.iniPath = hasIniPath ? iniPath_.c_str() : nullptr;

    area_.stage = kLoading;
    std::string error;
    BeginLoaderCall();
    module_ = PluginModule::Load(path_, error);
    // A load that failed on a crash in the module's own start is that crash.
    EndLoaderCall(module_ == nullptr);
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
    if (module_->pluginInitialize != nullptr && host_.iniPath != nullptr) {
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
    if (module_ == nullptr || !payload_.empty()) return false;
    area_.stage = kInRgbToX;
    area_.done = 0;
    // The host wrote the colours before it sent the request.
    std::atomic_thread_fence(std::memory_order_acquire);
    uint32_t textAt = 0;
    for (uint32_t i = 0; i < count; ++i) {
      RGBColor colour;
      std::memcpy(&colour, &area_.colours[i], sizeof colour);
      if (!Show(i, colour, textAt)) return false;
      std::atomic_thread_fence(std::memory_order_release);
      area_.done = i + 1;
    }
    Reply(kBatchDone, count, {});
    return true;
  }

  bool ToColours(uint32_t count) {
    if (module_ == nullptr || !payload_.empty()) return false;
    area_.stage = kInXtoRgb;
    area_.done = 0;
    // The host wrote the values and their texts before it sent the request.
    std::atomic_thread_fence(std::memory_order_acquire);
    std::size_t at = 0;
    std::string text;
    const RGBColor before = area_.before;
    for (uint32_t i = 0; i < count; ++i) {
      ValueIn in;
      std::memcpy(&in, &area_.values[i], sizeof in);
      if (!Read(in, before, at, text, area_.colourRecords[i])) return false;
      std::atomic_thread_fence(std::memory_order_release);
      area_.done = i + 1;
    }
    Reply(kBatchDone, count, {});
    return true;
  }

  bool TwoWay(uint32_t count) {
    if (module_ == nullptr || !payload_.empty()) return false;
    area_.done = 0;
    std::atomic_thread_fence(std::memory_order_acquire);
    std::size_t at = 0;
    uint32_t textAt = 0;
    std::string text;
    const RGBColor before = area_.before;
    for (uint32_t i = 0; i < count; ++i) {
      ValueIn in;
      std::memcpy(&in, &area_.values[i], sizeof in);
      RGBColor colour;
      bool show = true;
      if (in.kind == 0) {
        std::memcpy(&colour, &area_.colours[i], sizeof colour);
      } else {
        area_.stage = kInXtoRgb;
        ColourRecord read;
        if (!Read(in, before, at, text, read)) return false;
        area_.colourRecords[i] = read;
        colour = read.colour;
        // A value refused, or read as no colour, is shown by nobody.
        show = read.converted == KCX_DONE && colour.red <= 255 && colour.green <= 255 &&
               colour.blue <= 255;
      }
      if (show) {
        area_.stage = kInRgbToX;
        if (!Show(i, colour, textAt)) return false;
      } else {
        area_.records[i] = ResultRecord{0, {0, 0, 0}, textAt, 0};
      }
      std::atomic_thread_fence(std::memory_order_release);
      area_.done = i + 1;
    }
    Reply(kBatchDone, count, {});
    return true;
  }

  // RGBtoX of `colour` into result record `i`, its text (if any) into the
  // area at `textAt`, which moves past it. False if the text cannot be read.
  bool Show(uint32_t i, const RGBColor& colour, uint32_t& textAt) {
    // RGBtoX writes only the fields its kind names; the rest stay zero.
    XValue value{};
    value.text = nullptr;
    RGBColor asked = colour;
    module_->rgbToX(&asked, &value);
    Beat();
    ResultRecord& record = area_.records[i];
    record =
        ResultRecord{value.kind, {value.component1, value.component2, value.component3}, textAt, 0};
    if (value.kind == Text) {
      // Straight into the area: a text copied aside first is read back
      // before the stores into the area have gone, and waits for them.
      // The area holds kModuleTextBytes after every text before it.
      std::size_t bytes = 0;
      if (!CopyText(value.text, kReadingText, area_.texts + textAt, bytes)) return false;
      record.textBytes = static_cast<uint32_t>(bytes);
      textAt += record.textBytes;
    }
    return true;
  }

  // XtoRGB of `in`, from the request's colour `before`, into `read`; its
  // text, if it has one, is the next of the typed texts, from `at`, copied
  // into `text`, the module's own NUL-terminated copy as a host would hand
  // it. False if the text runs past the typed texts.
  bool Read(const ValueIn& in, const RGBColor& before, std::size_t& at, std::string& text,
            ColourRecord& read) {
    XValue value{};
    value.kind = static_cast<XValueKind>(in.kind);
    value.component1 = in.components[0];
    value.component2 = in.components[1];
    value.component3 = in.components[2];
    value.text = nullptr;
    if (in.textBytes != kNoText) {
      if (kTypedBytes - at < in.textBytes) return false;
      text.assign(area_.typed + at, in.textBytes);
      at += in.textBytes;
      value.text = text.c_str();
    }
    RGBColor colour = before;
    const int32_t converted = module_->xToRgb(&value, &colour);
    Beat();
    read = ColourRecord{converted, colour};
    return true;
  }

  const std::string& path_;
  ChildLink& link_;
  SharedArea& area_;
  const uint64_t channel_;
  std::unique_ptr<PluginModule> module_;
  std::string iniPath_;
  PluginHostInfo host_{};
  std::string payload_;
};

int ServeModule(const std::vector<std::string>& args, ChildLink& link) {
  if (args.size() != 1 || link.count() < kSharedWords) return 125;
  return RunWorker(link, [&] {
    Server server(args[0], link, AreaOf(link.words()));
    return server.Serve();
  });
}

}  // namespace

const NamedChildWork kModuleWorkerWork = {"module", ServeModule};

}  // namespace kcx::host
