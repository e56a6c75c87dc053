// The child side of `kcxhost check`, shared by its groups of checks: what the
// child is asked to do, the lines it sends, the tallies of what went wrong,
// and the `Checker` that drives the module, whose checks are defined group by
// group (identity.cpp, sweep.cpp, probes_edges.cpp, fuzz.cpp,
// determinism.cpp, reload.cpp), with the calls they share in checker.cpp.
#ifndef KCX_HOST_CHECK_CHECKER_H
#define KCX_HOST_CHECK_CHECKER_H

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/shared.h"
#include "modules/plugin_loader.h"
#include "plugin_interface.h"
#include "system/child_process.h"

namespace kcx::host::check {

// Longer names or texts than these are not what any host can show.
inline constexpr std::size_t kLongestName = 255;
inline constexpr std::size_t kLongestText = 1023;

// Values the host leaves in fields a call must not touch: any module that
// writes one of these by chance would have to hit a 1 in 2^32.
inline constexpr int32_t kUntouched1 = 0x5A17C0DE;
inline constexpr int32_t kUntouched2 = 0x3C0FFEE5;
inline constexpr int32_t kUntouched3 = 0x2BADF00D;
inline constexpr char kUntouchedText[] = "left by the host";
inline constexpr uint32_t kUnwritten = 0xA5A5A5A5u;  // in an RGBColor: far above 255
inline constexpr int32_t kNoKind = 0x7EADBEEF;       // in XValue::kind before RGBtoX

// The kinds XtoRGB is also given, in turn, to show that it does not read
// kind: none, each real one, one that is not a kind, and all bits set.
inline constexpr std::array<int32_t, 6> kOtherKinds = {0, SingleNumber, ThreeNumbers, Text, 3, -1};

// The checks that others' code names, by their rows in kChecks.
inline constexpr std::size_t kLoad = CheckOf("load"), kIdentity = CheckOf("identity"),
                             kTakenBack = CheckOf("round-trip-refusals"),
                             kInitialize = CheckOf("initialize"),
                             kSweepCheck = CheckOf("rgbtox-sweep"),
                             kRoundTripCheck = CheckOf("round-trip"),
                             kProbes = CheckOf("xtorgb-probes"), kEdges = CheckOf("xtorgb-edges"),
                             kFuzzCheck = CheckOf("xtorgb-fuzz"),
                             kKindCheck = CheckOf("kind-independence"),
                             kRefusals = CheckOf("refusal-writes"),
                             kDeterminismCheck = CheckOf("determinism"),
                             kExtraCheck = CheckOf("extra-static"),
                             kReloadCheck = CheckOf("reload"), kSettingsCheck = CheckOf("settings"),
                             kColorSettingCheck = CheckOf("color-setting");

// The child's lines to the parent: "ok", "FAIL", "warn", "info", "skip" or
// "more" (a line that goes with the one before), or "input" (a value that
// shows a fault), a tab, the check's id, a tab, and the text. The last line
// is "end", an empty id and the number of lines sent before it, so that the
// parent can tell a report that was cut short (a module that closed or
// replaced the pipe) from a whole one.
class LineSender {
 public:
  explicit LineSender(ChildLink& link) : link_(link) {}
  void Line(std::string_view status, std::size_t check, const std::string& text);
  void Close();

 private:
  ChildLink& link_;
  uint64_t sent_ = 0;
};

// For the child, before the module is loaded: every line sent from now on
// also into the file at `path`. False if it cannot be made.
bool LinesAlsoInto(const std::string& path);

// A text made only when it is needed, as the first of a finding: a view of
// a callable that lives as long as the call it is passed to.
class LazyText {
 public:
  // Implicit, so that a lambda is passed as it is.
  template <typename Make>
  LazyText(const Make& make)
      : make_(&make), call_([](const void* m) { return (*static_cast<const Make*>(m))(); }) {}
  std::string operator()() const { return call_(make_); }

 private:
  const void* make_;
  std::string (*call_)(const void*);
};

// How often something went wrong in a sweep, the first time it did, and the
// input it did it for.
struct Finding {
  uint64_t count = 0;
  std::string first;
  std::string input;
  // Counts one more; the texts are made for the first only.
  void Count(LazyText describe, LazyText in) {
    if (count++ == 0) {
      first = describe();
      input = in();
    }
  }
};

// What the XtoRGB calls of one check found.
struct XtoRgbTally {
  Finding badResults, badChannels;
  uint64_t values = 0;
  uint64_t refused = 0;
};

// A result of RGBtoX as the host keeps it: a text by its content.
struct KeptValue {
  int32_t result = 0;
  int32_t kind = 0;
  int32_t c1 = 0, c2 = 0, c3 = 0;
  std::string text;
  bool operator==(const KeptValue&) const = default;
};

// A result of XtoRGB.
struct ColourResult {
  int32_t result = 0;
  RGBColor colour{0, 0, 0};
  bool operator==(const ColourResult& o) const {
    return result == o.result && colour.red == o.colour.red && colour.green == o.colour.green &&
           colour.blue == o.colour.blue;
  }
};

// splitmix64: a small generator whose every seed gives a good sequence.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }

 private:
  uint64_t state_;
};

// The items of a check that calls the module once or more for each (a
// colour, a value): the first ones are timed, and where all of them would
// take longer than the check's share of --budget, the rest is a seeded
// sample of as many as fit.
class Sampler {
 public:
  Sampler(std::chrono::duration<double> share, uint64_t total, uint64_t seed)
      : share_(share),
        window_(std::min<std::chrono::duration<double>>(share / 10, std::chrono::seconds(1))),
        total_(total),
        count_(total),
        pick_(seed ^ 0x5A3D1E5Bull) {}

  // How many items are tried: `total` until the first are timed.
  uint64_t Count() const { return count_; }
  // The item of turn `n` (below Count()), once the turns before are done.
  uint64_t At(uint64_t n) {
    // (The clock is read at each of the first items, then at every 64th.)
    if (timed_ == 0 && n > 0 && (n < 64 || n % 64 == 0)) Time(n);
    return count_ == total_ || n < timed_ ? n : pick_.Next() % total_;
  }
  bool Sampled() const { return count_ < total_; }
  uint64_t Total() const { return total_; }
  uint64_t Timed() const { return timed_; }
  double PerItem() const { return timed_ == 0 ? 0 : took_.count() / static_cast<double>(timed_); }
  double ShareSeconds() const { return share_.count(); }

 private:
  // Items timed at most before it is told whether all of them fit.
  static constexpr uint64_t kTimed = 1u << 16;
  void Time(uint64_t n) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    if (n != kTimed && elapsed < window_) return;
    timed_ = n;
    took_ = elapsed;
    const double per = PerItem();
    if (per * static_cast<double>(total_) > share_.count())
      count_ = std::max<uint64_t>(n + 1, static_cast<uint64_t>(share_.count() / per));  // (n runs)
  }

  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  const std::chrono::duration<double> share_;
  const std::chrono::duration<double> window_;
  const uint64_t total_;
  uint64_t count_;
  uint64_t timed_ = 0;
  std::chrono::duration<double> took_{0};
  Random pick_;
};

// A time as a report gives it: "50 ms", "9.7 days".
std::string SecondsText(double seconds);

// `v` within int32_t's range.
int32_t Clamped(int64_t v);

// What the child is asked to do: the checks, and their inputs.
struct ChildPlan {
  std::string path;
  std::string missingIni;  // a settings file that does not exist
  std::string valuesIni;   // one that holds values, for the settings checks
  // The two as a module is handed them (PathForModule, system/path_text.h).
  std::string missingIniForModule;
  std::string valuesIniForModule;
  uint64_t seed = 0;
  uint32_t fuzz = 0;
  std::array<bool, kCheckCount> selected{};
  bool askOnScreen = false;             // ColorSetting may show its question (Windows)
  std::chrono::milliseconds budget{0};  // what the sweep over every colour may take
};

struct SweepTally;  // sweep.cpp's

class Checker {
 public:
  Checker(ChildLink& link, ChildPlan plan, std::string notIsolated);
  ~Checker();

  // Every check asked for and every one they stand on, in the order of
  // kChecks: kChildFinished or kChildStopped.
  int Run();
  void Close() { report_.Close(); }

  // The checks' own parts, which the rows' functions (check_table.h) call.
  // checker.cpp: the calls every group makes.
  bool Wants(std::size_t check) const { return plan_.selected[check]; }
  bool LoadModule();
  void EnsureSwept();
  bool ReloadForSettings();
  void Unload(std::unique_ptr<PluginModule>& module, uint32_t round);
  // Loads the module; a load that fails on a crash in its own start ends
  // the child as that crash.
  static std::unique_ptr<PluginModule> LoadWatched(const std::string& path, std::string& error);
  // The static behind extra, looked at after each call into the module
  // that gave it: a module that writes it in passing and puts 0 back
  // before the end is caught too.
  void WatchExtra(LazyText describe) {
    if (extra_ == nullptr) return;
    ++extraLooks_;
    const uint32_t held = *extra_;
    if (held != 0) NoteExtraWritten(held, describe);
  }
  void NoteExtraWritten(uint32_t held, LazyText describe);
  void BeginCheck(std::size_t check) { link_.Set(kCheck, static_cast<uint32_t>(check)); }
  void EnterPhase(Phase phase, uint32_t subject);
  void ShareValue(const XValue& value);
  static long LengthWithin(const char* text, std::size_t limit);
  // XtoRGB of `value` with its kind, then (when kind-independence is
  // checked) with another kind: the second call must give what the first
  // did. `where` says where the value came from, for a message. Returns the
  // first call's result. (Inline, as it runs for every value: what a fault
  // needs is made in the calls it makes only then.)
  template <typename Where>
  int32_t TryXtoRgb(const XValue& value, RGBColor& out, uint32_t turn, Phase phase,
                    Phase otherPhase, XtoRgbTally& found, const Where& where) {
    out = {kUnwritten, kUnwritten, kUnwritten};
    if (phase != kRoundTrip) ShareValue(value);
    link_.Set(kPhase, phase);
    link_.Set(kKindTried, static_cast<uint32_t>(value.kind));
    const int32_t result = module_->xToRgb(&value, &out);
    WatchExtra([&] { return "XtoRGB of " + ValueText(value); });
    ++found.values;
    if (Wants(kKindCheck)) {
      int32_t kind = kOtherKinds[turn % kOtherKinds.size()];
      if (kind == value.kind) kind = kOtherKinds[(turn + 1) % kOtherKinds.size()];
      XValue other = value;
      other.kind = static_cast<XValueKind>(kind);
      link_.Set(kPhase, otherPhase);
      link_.Set(kKindTried, static_cast<uint32_t>(kind));
      RGBColor again{kUnwritten, kUnwritten, kUnwritten};
      const int32_t result2 = module_->xToRgb(&other, &again);
      WatchExtra([&] { return "XtoRGB of " + ValueText(value) + " with kind " + KindText(kind); });
      ++kindValues_;
      if (result2 != result || again.red != out.red || again.green != out.green ||
          again.blue != out.blue)
        NoteKindMatters(value, {result, out}, kind, {result2, again}, where);
    }
    if (result == KCX_REFUSED) {
      ++found.refused;
      if (out.red != kUnwritten || out.green != kUnwritten || out.blue != kUnwritten)
        NoteRefusalWrites(value, out, where);
    } else if (result == KCX_DONE) {
      if (out.red > 255 || out.green > 255 || out.blue > 255)
        NoteBadChannels(value, out, found, where);
    } else {
      NoteBadResult(value, result, found, where);
    }
    return result;
  }
  void NoteKindMatters(const XValue& value, const ColourResult& first, int32_t kind,
                       const ColourResult& second, LazyText where);
  void NoteRefusalWrites(const XValue& value, const RGBColor& out, LazyText where);
  void NoteBadChannels(const XValue& value, const RGBColor& out, XtoRgbTally& found,
                       LazyText where);
  void NoteBadResult(const XValue& value, int32_t result, XtoRgbTally& found, LazyText where);
  bool ReportFinding(std::string_view status, std::size_t check, const Finding& finding,
                     const char* one, const char* many, const std::string& after = std::string());
  void ReportXtoRgbTally(std::size_t check, const XtoRgbTally& found, const std::string& ok);
  void ReportKindIndependence();
  void ReportRefusalWrites();
  KeptValue RgbToXAsHost(uint32_t packed);
  ColourResult XtoRgbOfKept(const KeptValue& kept, bool share);

  // identity.cpp: PluginInfo, PluginInitialize and the static behind extra.
  bool CheckName(const char* text, Phase phase, const char* what, std::string& shown);
  bool CheckInfo();
  bool InfoFieldsConstant(const PluginInfoRecord& first, const PluginInfoRecord& second);
  bool CheckInfoValues(const PluginInfoRecord& info);
  void CheckInitialize();
  void CheckExtraAfter();

  // sweep.cpp: RGBtoX over every colour, and each value back.
  void Sweep();
  void ReportSweep();
  void ReportTakenBack();
  void ReportRoundTrip();
  void SweepColour(uint32_t packed, SweepTally& tally);
  void NoteRgbToXResult(uint32_t packed, int32_t result, SweepTally& tally);
  void NoteBadKind(uint32_t packed, int32_t kind, SweepTally& tally);
  void NoteKindChange(uint32_t packed, int32_t kind, SweepTally& tally);
  void NoteTouchedFields(uint32_t packed, const XValue& shown, SweepTally& tally);
  bool KeepText(uint32_t packed, const XValue& shown, SweepTally& tally, XValue& value);
  void SweepRoundTrip(uint32_t packed, const XValue& value, SweepTally& tally);
  void EndSweep(SweepTally& tally);
  void NoteEdges(const XValue& value);
  // Whether `value`'s numbers lie within the edges noted so far (inline: the
  // sweep asks it of every colour, NoteEdges only when one does not).
  bool WithinEdges(const XValue& value) const {
    if (!haveEdges_) return false;
    const int32_t components[3] = {value.component1, value.component2, value.component3};
    const int count = value.kind == ThreeNumbers ? 3 : 1;
    for (int i = 0; i < count; ++i) {
      if (components[i] < low_[i] || components[i] > high_[i]) return false;
    }
    return true;
  }

  // probes_edges.cpp: XtoRGB of the probes and of values at the edges.
  bool SkipWithoutValues(std::size_t check);
  void Probes();
  std::vector<int32_t> EdgeValues(int i) const;
  void Edges();
  void TryEdge(const XValue& value, uint32_t& index, XtoRgbTally& found);
  void EdgeTexts(std::vector<std::string>& texts) const;
  void TryEdgeText(const std::string& text, uint32_t& index, XtoRgbTally& found);
  void NoteTakenText(const std::string& text, const RGBColor& colour);
  void ReportLooserTexts();
  void EdgeNumbers(std::vector<XValue>& values) const;

  // fuzz.cpp: XtoRGB of seeded random values.
  int32_t RandomComponent(Random& random, int i);
  std::string RandomText(Random& random);
  void Fuzz();

  // determinism.cpp: the same colours and values again.
  ColourResult XtoRgbAgain(const KeptValue& kept, uint32_t packed);
  void SameTwice();
  void SameRgbToXTwice(std::vector<KeptValue>& neighbours);
  void SameXtoRgbTwice(const std::vector<KeptValue>& neighbours);
  void SameAfterOthers(bool othersCalled);
  void SameAsFirst(std::size_t i);

  // reload.cpp: loaded again and again, and given a settings file.
  void Reload();
  bool ReloadRound(int round);
  void ReportReload(long settledDescriptors, uint64_t settledMemory);
  void CheckSettings();
  bool ColorSettingSkipped();
  void CheckColorSetting();

  // Check `check`'s part of --budget: its share against those of the
  // other checks that run.
  std::chrono::duration<double> ShareOf(std::size_t check) const;
  // The warn line of a check that sampled its `items` ("value", "values").
  void ReportSampled(std::size_t check, const Sampler& sampler, const char* what, const char* one,
                     const char* many);

  LineSender& report() { return report_; }
  const ChildPlan& plan() const { return plan_; }
  bool OthersCalled() const { return sweep_ != nullptr; }

 private:
  // Whether any check asked for has `needs` among its needs.
  bool AnyWanted(unsigned needs) const;
  // Whether row `i` is to run: asked for, or one asked for stands on it.
  bool Runs(std::size_t i) const;

  ChildLink& link_;
  LineSender report_;
  ChildPlan plan_;
  std::string notIsolated_;  // why the module is not alone in a namespace; "" if it is
  bool noTerminal_ = false;
  std::unique_ptr<PluginModule> module_;
  int32_t kind_ = 0;
  const volatile uint32_t* extra_ = nullptr;
  Finding kindMatters_, refusalWrites_, changes_, extraWrites_;
  uint64_t extraLooks_ = 0;
  bool textOutside_ = false;  // RGBtoX's text lies outside the module's image
  uint64_t kindValues_ = 0;
  // The edges of the numbers RGBtoX gives, and values at them; the texts.
  bool haveEdges_ = false;
  std::array<int32_t, 3> low_{}, high_{};
  std::array<XValue, 3> lowAt_{}, highAt_{};
  std::vector<std::string> sampleTexts_;
  // Texts XtoRGB takes that RGBtoX does not write for the colour they give.
  uint64_t looserTexts_ = 0;
  std::array<std::string, 3> looserExamples_;
  // The determinism check's colours, and what they gave first.
  std::vector<uint32_t> sameColours_;
  std::unique_ptr<Sampler> sameSample_;  // how they were chosen
  std::vector<KeptValue> firstValues_;
  std::vector<ColourResult> firstColours_;
  std::unique_ptr<SweepTally> sweep_;  // the sweep's, once it has run
  bool freshModule_ = false;           // loaded afresh for the checks that need it
  int reloadRounds_ = 0;               // the reload check's rounds, as many as fit
};

// The text of what a call gave, for a message.
std::string ShownResult(int32_t result, const RGBColor& out);
std::string KeptText(const KeptValue& kept);
bool HasValue(const KeptValue& kept);
XValue AsXValue(const KeptValue& kept);
// The colours of the determinism check: 16 levels of each channel, 0 to 255
// in steps of 17.
std::vector<uint32_t> SameColours();

}  // namespace kcx::host::check

#endif  // KCX_HOST_CHECK_CHECKER_H
