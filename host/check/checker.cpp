// The calls every group of the child's checks makes: the lines sent to the
// parent, the shared words that say what the module is doing, XtoRGB with
// the kind-independence and refusal checks that ride along every call, and
// RGBtoX and XtoRGB of a value as a host keeps it.
#include "check/checker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "check/process_facts.h"
#include "modules/worker_system.h"
#include "system/path_text.h"

namespace kcx::host::check {
namespace {

std::string AndMoreText(const Finding& finding, const char* one, const char* many) {
  if (finding.count < 2) return std::string();
  const uint64_t more = finding.count - 1;
  return " (and " + std::to_string(more) + " more " + (more == 1 ? one : many) + ")";
}

// Each channel with its value, or "unwritten".
std::string ChannelsText(const RGBColor& out) {
  std::string text;
  const char* names[] = {"red", "green", "blue"};
  const uint32_t values[] = {out.red, out.green, out.blue};
  for (int i = 0; i < 3; ++i) {
    if (!text.empty()) text += ", ";
    text += names[i];
    text += values[i] == kUnwritten ? std::string(" unwritten") : " " + std::to_string(values[i]);
  }
  return text;
}

// The channels written, with their values.
std::string WrittenChannels(const RGBColor& out) {
  std::string text;
  const char* names[] = {"red", "green", "blue"};
  const uint32_t values[] = {out.red, out.green, out.blue};
  for (int i = 0; i < 3; ++i) {
    if (values[i] == kUnwritten) continue;
    if (!text.empty()) text += ", ";
    text += std::string(names[i]) + " " + std::to_string(values[i]);
  }
  return text;
}

}  // namespace

namespace {

// The lines again, into a file the parent reads as they come, so that each
// verdict is shown as it is reached (the pipe is read at the end).
std::FILE* liveLines = nullptr;

// Only what the pipe took: a module that cut the pipe cuts these short too,
// so that what was shown as it came is what the report holds.
void SendLine(ChildLink& link, const std::string& line) {
  if (!link.Send(line)) {
    if (liveLines != nullptr) std::fclose(liveLines);
    liveLines = nullptr;
  }
  if (liveLines != nullptr) {
    std::fputs(line.c_str(), liveLines);
    std::fflush(liveLines);
  }
}

}  // namespace

bool LinesAlsoInto(const std::string& path) {
  liveLines = OpenFile(path, "wb");
  return liveLines != nullptr;
}

void LineSender::Line(std::string_view status, std::size_t check, const std::string& text) {
  ++sent_;
  // Each line starts with a mark, so that what a module writes into the
  // pipe itself is told from the check's lines.
  std::string line(1, kLineMark);
  line += status;
  line += '\t';
  line += kChecks[check].id;
  line += '\t';
  // One line whatever the text holds (a file name may hold a newline).
  for (char c : text) {
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if (c == kLineMark) {
      line += "\\x1E";
    } else {
      line += c;
    }
  }
  line += '\n';
  SendLine(link_, line);
}

void LineSender::Close() {
  SendLine(link_,
           std::string(1, kLineMark) + kClosingStatus + "\t\t" + std::to_string(sent_) + "\n");
}

int32_t Clamped(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

std::string ShownResult(int32_t result, const RGBColor& out) {
  return std::to_string(result) + (result == KCX_DONE ? " and " + RgbText(out) : std::string());
}

bool HasValue(const KeptValue& kept) {
  return kept.kind == ThreeNumbers || kept.kind == SingleNumber || kept.kind == Text;
}

XValue AsXValue(const KeptValue& kept) {
  XValue value{};
  value.kind = static_cast<XValueKind>(kept.kind);
  value.component1 = kept.c1;
  value.component2 = kept.c2;
  value.component3 = kept.c3;
  value.text = kept.kind == Text ? kept.text.c_str() : nullptr;
  return value;
}

std::string KeptText(const KeptValue& kept) {
  if (kept.result != KCX_DONE) return std::to_string(kept.result);
  return HasValue(kept) ? ValueText(AsXValue(kept)) : "kind " + std::to_string(kept.kind);
}

bool Checker::AnyWanted(unsigned needs) const {
  for (std::size_t i = 0; i < kCheckCount; ++i) {
    if (Wants(i) && (kChecks[i].needs & needs) != 0) return true;
  }
  return false;
}

bool Checker::Runs(std::size_t i) const {
  const unsigned needs = kChecks[i].needs;
  return Wants(i) || (needs & kSetsUp) != 0 ||
         ((needs & kTriesValues) != 0 && AnyWanted(kEveryValue));
}

int Checker::Run() {
  noTerminal_ = LeaveTerminal();
  if (!notIsolated_.empty()) {
    report_.Line("info", kLoad,
                 "the module runs with " + notIsolated_ +
                     ": it can see, signal or stop the check's own process");
  }
  bool started = false;
  for (std::size_t i = kFirstChildCheck; i < kCheckCount; ++i) {
    const CheckRow& row = kChecks[i];
    if (row.run == nullptr || !Runs(i)) continue;
    // Once the module is set up, the checks that see it first.
    if (!started && (row.needs & kSetsUp) == 0) {
      started = true;
      for (std::size_t k = 0; k < kCheckCount; ++k) {
        if (kChecks[k].start == nullptr || !Wants(k)) continue;
        BeginCheck(k);
        if (!kChecks[k].start(*this, k)) return kChildStopped;
      }
    }
    if ((row.needs & kNeedsSweep) != 0) EnsureSwept();
    if ((row.needs & kFreshModule) != 0 && !freshModule_ && !ReloadForSettings())
      return kChildStopped;
    BeginCheck(i);
    if (!row.run(*this, i)) return kChildStopped;
  }
  Unload(module_, 0);
  EnterPhase(kDone, 0);
  return kChildFinished;
}

std::chrono::duration<double> Checker::ShareOf(std::size_t check) const {
  // The sweep runs for every check that starts from its values.
  bool swept = false;
  for (std::size_t i = 0; i < kCheckCount; ++i)
    swept = swept || (Runs(i) && (kChecks[i].needs & kNeedsSweep) != 0);
  unsigned shares = 0;
  for (std::size_t i = 0; i < kCheckCount; ++i) {
    if (Runs(i) || (i == kSweepCheck && swept)) shares += kChecks[i].share;
  }
  const std::chrono::duration<double> budget = plan_.budget;
  return shares == 0 ? budget : budget * kChecks[check].share / shares;
}

void Checker::ReportSampled(std::size_t check, const Sampler& sampler, const char* what,
                            const char* one, const char* many) {
  if (!sampler.Sampled() || !Wants(check)) return;
  report_.Line(
      "warn", check,
      std::string(what) + " took " + SecondsText(sampler.PerItem()) + " " + "a " + one +
          " over the first " + CountText(sampler.Timed(), one, many) + ": all " +
          CountText(sampler.Total(), one, many) + " would take " +
          SecondsText(sampler.PerItem() * static_cast<double>(sampler.Total())) +
          ", more than this check's " + SecondsText(sampler.ShareSeconds()) + " of the budget of " +
          SecondsText(std::chrono::duration<double>(plan_.budget).count()) +
          (sampler.Count() > sampler.Timed()
               ? "; tried those and " + std::to_string(sampler.Count() - sampler.Timed()) +
                     " random " + many + " of seed " + std::to_string(plan_.seed) + " instead"
               : std::string("; tried only those")));
}

bool RunLoad(Checker& checker, std::size_t) {
  return checker.LoadModule();
}

bool Checker::LoadModule() {
  EnterPhase(kLoading, 0);
  std::string error;
  module_ = LoadWatched(plan_.path, error);
  if (module_ == nullptr) {
    report_.Line("FAIL", kLoad, "cannot be loaded: " + error);
    return false;
  }
  report_.Line("ok", kLoad,
               std::string("loads in a child process of the check") +
                   (notIsolated_.empty() ? ", alone in a PID namespace of its own" : ""));
  return true;
}

// The settings checks start from a module loaded afresh.
bool Checker::ReloadForSettings() {
  BeginCheck(kSettingsCheck);
  freshModule_ = true;
  Unload(module_, 0);
  EnterPhase(kLoading, 0);
  std::string error;
  module_ = LoadWatched(plan_.path, error);
  if (module_ != nullptr) return true;
  report_.Line("FAIL", kSettingsCheck, "cannot be loaded again: " + error);
  return false;
}

std::unique_ptr<PluginModule> Checker::LoadWatched(const std::string& path, std::string& error) {
  BeginLoaderCall();
  std::unique_ptr<PluginModule> module = PluginModule::Load(path, error);
  EndLoaderCall(module == nullptr);
  return module;
}

// Unloads `module`, said in the shared words: its unload code runs now.
void Checker::Unload(std::unique_ptr<PluginModule>& module, uint32_t round) {
  if (module == nullptr) return;
  EnterPhase(kUnloading, round);
  BeginLoaderCall();
  module.reset();
  EndLoaderCall(true);
}

void Checker::NoteExtraWritten(uint32_t held, LazyText describe) {
  extraWrites_.Count(
      [&] {
        return "the static behind extra holds " + std::to_string(held) + " after " + describe() +
               ", not 0";
      },
      [] { return std::string(); });
}

void Checker::EnterPhase(Phase phase, uint32_t subject) {
  link_.Set(kPhase, phase);
  link_.Set(kSubject, subject);
  link_.Beat();
}

// Keeps `value` in the shared words, so that the parent can say what
// XtoRGB was given should it crash or hang.
void Checker::ShareValue(const XValue& value) {
  link_.Set(kComponent1, static_cast<uint32_t>(value.component1));
  link_.Set(kComponent2, static_cast<uint32_t>(value.component2));
  link_.Set(kComponent3, static_cast<uint32_t>(value.component3));
  if (value.kind != Text || value.text == nullptr) return;
  const std::size_t length = std::strlen(value.text);
  link_.Set(kTextLength, static_cast<uint32_t>(length));
  for (std::size_t w = 0; w < kTextWords && 4 * w < length; ++w) {
    uint32_t word = 0;
    for (std::size_t b = 0; b < 4 && 4 * w + b < length; ++b)
      word |= static_cast<uint32_t>(static_cast<unsigned char>(value.text[4 * w + b])) << (8 * b);
    link_.Set(kTextStart + w, word);
  }
}

// The length of the NUL-terminated text at `text`, up to `limit`; -1 if
// no NUL comes within it.
long Checker::LengthWithin(const char* text, std::size_t limit) {
  for (std::size_t i = 0; i <= limit; ++i) {
    if (text[i] == '\0') return static_cast<long>(i);
  }
  return -1;
}

// The first value whose result hangs on its kind.
void Checker::NoteKindMatters(const XValue& value, const ColourResult& first, int32_t kind,
                              const ColourResult& second, LazyText where) {
  kindMatters_.Count(
      [&] {
        return "XtoRGB of " + ValueText(value) + " (" + where() + ") gives " +
               ShownResult(first.result, first.colour) + " with kind " + KindText(value.kind) +
               ", but " + ShownResult(second.result, second.colour) + " with kind " +
               KindText(kind);
      },
      [&] { return ValueText(value); });
}

void Checker::NoteRefusalWrites(const XValue& value, const RGBColor& out, LazyText where) {
  refusalWrites_.Count(
      [&] {
        return "refusing " + ValueText(value) + " (" + where() + "), XtoRGB writes " +
               WrittenChannels(out);
      },
      [&] { return ValueText(value); });
}

void Checker::NoteBadChannels(const XValue& value, const RGBColor& out, XtoRgbTally& found,
                              LazyText where) {
  found.badChannels.Count(
      [&] {
        return "XtoRGB of " + ValueText(value) + " (" + where() + ") returns 1 with " +
               ChannelsText(out);
      },
      [&] { return ValueText(value); });
}

void Checker::NoteBadResult(const XValue& value, int32_t result, XtoRgbTally& found,
                            LazyText where) {
  found.badResults.Count(
      [&] {
        return "XtoRGB of " + ValueText(value) + " (" + where() + ") returns " +
               std::to_string(result);
      },
      [&] { return ValueText(value); });
}

// A finding as a FAIL (or other) line with its input; true if there was one.
bool Checker::ReportFinding(std::string_view status, std::size_t check, const Finding& finding,
                            const char* one, const char* many, const std::string& after) {
  if (finding.count == 0) return false;
  report_.Line(status, check, finding.first + AndMoreText(finding, one, many) + after);
  if (!finding.input.empty()) report_.Line("input", check, finding.input);
  return true;
}

// The FAIL lines of what XtoRGB did for one check's values, else its ok line.
void Checker::ReportXtoRgbTally(std::size_t check, const XtoRgbTally& found,
                                const std::string& ok) {
  const bool bad = ReportFinding("FAIL", check, found.badResults, "value", "values");
  if (!ReportFinding("FAIL", check, found.badChannels, "value", "values") && !bad) {
    report_.Line("ok", check, ok);
  }
}

void Checker::ReportKindIndependence() {
  if (!ReportFinding("FAIL", kKindCheck, kindMatters_, "value", "values")) {
    report_.Line("ok", kKindCheck,
                 "XtoRGB gives the same result whatever kind holds, for " +
                     CountText(kindValues_, "value", "values") + " tried with another kind");
  }
}

void Checker::ReportRefusalWrites() {
  if (!ReportFinding("warn", kRefusals, refusalWrites_, "refusal", "refusals",
                     ": a host must not rely on the colour after a refusal")) {
    report_.Line("ok", kRefusals, "XtoRGB writes no channel when it refuses");
  }
}

bool RunKindIndependence(Checker& checker, std::size_t) {
  checker.ReportKindIndependence();
  return true;
}

bool RunRefusalWrites(Checker& checker, std::size_t) {
  checker.ReportRefusalWrites();
  return true;
}

// RGBtoX of `packed` as a host keeps it.
KeptValue Checker::RgbToXAsHost(uint32_t packed) {
  const RGBColor colour = FromRRGGBB(packed);
  XValue shown{};
  shown.kind = static_cast<XValueKind>(kNoKind);
  shown.text = nullptr;
  KeptValue kept;
  kept.result = module_->rgbToX(&colour, &shown);
  WatchExtra([&] { return "RGBtoX of " + RgbText(packed); });
  kept.kind = shown.kind;
  if (kept.kind == Text) {
    const long length = shown.text == nullptr ? -1 : LengthWithin(shown.text, kLongestText);
    if (length >= 0) kept.text.assign(shown.text, static_cast<std::size_t>(length));
  } else if (kept.kind == ThreeNumbers || kept.kind == SingleNumber) {
    kept.c1 = shown.component1;
    if (kept.kind == ThreeNumbers) {
      kept.c2 = shown.component2;
      kept.c3 = shown.component3;
    }
  }
  return kept;
}

// XtoRGB of a kept value; with `share`, the value is kept in the shared words.
ColourResult Checker::XtoRgbOfKept(const KeptValue& kept, bool share) {
  const XValue value = AsXValue(kept);
  if (share) ShareValue(value);
  ColourResult back;
  back.colour = {kUnwritten, kUnwritten, kUnwritten};
  back.result = module_->xToRgb(&value, &back.colour);
  WatchExtra([&] { return "XtoRGB of " + ValueText(value); });
  return back;
}

std::vector<uint32_t> SameColours() {
  std::vector<uint32_t> colours;
  for (uint32_t i = 0; i < 16 * 16 * 16; ++i)
    colours.push_back(17 * ((i >> 8) & 15) << 16 | 17 * ((i >> 4) & 15) << 8 | 17 * (i & 15));
  return colours;
}

}  // namespace kcx::host::check
