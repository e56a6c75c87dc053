// A module loaded and called in a worker process of its own, so that nothing
// the module does (a crash, an abort, an exit, a call that never returns, a
// constructor or destructor that does either) can end or hang the host.
//
// The worker is a child of the host (child_process.h) that loads one module
// by its path, binds its exports by name, calls PluginInfo and then
// PluginInitialize with the host's settings path, and then serves the host's
// requests one at a time until it is told to unload the module. Requests
// and replies are frames on the child's channel: a header (what, how many,
// how many bytes follow) and what little they carry; a batch's colours or
// values, and its results, are the records of the interface copied by value
// into the shared area; a Text value's text comes back as bytes, at most
// kModuleTextBytes of it.
//
// The host sends many colours or values in one request (a batch), so that
// the process boundary is crossed once per batch, not per colour. It still
// times every call: the worker counts the calls it makes in a shared word,
// and a worker whose count stands still for the time limit is ended. The
// shared words also say which export and which value of the batch the
// worker was on, so that a fault names its exact value however the worker
// ended.
//
// This file and module_worker.cpp are the host's side; worker_server.cpp is
// the worker's, and worker_wire.h holds the frames and the shared area that
// both sides know.
#ifndef KCX_HOST_MODULE_WORKER_H
#define KCX_HOST_MODULE_WORKER_H

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "plugin_interface.h"
#include "system/child_process.h"

namespace kcx::host {

// The most values one batch of a worker holds.
constexpr std::size_t kWorkerBatchMost = 4096;

// The most a module's text may hold with its terminating NUL (a name, an
// author, a Text value); a longer one counts as not terminated.
constexpr std::size_t kModuleTextBytes = 4096;

// The time limit of every timed call from now on; zero for none.
void SetCallTimeLimit(std::chrono::milliseconds limit);
std::chrono::milliseconds CallTimeLimit();

// "5 seconds", "0.3 seconds": a time limit as messages say it.
std::string SecondsText(std::chrono::milliseconds limit);

// A model's notation of one colour, copied out of the module: the CMYK
// text, for one, lives only until that module's next RGBtoX.
struct Notation {
  int32_t kind = 0;
  int32_t numbers[3] = {0, 0, 0};  // the first one only for SingleNumber
  std::string text;                // code page 932, as the module wrote it
};

// A notation as the record RGBtoX filled; a Text value's text points into
// the notation, and lives as long as it does.
inline XValue RecordOf(const Notation& notation) {
  XValue value{};
  value.kind = static_cast<XValueKind>(notation.kind);
  value.component1 = notation.numbers[0];
  value.component2 = notation.numbers[1];
  value.component3 = notation.numbers[2];
  value.text = notation.kind == Text ? notation.text.c_str() : nullptr;
  return value;
}

// What PluginInfo said, and which of the contract's exports the module has.
struct ModuleIdentity {
  std::string name;
  std::string author;
  uint32_t versions = 0;
  std::vector<std::string> exports;
  bool hasSettings = false;
};

// One XtoRGB's result: whether the module took the value, and the colour.
struct ColourResult {
  bool converted = false;
  RGBColor colour{0, 0, 0};
};

class ModuleWorker {
 public:
  // Starts a worker for the module at `path` and asks it to load the module
  // with `host`'s owner window and settings path; AwaitLoad takes the answer.
  // Null, with `error` set, if no worker could be started.
  static std::unique_ptr<ModuleWorker> Start(const std::string& path, const PluginHostInfo& host,
                                             std::string& error);
  ~ModuleWorker();  // ends the worker at once, if it still runs

  // Waits until the module is loaded and identified. False if it did not
  // load (`refusal` then holds the loader's one line: not a module, an
  // export missing) or the worker ended (failure() says how).
  bool AwaitLoad(ModuleIdentity& identity, std::string& refusal);

  // RGBtoX of each colour. Send hands the batch to the worker; Await
  // appends the notations to `out` and returns how many it appended, fewer
  // than sent (failure() says why) if the worker ended on a colour: the one
  // at that index.
  bool SendToValues(std::span<const RGBColor> colours);
  std::size_t AwaitToValues(std::vector<Notation>& out);

  // XtoRGB of each value, with each output record holding `before` at the
  // call. A Text value's text is sent as bytes, up to 64 KiB of it (a line
  // of input); the others' text is null.
  bool SendToColours(std::span<const XValue> values, const RGBColor& before);
  std::size_t AwaitToColours(std::vector<ColourResult>& out);

  // ColorSetting, untimed: it waits for the user's answer. False if the
  // worker ended. The first Ctrl-C taken (InterruptsTaken) is the module's,
  // which its question takes as No; if the module still goes on a second
  // later, `goesOn` is called (to say that another ends it), and a second
  // Ctrl-C ends the worker.
  bool RunSettings(const std::function<void()>& goesOn = {});

  // Tells the worker to unload the module, then waits a short grace period
  // for it to end; one that does not is ended. False (failure() then says
  // how) if the unload crashed, hung or exited with a status of its own; a
  // worker that had failed before is not told again.
  void BeginUnload();
  bool FinishUnload();

  // What ended the worker, as a message's middle: "crashed in RGBtoX
  // (segmentation fault)", "hung while being loaded (no return within 5
  // seconds)"; empty while it works.
  const std::string& failure() const { return failure_; }

 private:
  ModuleWorker(std::unique_ptr<Child> child, std::string path);
  // Waits for the reply to what was sent last: a frame of `op`, kept in
  // `reply_`. `timed`: the worker's call count must keep moving.
  bool AwaitReply(uint32_t op, bool timed, const std::function<void()>& goesOn = {});
  // Takes a whole frame out of `in_` if one is there: 1 if it is the reply
  // to `op`, 0 if no frame is whole yet, -1 if the worker failed.
  int TakeReply(uint32_t op);
  // Ends the worker whose channel closed, saying how it ended.
  void FailOnClosedChannel();
  void Fail(std::string what);
  // Ends the worker on a reply that breaks the frames' rules.
  void Nonsense(const char* what);

  // Before each request: the export it runs, how many calls it makes at
  // most, and whether it is a batch (whose values done bound the calls).
  void Expect(uint32_t stage, uint32_t calls, bool batch);

  std::unique_ptr<Child> child_;
  std::string path_;
  // What the request in flight lets the call count do (see Expect).
  uint32_t callsFrom_ = 0;
  uint32_t callsAllowed_ = 0;
  bool callsInBatch_ = false;
  uint32_t requestStage_ = 0;
  std::sig_atomic_t interruptsAtRequest_ = 0;  // InterruptsTaken() when it was sent
  std::string in_;                             // what the worker sent and was not yet taken
  std::string reply_;                          // the last whole reply's payload
  // Tells the worker of the `count` values of `op` written into the shared
  // area; false if it took nothing.
  bool SendBatch(uint32_t op, uint32_t count);
  // Writes into the shared area as many of `values` as its room for texts
  // takes (at least one), each holding before_ at the call; how many.
  uint32_t WriteValues(std::span<const XValue> values);
  // Keeps a copy of an XtoRGB batch's values that did not fit the first
  // request, for the requests after it.
  void KeepForLater(std::span<const XValue> values);
  RGBColor before_{0, 0, 0};
  std::vector<XValue> later_;  // their texts point into laterTexts_
  std::vector<std::string> laterTexts_;
  std::size_t nextLater_ = 0;
  uint32_t replyCount_ = 0;
  uint32_t sentCount_ = 0;  // values in the batch in flight
  std::string failure_;
};

// The work of a worker process: loads the module named by its one argument
// and serves the host's requests.
extern const NamedChildWork kModuleWorkerWork;

}  // namespace kcx::host

#endif  // KCX_HOST_MODULE_WORKER_H
