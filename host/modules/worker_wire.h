// What a module worker and the host that runs it both know: the frames on
// the worker's channel and the shared area the worker writes its results,
// its heartbeat and its place into (module_worker.h says how they are used).
#ifndef KCX_HOST_WORKER_WIRE_H
#define KCX_HOST_WORKER_WIRE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "modules/module_worker.h"
#include "plugin_interface.h"

namespace kcx::host::wire {

// The values of one batch, at most: a convert block, a plane row.
constexpr auto kBatchMost = static_cast<uint32_t>(kWorkerBatchMost);

// Requests go on the channel as frames; so do the replies that carry little
// (an identity, a refusal, a fault). A batch itself is in the shared area:
// the host writes its colours or values there before it sends the frame that
// asks for them, and the worker writes the results there, each record
// complete before the count of done values moves past it, so that the host
// has every value before the one a worker ended on, and the reply frame only
// says that the batch is done. Neither side copies a batch through the
// channel.
enum Op : uint32_t {
  kLoad = 1,   // uint64 owner window, then the settings path's bytes
  kLoaded,     // LoadedRecord, then the name's and the author's bytes
  kRefused,    // the loader's one line: not a module, an export missing
  kToValues,   // count colours, in the shared area's `colours`
  kToColours,  // count values, in its `values`, their texts in `typed`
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

// The texts of the values of one XtoRGB request, one after the other: room
// for a batch of many lines, and for the longest one. A batch of long texts
// that would not fit goes in several requests, one after the other.
constexpr uint32_t kTypedBytes = 16 * kMostTypedText;
static_assert(kTypedBytes >= kMostTypedText, "every request takes at least one value");

// The most one frame's payload may hold.
constexpr uint32_t kMostPayload = kBatchMost * (kModuleTextBytes + 32);

struct LoadedRecord {
  uint32_t versions;
  uint32_t exports;  // bit i: ContractExports()[i] is there
  uint32_t nameBytes;
  uint32_t authorBytes;
};

constexpr uint32_t kNoText = 0xFFFFFFFFu;

// One value of an XtoRGB request. The records are as small as they can be:
// each byte crosses from one core's cache to the other's.
struct ValueIn {
  int32_t kind;
  int32_t components[3];
  uint32_t textBytes;  // kNoText for a null text
};

// One result of an RGBtoX request.
struct ResultRecord {
  int32_t kind;
  int32_t numbers[3];
  uint32_t textAt;  // a Text: where its bytes start in `texts`
  uint32_t textBytes;
};

// One result of an XtoRGB request.
struct ColourRecord {
  int32_t converted;  // its return value
  RGBColor colour;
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
  ColourRecord colourRecords[kBatchMost];
  // The request, written by the host while the worker waits for it.
  RGBColor colours[kBatchMost];
  ValueIn values[kBatchMost];
  RGBColor before;          // what XtoRGB's colour holds before each call
  char typed[kTypedBytes];  // each value's text, without its NUL
  // Why the worker ended on purpose (a WorkerEnd), set just before it ends:
  // how the host tells the worker's own ends from a module's exit(n), which
  // can give any exit code the worker uses.
  volatile uint32_t ending;
};

constexpr std::size_t kSharedWords = (sizeof(SharedArea) + 3) / 4;

inline SharedArea& AreaOf(const volatile uint32_t* words) {
  return *reinterpret_cast<SharedArea*>(const_cast<uint32_t*>(words));
}

// The worker's exit code when its channel to the host is gone while it
// works: the module closed it, or wrote over it. The code alone proves
// nothing (a module may exit with it): the host believes it only beside
// kEndedOnLostChannel in the area's `ending`.
constexpr int kChannelLost = 124;

// The worker's own ends, in SharedArea::ending. Unlikely words, so that a
// stray write is not taken for one.
enum WorkerEnd : uint32_t {
  kNotEnding = 0,
  kEndedOnLostChannel = 0x4C4F5354u,  // "LOST": the channel is gone or not the host's
};

// " in RGBtoX", " while being loaded": where a worker was when it ended.
std::string StagePlace(uint32_t stage);

// "name", "author", "text": the module's text the worker was copying; null
// for none.
const char* ReadingName(uint32_t reading);

}  // namespace kcx::host::wire

#endif  // KCX_HOST_WORKER_WIRE_H
