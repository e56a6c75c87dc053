// The child side of `kcxhost check`: loads the module in a process of its own
// and drives it as a host does, over every colour, the probe values, values at
// the edges of what the module yields and seeded random ones, then reloads it
// and hands it a settings file, sending one line per finding to the parent,
// which writes the report.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "check/check.h"
#include "check/namespace.h"
#include "check/process_facts.h"
#include "check/shared.h"
#include "commands/exit_status.h"
#include "modules/plugin_loader.h"
#include "plugin_interface.h"

namespace kcx::host {
namespace {

namespace fs = std::filesystem;
using namespace check;

// Longer names or texts than these are not what any host can show.
constexpr std::size_t kLongestName = 255;
constexpr std::size_t kLongestText = 1023;

// Values the host leaves in fields a call must not touch: any module that
// writes one of these by chance would have to hit a 1 in 2^32.
constexpr int32_t kUntouched1 = 0x5A17C0DE;
constexpr int32_t kUntouched2 = 0x3C0FFEE5;
constexpr int32_t kUntouched3 = 0x2BADF00D;
constexpr char kUntouchedText[] = "left by the host";
constexpr uint32_t kUnwritten = 0xA5A5A5A5u;  // in an RGBColor: far above 255
constexpr int32_t kNoKind = 0x7EADBEEF;       // in XValue::kind before RGBtoX

// The kinds XtoRGB is also given, in turn, to show that it does not read
// kind: none, each real one, one that is not a kind, and all bits set.
constexpr std::array<int32_t, 6> kOtherKinds = {0, SingleNumber, ThreeNumbers, Text, 3, -1};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// How often the module is loaded and unloaded, how many rounds it has to
// settle (the loader's own tables), and how much its private memory (heap
// and other anonymous pages) may grow after.
constexpr int kReloadRounds = 200;
constexpr int kSettledRounds = 5;
constexpr uint64_t kMostReloadGrowth = 1u << 20;

// The sweep's colours timed at most before it is told whether all of them
// fit in the budget.
constexpr uint64_t kTimedColours = 1u << 16;

// A time as a report gives it: "50 ms", "9.7 days".
std::string SecondsText(double seconds) {
  char text[48];
  if (seconds < 1e-3) {
    std::snprintf(text, sizeof text, "%.0f ns", seconds * 1e9);
  } else if (seconds < 1) {
    std::snprintf(text, sizeof text, "%.0f ms", seconds * 1e3);
  } else if (seconds < 120) {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  } else if (seconds < 7200) {
    std::snprintf(text, sizeof text, "%.0f minutes", seconds / 60);
  } else if (seconds < 172800) {
    std::snprintf(text, sizeof text, "%.1f hours", seconds / 3600);
  } else {
    std::snprintf(text, sizeof text, "%.1f days", seconds / 86400);
  }
  return text;
}

// The colours the determinism check converts twice, and again at the end.
constexpr uint32_t kSameColours = 16 * 16 * 16;
// How it tells what a second call gave.
const std::string kAtOnce = " when called again at once";
const std::string kAfterNeighbour = " right after converting";
// The calls it makes in between when the sweep has not made them.
constexpr uint32_t kOtherCalls = 1u << 20;

// The child loads the module and drives it, sending one line per finding:
// "ok", "FAIL", "warn", "info", "skip" or "more" (a line that goes with the
// one before), or "input" (a value that shows a fault), a tab, the check's
// id, a tab, and the text. The last line is "end", an empty id and the
// number of lines sent before it, so that the parent can tell a report that
// was cut short (a module that closed or replaced the pipe) from a whole one.

class Reporter {
 public:
  explicit Reporter(ChildLink& link) : link_(link) {}
  void Line(std::string_view status, std::size_t check, const std::string& text) {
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
    link_.Send(line);
  }
  void Close() {
    link_.Send(std::string(1, kLineMark) + kClosingStatus + "\t\t" + std::to_string(sent_) + "\n");
  }

 private:
  ChildLink& link_;
  uint64_t sent_ = 0;
};

// How often something went wrong in a sweep, the first time it did, and the
// input it did it for.
struct Finding {
  uint64_t count = 0;
  std::string first;
  std::string input;
  template <typename Describe, typename Input>
  void AddLazy(Describe describe, Input in) {
    if (count++ == 0) {
      first = describe();
      input = in();
    }
  }
};

// What the XtoRGB calls of one check found.
struct Properties {
  Finding badResults, badChannels;
  uint64_t values = 0;
  uint64_t refused = 0;
};

// A result of RGBtoX as the host keeps it: a text by its content.
struct Yield {
  int32_t result = 0;
  int32_t kind = 0;
  int32_t c1 = 0, c2 = 0, c3 = 0;
  std::string text;
  bool operator==(const Yield&) const = default;
};

// A result of XtoRGB.
struct Back {
  int32_t result = 0;
  RGBColor colour{0, 0, 0};
  bool operator==(const Back& o) const {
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

int32_t Clamped(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

std::string ReadWhole(const std::string& path, bool& exists) {
  std::ifstream in(path, std::ios::binary);
  exists = static_cast<bool>(in);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A round trip's worst results, kept in order of distance.
struct Example {
  uint32_t colour = 0;
  int distance = 0;
  std::string value;
  RGBColor back{0, 0, 0};
};

// What the child is asked to do: the checks, and their inputs.
struct ChildPlan {
  std::string path;
  std::string missingIni;  // a settings file that does not exist
  std::string valuesIni;   // one that holds values, for the settings checks
  uint64_t seed = 0;
  uint32_t fuzz = 0;
  std::array<bool, kChecks.size()> selected{};
  bool askOnScreen = false;             // ColorSetting may show its question (Windows)
  std::chrono::milliseconds budget{0};  // what the sweep over every colour may take
};

constexpr std::size_t kLoad = CheckIndex("load"), kIdentity = CheckIndex("identity"),
                      kTakenBack = CheckIndex("round-trip-refusals"),
                      kInitialize = CheckIndex("initialize"),
                      kSweepCheck = CheckIndex("rgbtox-sweep"),
                      kRoundTripCheck = CheckIndex("round-trip"),
                      kProbes = CheckIndex("xtorgb-probes"), kEdges = CheckIndex("xtorgb-edges"),
                      kFuzzCheck = CheckIndex("xtorgb-fuzz"),
                      kKindCheck = CheckIndex("kind-independence"),
                      kRefusals = CheckIndex("refusal-writes"),
                      kDeterminismCheck = CheckIndex("determinism"),
                      kExtraCheck = CheckIndex("extra-static"), kReloadCheck = CheckIndex("reload"),
                      kSettingsCheck = CheckIndex("settings"),
                      kColorSettingCheck = CheckIndex("color-setting");

class Checker {
 public:
  Checker(ChildLink& link, ChildPlan plan, std::string notIsolated)
      : link_(link), report_(link), plan_(std::move(plan)), notIsolated_(std::move(notIsolated)) {}

  int Run() {
    noTerminal_ = LeaveTerminal();
    Begin(kLoad);
    if (!notIsolated_.empty()) {
      report_.Line("info", kLoad,
                   "the module runs with " + notIsolated_ +
                       ": it can see, signal or stop the check's own process");
    }
    Enter(kLoading, 0);
    std::string error;
    module_ = PluginModule::Load(plan_.path, error);
    if (module_ == nullptr) {
      report_.Line("FAIL", kLoad, "cannot be loaded: " + error);
      return kChildStopped;
    }
    report_.Line("ok", kLoad,
                 std::string("loads in a child process of the check") +
                     (notIsolated_.empty() ? ", alone in a PID namespace of its own" : ""));
    Begin(kIdentity);
    if (!CheckInfo()) return kChildStopped;
    if (Wants(kInitialize)) CheckInitialize();
    const bool drives = Wants(kSweepCheck) || Wants(kRoundTripCheck) || Wants(kTakenBack) ||
                        Wants(kProbes) || Wants(kEdges) || Wants(kFuzzCheck) || Wants(kKindCheck) ||
                        Wants(kRefusals) || Wants(kExtraCheck);
    if (Wants(kDeterminismCheck)) SameTwice();
    if (drives) {
      Sweep();
      // The checks over every value tried need them all.
      const bool everyValue = Wants(kKindCheck) || Wants(kRefusals);
      if (Wants(kProbes) || everyValue) Probes();
      if (Wants(kEdges) || everyValue) Edges();
      if (Wants(kFuzzCheck) || everyValue) Fuzz();
      ReportKindAndRefusals();
    }
    if (Wants(kDeterminismCheck)) SameAfterOthers(drives);
    if (Wants(kExtraCheck)) CheckExtraAfter();
    if (Wants(kReloadCheck)) Reload();
    if (Wants(kSettingsCheck) || Wants(kColorSettingCheck)) {
      Begin(kSettingsCheck);
      Unload(module_, 0);
      Enter(kLoading, 0);
      module_ = PluginModule::Load(plan_.path, error);
      if (module_ == nullptr) {
        report_.Line("FAIL", kSettingsCheck, "cannot be loaded again: " + error);
        return kChildStopped;
      }
      if (Wants(kSettingsCheck)) CheckSettings();
      if (Wants(kColorSettingCheck)) CheckColorSetting();
    }
    Unload(module_, 0);
    Enter(kDone, 0);
    return kChildFinished;
  }

  void Close() { report_.Close(); }

 private:
  bool Wants(std::size_t check) const { return plan_.selected[check]; }

  // Unloads `module`, said in the shared words: its unload code runs now.
  void Unload(std::unique_ptr<PluginModule>& module, uint32_t round) {
    if (module == nullptr) return;
    Enter(kUnloading, round);
    module.reset();
  }

  // The static behind extra, looked at after each call into the module
  // that gave it: a module that writes it in passing and puts 0 back
  // before the end is caught too.
  template <typename Describe>
  void WatchExtra(Describe describe) {
    if (extra_ == nullptr) return;
    ++extraLooks_;
    const uint32_t held = *extra_;
    if (held == 0) return;
    extraWrites_.AddLazy(
        [&] {
          return "the static behind extra holds " + std::to_string(held) + " after " + describe() +
                 ", not 0";
        },
        [] { return std::string(); });
  }

  void Begin(std::size_t check) { link_.Set(kCheck, static_cast<uint32_t>(check)); }

  void Enter(Phase phase, uint32_t subject) {
    link_.Set(kPhase, phase);
    link_.Set(kSubject, subject);
    link_.Beat();
  }

  // Keeps `value` in the shared words, so that the parent can say what
  // XtoRGB was given should it crash or hang.
  void Show(const XValue& value) {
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
  static long LengthWithin(const char* text, std::size_t limit) {
    for (std::size_t i = 0; i <= limit; ++i) {
      if (text[i] == '\0') return static_cast<long>(i);
    }
    return -1;
  }

  bool CheckName(const char* text, Phase phase, const char* what, std::string& shown) {
    if (text == nullptr) {
      report_.Line("FAIL", kIdentity,
                   std::string("PluginInfo gives no ") + what + " (a null pointer)");
      return false;
    }
    Enter(phase, 0);
    const long length = LengthWithin(text, kLongestName);
    if (length < 0) {
      report_.Line("FAIL", kIdentity,
                   std::string("PluginInfo's ") + what + " has no NUL within " +
                       std::to_string(kLongestName + 1) + " bytes");
      return false;
    }
    if (length == 0) {
      report_.Line("FAIL", kIdentity, std::string("PluginInfo's ") + what + " is empty");
      return false;
    }
    shown = JsonString(Cp932ToUtf8(text));
    return true;
  }

  bool CheckInfo() {
    PluginInfoRecord first;
    PluginInfoRecord second;
    std::memset(&first, 0xAA, sizeof first);
    std::memset(&second, 0x55, sizeof second);
    Enter(kPluginInfo, 0);
    const int32_t result1 = module_->pluginInfo(&first);
    const int32_t result2 = module_->pluginInfo(&second);
    bool ok = true;
    auto fail = [&](const std::string& text) {
      report_.Line("FAIL", kIdentity, "PluginInfo: " + text);
      ok = false;
    };
    if (result1 != KCX_DONE || result2 != KCX_DONE) {
      fail("returns " + std::to_string(result1 != KCX_DONE ? result1 : result2) + ", not 1");
    }
    // Filled with two patterns before the calls, a field written with a
    // constant reads the same after both.
    if (first.reserved != second.reserved) fail("leaves reserved unwritten, or not constant");
    if (first.versions != second.versions) fail("leaves versions unwritten, or not constant");
    if (first.name != second.name) fail("leaves name unwritten, or not constant");
    if (first.author != second.author) fail("leaves author unwritten, or not constant");
    if (first.extra != second.extra) fail("leaves extra unwritten, or not constant");
    if (!ok) return false;
    if (first.reserved != 0) fail("reserved is " + std::to_string(first.reserved) + ", not 0");
    std::string name;
    std::string author;
    const bool named = CheckName(first.name, kReadingName, "name", name);
    const bool authored = CheckName(first.author, kReadingAuthor, "author", author);
    ok = ok && named && authored;
    if (named) {
      const std::string stem = fs::path(plan_.path).stem().string();
      if (!EqualsIgnoreCase(first.name, stem)) {
        fail("the model is named " + name + ", but the file " +
             fs::path(plan_.path).filename().string());
      }
    }
    std::string extra = "extra null";
    extra_ = static_cast<const volatile uint32_t*>(first.extra);
    if (extra_ != nullptr) {
      Enter(kReadingExtra, 0);
      const uint32_t held = *extra_;
      extra = "extra holds " + std::to_string(held);
      if (held != 0) fail("the static behind extra holds " + std::to_string(held) + ", not 0");
    }
    if (ok) {
      report_.Line("ok", kIdentity,
                   "PluginInfo: " + name + " by " + author + ", versions " +
                       std::to_string(first.versions & 0xFFFFu) + " (low half) and " +
                       std::to_string(first.versions >> 16) + " (high half), " + extra);
    }
    return named;
  }

  void CheckInitialize() {
    Begin(kInitialize);
    if (module_->pluginInitialize == nullptr) {
      report_.Line("ok", kInitialize, "PluginInitialize: none exported (it is optional)");
      return;
    }
    PluginHostInfo host{};
    host.iniPath = plan_.missingIni.c_str();
    Enter(kPluginInitialize, 0);
    const int32_t result = module_->pluginInitialize(&host);
    if (result != KCX_DONE) {
      report_.Line("FAIL", kInitialize,
                   "PluginInitialize returns " + std::to_string(result) + ", not 1");
    } else {
      report_.Line("ok", kInitialize,
                   "PluginInitialize returns 1 (given a settings file that does not exist)");
    }
  }

  // XtoRGB of `value` with its kind, then (when kind-independence is
  // checked) with another kind: the second call must give what the first
  // did. `where` says where the value came from, for a message. Returns the
  // first call's result.
  template <typename Where>
  int32_t Convert(const XValue& value, RGBColor& out, uint32_t turn, Phase phase, Phase otherPhase,
                  Properties& found, const Where& where) {
    out = {kUnwritten, kUnwritten, kUnwritten};
    if (phase != kRoundTrip) Show(value);
    link_.Set(kPhase, phase);
    link_.Set(kKindTried, static_cast<uint32_t>(value.kind));
    const int32_t result = module_->xToRgb(&value, &out);
    WatchExtra([&] { return "XtoRGB of " + ValueText(value); });
    ++found.values;
    if (Wants(kKindCheck)) {
      XValue other = value;
      int32_t kind = kOtherKinds[turn % kOtherKinds.size()];
      if (kind == value.kind) kind = kOtherKinds[(turn + 1) % kOtherKinds.size()];
      other.kind = static_cast<XValueKind>(kind);
      link_.Set(kPhase, otherPhase);
      link_.Set(kKindTried, static_cast<uint32_t>(kind));
      RGBColor again{kUnwritten, kUnwritten, kUnwritten};
      const int32_t result2 = module_->xToRgb(&other, &again);
      WatchExtra([&] { return "XtoRGB of " + ValueText(value) + " with kind " + KindText(kind); });
      ++kindValues_;
      if (result2 != result || again.red != out.red || again.green != out.green ||
          again.blue != out.blue) {
        kindMatters_.AddLazy(
            [&] {
              return "XtoRGB of " + ValueText(value) + " (" + where() + ") gives " +
                     ShownResult(result, out) + " with kind " + KindText(value.kind) + ", but " +
                     ShownResult(result2, again) + " with kind " + KindText(kind);
            },
            [&] { return ValueText(value); });
      }
    }
    if (result == KCX_REFUSED) {
      ++found.refused;
      if (out.red != kUnwritten || out.green != kUnwritten || out.blue != kUnwritten) {
        refusalWrites_.AddLazy(
            [&] {
              return "refusing " + ValueText(value) + " (" + where() + "), XtoRGB writes " +
                     WrittenChannels(out);
            },
            [&] { return ValueText(value); });
      }
    } else if (result == KCX_DONE) {
      if (out.red > 255 || out.green > 255 || out.blue > 255) {
        found.badChannels.AddLazy(
            [&] {
              return "XtoRGB of " + ValueText(value) + " (" + where() + ") returns 1 with " +
                     ChannelsText(out);
            },
            [&] { return ValueText(value); });
      }
    } else {
      found.badResults.AddLazy(
          [&] {
            return "XtoRGB of " + ValueText(value) + " (" + where() + ") returns " +
                   std::to_string(result);
          },
          [&] { return ValueText(value); });
    }
    return result;
  }

  static std::string ShownResult(int32_t result, const RGBColor& out) {
    return std::to_string(result) + (result == KCX_DONE ? " and " + RgbText(out) : std::string());
  }

  static std::string More(const Finding& finding, const char* one, const char* many) {
    if (finding.count < 2) return std::string();
    const uint64_t more = finding.count - 1;
    return " (and " + std::to_string(more) + " more " + (more == 1 ? one : many) + ")";
  }

  static std::string ChannelsText(const RGBColor& out) {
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

  static std::string WrittenChannels(const RGBColor& out) {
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

  // A finding as a FAIL (or other) line with its input; true if there was one.
  bool Report(std::string_view status, std::size_t check, const Finding& finding, const char* one,
              const char* many, const std::string& after = std::string()) {
    if (finding.count == 0) return false;
    report_.Line(status, check, finding.first + More(finding, one, many) + after);
    if (!finding.input.empty()) report_.Line("input", check, finding.input);
    return true;
  }

  // The FAIL lines of what XtoRGB did for one check's values, else its ok line.
  void ReportProperties(std::size_t check, const Properties& found, const std::string& ok) {
    const bool bad = Report("FAIL", check, found.badResults, "value", "values");
    if (!Report("FAIL", check, found.badChannels, "value", "values") && !bad) {
      report_.Line("ok", check, ok);
    }
  }

  void Sweep() {
    Begin(kSweepCheck);
    int32_t firstKind = 0;
    uint32_t firstKindColour = 0;
    Finding rgbResults, badKinds, kindChanges, touched, badTexts, refusedYields;
    uint64_t exact = 0, withinOne = 0, further = 0, refused = 0;
    std::vector<Example> worst;        // the worst three further off
    std::vector<Example> refusedSome;  // the first three refused
    Example withinOneExample;
    Properties roundTrip;
    std::string shortest, longest;
    char textCopy[kLongestText + 1];
    bool textPlaced = false;  // whether the first text's place has been looked at
    uint32_t outsideColour = 0;
    // The first colours are timed: where all of them would take longer than
    // the budget, the rest is a seeded sample of as many as fit.
    const auto start = std::chrono::steady_clock::now();
    const auto window =
        std::min<std::chrono::milliseconds>(plan_.budget / 10, std::chrono::seconds(1));
    uint64_t total = kColourCount;
    uint64_t timed = 0;  // colours swept before the timing was taken
    std::chrono::duration<double> took{0};
    Random sample(plan_.seed ^ 0x5A3D1E5Bull);
    for (uint64_t n = 0; n < total; ++n) {
      // (The clock is read at each of the first colours, then at every 64th.)
      if (timed == 0 && n > 0 && (n < 64 || n % 64 == 0)) {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (n == kTimedColours || elapsed >= window) {
          timed = n;
          took = elapsed;
          const double perColour = took.count() / static_cast<double>(n);
          const double budget = std::chrono::duration<double>(plan_.budget).count();
          if (perColour * kColourCount > budget)
            total = std::max<uint64_t>(n, static_cast<uint64_t>(budget / perColour));
        }
      }
      const uint32_t packed = total == kColourCount || n < timed
                                  ? static_cast<uint32_t>(n)
                                  : static_cast<uint32_t>(sample.Next()) & 0xFFFFFFu;
      const RGBColor colour = FromRRGGBB(packed);
      link_.Set(kCheck, kSweepCheck);
      link_.Set(kSubject, packed);
      link_.Set(kPhase, kRgbToX);
      link_.Beat();
      XValue shown;
      shown.kind = static_cast<XValueKind>(kNoKind);
      shown.component1 = kUntouched1;
      shown.component2 = kUntouched2;
      shown.component3 = kUntouched3;
      shown.text = kUntouchedText;
      const int32_t result = module_->rgbToX(&colour, &shown);
      WatchExtra([&] { return "RGBtoX of " + RgbText(packed); });
      if (result != KCX_DONE) {
        rgbResults.AddLazy(
            [&] { return "RGBtoX of " + RgbText(packed) + " returns " + std::to_string(result); },
            [&] { return RgbText(packed); });
      }
      const int32_t kind = shown.kind;
      if (kind != SingleNumber && kind != ThreeNumbers && kind != Text) {
        badKinds.AddLazy(
            [&] {
              return "RGBtoX of " + RgbText(packed) + " gives kind " +
                     (kind == kNoKind ? std::string("unwritten") : std::to_string(kind));
            },
            [&] { return RgbText(packed); });
        continue;
      }
      if (firstKind == 0) {
        firstKind = kind;
        firstKindColour = packed;
        link_.Set(kModuleKind, static_cast<uint32_t>(kind));
      } else if (kind != firstKind) {
        kindChanges.AddLazy(
            [&] {
              return "RGBtoX gives kind " + KindText(firstKind) + " for " +
                     RgbText(firstKindColour) + " but " + KindText(kind) + " for " +
                     RgbText(packed);
            },
            [&] { return RgbText(packed); });
      }
      const bool textUntouched = shown.text == kUntouchedText;
      const bool touchedFields =
          (kind != ThreeNumbers && kind != SingleNumber && shown.component1 != kUntouched1) ||
          (kind != ThreeNumbers && shown.component2 != kUntouched2) ||
          (kind != ThreeNumbers && shown.component3 != kUntouched3) ||
          (kind != Text && !textUntouched);
      if (touchedFields) {
        touched.AddLazy(
            [&] {
              std::string fields;
              auto add = [&](bool changed, const char* field) {
                if (changed) fields += (fields.empty() ? "" : ", ") + std::string(field);
              };
              add(kind == Text && shown.component1 != kUntouched1, "component1");
              add(kind != ThreeNumbers && shown.component2 != kUntouched2, "component2");
              add(kind != ThreeNumbers && shown.component3 != kUntouched3, "component3");
              add(kind != Text && !textUntouched, "text");
              return "RGBtoX of " + RgbText(packed) + " gives kind " + KindText(kind) +
                     " but also writes " + fields;
            },
            [&] { return RgbText(packed); });
      }
      // The value as a host fills it: the kind's fields, the rest zero, and a
      // text in the host's own memory.
      XValue value{};
      value.kind = static_cast<XValueKind>(kind);
      value.text = nullptr;
      if (kind == Text) {
        if (shown.text == nullptr || textUntouched) {
          badTexts.AddLazy(
              [&] {
                return "RGBtoX of " + RgbText(packed) + " gives kind Text but " +
                       (shown.text == nullptr ? "a null text" : "leaves text unwritten");
              },
              [&] { return RgbText(packed); });
          continue;
        }
        link_.Set(kPhase, kReadingText);
        const long length = LengthWithin(shown.text, kLongestText);
        if (length < 0) {
          badTexts.AddLazy(
              [&] {
                return "RGBtoX of " + RgbText(packed) + " gives a text with no NUL within " +
                       std::to_string(kLongestText + 1) + " bytes";
              },
              [&] { return RgbText(packed); });
          continue;
        }
        if (!textPlaced) {
          textPlaced = true;
          textOutside_ = !InSameImage(shown.text, reinterpret_cast<const void*>(module_->rgbToX));
          outsideColour = packed;
        }
        std::memcpy(textCopy, shown.text, static_cast<std::size_t>(length) + 1);
        value.text = textCopy;
        // Texts to mutate: the shortest, the longest, and a few colours'.
        const auto size = static_cast<std::size_t>(length);
        if (kind == firstKind) {
          if (shortest.empty() || size < shortest.size()) shortest.assign(textCopy, size);
          if (size > longest.size()) longest.assign(textCopy, size);
          if (packed == 0 || packed == 0x7F3FBF || packed == 0xFFFFFF)
            samples_.emplace_back(textCopy, size);
        }
      } else {
        value.component1 = shown.component1;
        if (kind == ThreeNumbers) {
          value.component2 = shown.component2;
          value.component3 = shown.component3;
        }
        if (kind == firstKind) NoteEdges(value);
      }
      link_.Set(kComponent1, static_cast<uint32_t>(value.component1));
      link_.Set(kComponent2, static_cast<uint32_t>(value.component2));
      link_.Set(kComponent3, static_cast<uint32_t>(value.component3));
      link_.Set(kCheck, kRoundTripCheck);
      RGBColor back;
      const int32_t converted = Convert(value, back, packed, kRoundTrip, kOtherKind, roundTrip,
                                        [&] { return "what RGBtoX gives for " + RgbText(packed); });
      if (converted == KCX_REFUSED) {
        ++refused;
        if (refusedSome.size() < 3) refusedSome.push_back({packed, 0, ValueText(value), back});
        refusedYields.AddLazy([] { return std::string(); }, [&] { return RgbText(packed); });
      } else if (converted == KCX_DONE && back.red <= 255 && back.green <= 255 &&
                 back.blue <= 255) {
        const int distance =
            std::max({std::abs(static_cast<int>(back.red) - static_cast<int>(colour.red)),
                      std::abs(static_cast<int>(back.green) - static_cast<int>(colour.green)),
                      std::abs(static_cast<int>(back.blue) - static_cast<int>(colour.blue))});
        if (distance == 0) {
          ++exact;
        } else if (distance == 1) {
          if (withinOne++ == 0) withinOneExample = {packed, 1, ValueText(value), back};
        } else {
          ++further;
          if (worst.size() < 3 || distance > worst.back().distance) {
            worst.push_back({packed, distance, ValueText(value), back});
            std::stable_sort(worst.begin(), worst.end(), [](const Example& a, const Example& b) {
              return a.distance > b.distance;
            });
            if (worst.size() > 3) worst.pop_back();
          }
        }
      }
    }
    kind_ = firstKind;
    for (const std::string& text : {shortest, longest}) {
      if (!text.empty() && std::find(samples_.begin(), samples_.end(), text) == samples_.end())
        samples_.push_back(text);
    }
    const bool sampled = total < kColourCount;
    const std::string swept = sampled ? "the " + std::to_string(total) + " colours swept"
                                      : "all " + std::to_string(kColourCount) + " colours";
    if (Wants(kSweepCheck)) {
      if (sampled) {
        const double perColour = took.count() / static_cast<double>(timed);
        report_.Line("warn", kSweepCheck,
                     "RGBtoX and XtoRGB took " + SecondsText(perColour) +
                         " a colour over the first " + CountText(timed, "colour", "colours") +
                         ": all " + std::to_string(kColourCount) + " colours would take " +
                         SecondsText(perColour * kColourCount) + ", more than the budget of " +
                         SecondsText(std::chrono::duration<double>(plan_.budget).count()) +
                         "; swept those and " + std::to_string(total - timed) +
                         " random colours of seed " + std::to_string(plan_.seed) + " instead");
      }
      if (textOutside_) {
        report_.Line("warn", kSweepCheck,
                     "RGBtoX's text points outside the module (a stack or heap buffer?), from " +
                         RgbText(outsideColour) +
                         " on: it must stay as it is until the next RGBtoX call");
      }
      bool ok = true;
      for (const Finding* finding : {&rgbResults, &badKinds, &kindChanges, &touched, &badTexts}) {
        ok = !Report("FAIL", kSweepCheck, *finding, "colour", "colours") && ok;
      }
      if (ok) {
        report_.Line("ok", kSweepCheck,
                     "RGBtoX: returns 1 and kind " + KindText(firstKind) + " for " + swept +
                         ", and writes no field the kind does not name");
      }
    }
    if (Wants(kTakenBack)) {
      if (refused == 0) {
        report_.Line("ok", kTakenBack,
                     "XtoRGB takes back the value RGBtoX gives for every colour it gives one for");
      } else {
        // What a user sees and cannot type back.
        std::string first;
        for (const Example& e : refusedSome)
          first += (first.empty() ? "" : "; ") + RgbText(e.colour) + " gives " + e.value;
        report_.Line("FAIL", kTakenBack,
                     "XtoRGB refuses what RGBtoX gives for " +
                         CountText(refused, "colour", "colours") + ": " + first +
                         (refused > refusedSome.size() ? "; ..." : ""));
        report_.Line("input", kTakenBack, refusedYields.input);
      }
    }
    if (!Wants(kRoundTripCheck)) return;
    Report("FAIL", kRoundTripCheck, roundTrip.badResults, "colour", "colours");
    Report("FAIL", kRoundTripCheck, roundTrip.badChannels, "colour", "colours");
    report_.Line("info", kRoundTripCheck,
                 "round trip XtoRGB(RGBtoX(colour)): " + CountText(exact, "colour", "colours") +
                     " exact, " + std::to_string(withinOne) + " within 1 per channel, " +
                     std::to_string(further) + " further off, " + std::to_string(refused) +
                     " refused");
    for (const Example& e : worst) {
      report_.Line("more", kRoundTripCheck,
                   RgbText(e.colour) + " gives " + e.value + ", which comes back as " +
                       RgbText(e.back) + " (" + std::to_string(e.distance) + " off)");
    }
    if (further == 0 && withinOne > 0) {
      const Example& e = withinOneExample;
      report_.Line(
          "more", kRoundTripCheck,
          RgbText(e.colour) + " gives " + e.value + ", which comes back as " + RgbText(e.back));
    }
    for (const Example& e : refusedSome) {
      report_.Line("more", kRoundTripCheck,
                   RgbText(e.colour) + " gives " + e.value + ", which XtoRGB refuses");
    }
  }

  // Each component's smallest and largest yielded value, and a value that
  // holds it.
  void NoteEdges(const XValue& value) {
    const int32_t components[3] = {value.component1, value.component2, value.component3};
    const int count = value.kind == ThreeNumbers ? 3 : 1;
    for (int i = 0; i < count; ++i) {
      if (!edged_ || components[i] < low_[i]) {
        low_[i] = components[i];
        lowAt_[i] = value;
      }
      if (!edged_ || components[i] > high_[i]) {
        high_[i] = components[i];
        highAt_[i] = value;
      }
    }
    edged_ = true;
  }

  // The skip line of a check that needs values RGBtoX gave, if it gave none.
  bool NoValues(std::size_t check) {
    if (kind_ != 0 && (kind_ == Text ? !samples_.empty() : edged_)) return false;
    report_.Line("skip", check, "RGBtoX gave no value of a kind to start from");
    return true;
  }

  void Probes() {
    Begin(kProbes);
    if (NoValues(kProbes)) return;
    const std::string longText(kLongProbeText, 'x');
    const uint32_t count = ProbeCount(kind_);
    Properties found;
    for (uint32_t index = 0; index < count; ++index) {
      Enter(kProbe, index);
      const XValue value = Probe(kind_, index, longText);
      RGBColor out;
      Convert(value, out, index, kProbe, kProbe, found, [] { return std::string("a probe"); });
    }
    if (Wants(kProbes))
      ReportProperties(kProbes, found,
                       "XtoRGB: returns 0 or 1 and gives channels 0..255 for " +
                           std::to_string(count) + " probe values (" +
                           std::to_string(found.refused) + " refused)");
  }

  // Each component's edges, minus 2 to plus 2.
  std::vector<int32_t> EdgeValues(int i) const {
    std::vector<int32_t> values;
    for (int64_t edge : {int64_t{low_[i]}, int64_t{high_[i]}}) {
      for (int64_t d = -2; d <= 2; ++d) values.push_back(Clamped(edge + d));
    }
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
  }

  // Texts one step from `text`: each character changed to its neighbours and
  // to a character of each class, a field dropped or doubled, a separator
  // removed or added, the text cut at each length, and a very long one.
  static std::vector<std::string> Mutations(const std::string& text) {
    static constexpr char kClasses[] = {'5', '-', '+', ' ', ',', '.', 'a', 'Z', '\x80', '\xFF'};
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      for (int step : {-1, 1}) {
        const int next = c + step;
        if (next <= 0 || next > 255) continue;
        std::string t = text;
        t[i] = static_cast<char>(next);
        out.push_back(t);
      }
      for (char replacement : kClasses) {
        if (replacement == text[i]) continue;
        std::string t = text;
        t[i] = replacement;
        out.push_back(t);
      }
    }
    // Fields between separators (commas and blanks).
    std::vector<std::pair<std::size_t, std::size_t>> fields;
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || text[i] == ',' || text[i] == ' ') {
        fields.emplace_back(begin, i - begin);
        if (i < text.size()) {
          out.push_back(text.substr(0, i) + text.substr(i + 1));        // separator removed
          out.push_back(text.substr(0, i) + text[i] + text.substr(i));  // doubled
        }
        begin = i + 1;
      }
    }
    for (const auto& [at, length] : fields) {
      const std::string field = text.substr(at, length);
      std::string dropped = text;
      dropped.erase(at, std::min(length + 1, text.size() - at));
      out.push_back(dropped);
      std::string doubled = text;
      doubled.insert(at, field + ",");
      out.push_back(doubled);
    }
    for (std::size_t i = 0; i <= text.size(); ++i) {
      out.push_back(text.substr(0, i) + "," + text.substr(i));  // a separator added
    }
    for (std::size_t length = 0; length < text.size(); ++length)
      out.push_back(text.substr(0, length));
    std::string longText = text;
    while (longText.size() < kLongProbeText) longText += "," + text;
    out.push_back(longText);
    out.push_back(text + std::string(kLongProbeText, '9'));
    return out;
  }

  void Edges() {
    Begin(kEdges);
    if (NoValues(kEdges)) return;
    Properties found;
    uint32_t index = 0;
    auto convert = [&](const XValue& value) {
      Enter(kEdge, index);
      RGBColor out;
      Convert(value, out, index++, kEdge, kEdge, found,
              [] { return std::string("at the edge of the values RGBtoX gives"); });
    };
    std::string edges;
    if (kind_ == Text) {
      for (const std::string& sample : samples_) {
        for (const std::string& text : Mutations(sample)) {
          XValue value{};
          value.kind = Text;
          value.text = text.c_str();
          convert(value);
        }
      }
      edges = "mutations of " + CountText(samples_.size(), "text", "texts") + " RGBtoX gives";
    } else {
      const int count = kind_ == ThreeNumbers ? 3 : 1;
      std::vector<int32_t> each[3];
      for (int i = 0; i < count; ++i) {
        each[i] = EdgeValues(i);
        edges +=
            (edges.empty() ? "" : ", ") + std::to_string(low_[i]) + ".." + std::to_string(high_[i]);
      }
      edges = "the edges " + edges + " of what RGBtoX gives, each -2 to +2";
      XValue value{};
      value.kind = static_cast<XValueKind>(kind_);
      value.text = nullptr;
      if (kind_ == SingleNumber) {
        for (int32_t v : each[0]) {
          value.component1 = v;
          convert(value);
        }
      } else {
        // Every edge against every other...
        for (int32_t a : each[0]) {
          for (int32_t b : each[1]) {
            for (int32_t c : each[2]) {
              value.component1 = a;
              value.component2 = b;
              value.component3 = c;
              convert(value);
            }
          }
        }
        // ...and each against the rest of values RGBtoX gave.
        for (int i = 0; i < 3; ++i) {
          for (int32_t v : each[i]) {
            for (int j = 0; j < 3; ++j) {
              for (XValue held : {lowAt_[j], highAt_[j]}) {
                int32_t* components[3] = {&held.component1, &held.component2, &held.component3};
                *components[i] = v;
                convert(held);
              }
            }
          }
        }
      }
    }
    if (Wants(kEdges))
      ReportProperties(kEdges, found,
                       "XtoRGB: returns 0 or 1 and gives channels 0..255 for " +
                           std::to_string(found.values) + " values at " + edges + " (" +
                           std::to_string(found.refused) + " refused)");
  }

  // A random number near one of a component's edges, within its range, or
  // anywhere.
  int32_t RandomComponent(Random& random, int i) {
    const int64_t low = low_[i], high = high_[i];
    switch (random.Below(4)) {
      case 0:
        return Clamped((random.Below(2) ? low : high) + static_cast<int64_t>(random.Below(9)) - 4);
      case 1: {
        const uint64_t span = static_cast<uint64_t>(high - low) + 33;
        return Clamped(low - 16 + static_cast<int64_t>(random.Next() % span));
      }
      case 2:
        return Clamped((random.Below(2) ? low - 1 : high + 1) +
                       (random.Below(2) ? -1 : 1) * static_cast<int64_t>(random.Below(1u << 16)));
      default:
        return static_cast<int32_t>(static_cast<uint32_t>(random.Next()));
    }
  }

  // A yielded text changed at random a few times, or random bytes.
  std::string RandomText(Random& random) {
    std::string text;
    if (random.Below(8) == 0) {
      const uint32_t length = random.Below(48);
      for (uint32_t i = 0; i < length; ++i) text += static_cast<char>(1 + random.Below(255));
      return text;
    }
    text = samples_[random.Below(static_cast<uint32_t>(samples_.size()))];
    static constexpr char kPieces[] = "0123456789-+ ,.aZx\x80\xFF";
    const uint32_t changes = 1 + random.Below(3);
    for (uint32_t n = 0; n < changes; ++n) {
      const std::size_t at = text.empty() ? 0 : random.Below(static_cast<uint32_t>(text.size()));
      const char piece = kPieces[random.Below(sizeof kPieces - 1)];
      switch (random.Below(4)) {
        case 0:
          if (!text.empty()) text[at] = piece;
          break;
        case 1:
          text.insert(at, 1, piece);
          break;
        case 2:
          if (!text.empty()) text.erase(at, 1);
          break;
        default:
          text = text.substr(0, at) +
                 text.substr(random.Below(static_cast<uint32_t>(text.size()) + 1));
          break;
      }
    }
    return text;
  }

  void Fuzz() {
    Begin(kFuzzCheck);
    if (NoValues(kFuzzCheck)) return;
    Random random(plan_.seed);
    Properties found;
    std::string text;
    for (uint32_t index = 0; index < plan_.fuzz; ++index) {
      XValue value{};
      value.kind = static_cast<XValueKind>(kind_);
      value.text = nullptr;
      if (kind_ == Text) {
        text = RandomText(random);
        value.text = text.c_str();
      } else {
        value.component1 = RandomComponent(random, 0);
        if (kind_ == ThreeNumbers) {
          value.component2 = RandomComponent(random, 1);
          value.component3 = RandomComponent(random, 2);
        }
      }
      Enter(kFuzz, index);
      RGBColor out;
      Convert(value, out, index, kFuzz, kFuzz, found, [&] {
        return "random value " + std::to_string(index + 1) + " of seed " +
               std::to_string(plan_.seed);
      });
    }
    if (Wants(kFuzzCheck))
      ReportProperties(kFuzzCheck, found,
                       "XtoRGB: returns 0 or 1 and gives channels 0..255 for " +
                           std::to_string(plan_.fuzz) + " random values from seed " +
                           std::to_string(plan_.seed) + " (" + std::to_string(found.refused) +
                           " refused)");
  }

  void ReportKindAndRefusals() {
    if (Wants(kKindCheck) && !Report("FAIL", kKindCheck, kindMatters_, "value", "values")) {
      report_.Line("ok", kKindCheck,
                   "XtoRGB gives the same result whatever kind holds, for " +
                       CountText(kindValues_, "value", "values") + " tried with another kind");
    }
    if (!Wants(kRefusals)) return;
    if (!Report("warn", kRefusals, refusalWrites_, "refusal", "refusals",
                ": a host must not rely on the colour after a refusal")) {
      report_.Line("ok", kRefusals, "XtoRGB writes no channel when it refuses");
    }
  }

  // RGBtoX of `packed` as a host keeps it.
  Yield RgbToX(uint32_t packed) {
    const RGBColor colour = FromRRGGBB(packed);
    XValue shown{};
    shown.kind = static_cast<XValueKind>(kNoKind);
    shown.text = nullptr;
    Yield y;
    y.result = module_->rgbToX(&colour, &shown);
    WatchExtra([&] { return "RGBtoX of " + RgbText(packed); });
    y.kind = shown.kind;
    if (y.kind == Text) {
      const long length = shown.text == nullptr ? -1 : LengthWithin(shown.text, kLongestText);
      if (length >= 0) y.text.assign(shown.text, static_cast<std::size_t>(length));
    } else if (y.kind == ThreeNumbers || y.kind == SingleNumber) {
      y.c1 = shown.component1;
      if (y.kind == ThreeNumbers) {
        y.c2 = shown.component2;
        y.c3 = shown.component3;
      }
    }
    return y;
  }

  static bool Usable(const Yield& y) {
    return y.kind == ThreeNumbers || y.kind == SingleNumber || y.kind == Text;
  }

  static XValue ValueOf(const Yield& y) {
    XValue value{};
    value.kind = static_cast<XValueKind>(y.kind);
    value.component1 = y.c1;
    value.component2 = y.c2;
    value.component3 = y.c3;
    value.text = y.kind == Text ? y.text.c_str() : nullptr;
    return value;
  }

  Back XtoRgb(const Yield& y, bool show) {
    const XValue value = ValueOf(y);
    if (show) Show(value);
    Back back;
    back.colour = {kUnwritten, kUnwritten, kUnwritten};
    back.result = module_->xToRgb(&value, &back.colour);
    WatchExtra([&] { return "XtoRGB of " + ValueText(value); });
    return back;
  }

  static std::string YieldText(const Yield& y) {
    if (y.result != KCX_DONE) return std::to_string(y.result);
    return Usable(y) ? ValueText(ValueOf(y)) : "kind " + std::to_string(y.kind);
  }

  static std::string BackText(const Back& b) { return ShownResult(b.result, b.colour); }

  // The colours of the determinism check: 16 levels of each channel, 0 to
  // 255 in steps of 17.
  static std::vector<uint32_t> SameColours() {
    std::vector<uint32_t> colours;
    for (uint32_t i = 0; i < kSameColours; ++i)
      colours.push_back(17 * ((i >> 8) & 15) << 16 | 17 * ((i >> 4) & 15) << 8 | 17 * (i & 15));
    return colours;
  }

  // XtoRGB of what RGBtoX gave for `packed`, said in the shared words.
  Back XtoRgbOf(const Yield& y, uint32_t packed) {
    Enter(kDeterminismBack, packed);
    return XtoRgb(y, true);
  }

  // Each colour and value twice in a row, and again right after its
  // neighbour's (blue one off); what they give is kept for later.
  void SameTwice() {
    Begin(kDeterminismCheck);
    sameColours_ = SameColours();
    std::vector<Yield> neighbours;
    for (uint32_t packed : sameColours_) {
      Enter(kDeterminism, packed);
      const Yield y1 = RgbToX(packed);
      const Yield y2 = RgbToX(packed);
      const uint32_t neighbour = packed ^ 1;
      RgbToX(packed ^ 0x808080);
      neighbours.push_back(RgbToX(neighbour));
      const Yield y3 = RgbToX(packed);
      const std::string* differs = !(y1 == y2)   ? &kAtOnce
                                   : !(y1 == y3) ? &kAfterNeighbour
                                                 : nullptr;
      if (differs != nullptr) {
        const Yield& other = differs == &kAtOnce ? y2 : y3;
        changes_.AddLazy(
            [&] {
              return "RGBtoX of " + RgbText(packed) + " gives " + YieldText(y1) + ", then " +
                     YieldText(other) + *differs +
                     (differs == &kAtOnce ? std::string() : " " + RgbText(neighbour));
            },
            [&] { return RgbText(packed); });
      }
      firstYields_.push_back(y1);
    }
    const std::size_t count = sameColours_.size();
    for (std::size_t i = 0; i < count; ++i) {
      const Yield& y = firstYields_[i];
      const uint32_t packed = sameColours_[i];
      Back b1{}, b2{}, b3{};
      if (Usable(y)) {
        b1 = XtoRgbOf(y, packed);
        b2 = XtoRgbOf(y, packed);
        // An unrelated value first, so that the neighbour's is the one
        // a module that keeps the last value keeps.
        const std::size_t other = (i + count / 2) % count;
        if (Usable(firstYields_[other])) XtoRgbOf(firstYields_[other], sameColours_[other]);
        if (Usable(neighbours[i])) XtoRgbOf(neighbours[i], packed ^ 1);
        b3 = XtoRgbOf(y, packed);
        const std::string* differs = !(b1 == b2)   ? &kAtOnce
                                     : !(b1 == b3) ? &kAfterNeighbour
                                                   : nullptr;
        if (differs != nullptr) {
          const Back& again = differs == &kAtOnce ? b2 : b3;
          changes_.AddLazy(
              [&] {
                return "XtoRGB of " + YieldText(y) + " gives " + BackText(b1) + ", then " +
                       BackText(again) + *differs +
                       (differs == &kAtOnce ? std::string() : " " + YieldText(neighbours[i]));
              },
              [&] { return YieldText(y); });
        }
      }
      firstBacks_.push_back(b1);
    }
  }

  // The same colours and values again, in the other order, after many other
  // calls: those of the other checks, or as many of its own.
  void SameAfterOthers(bool othersCalled) {
    Begin(kDeterminismCheck);
    if (!othersCalled) {
      Random pick(plan_.seed);
      for (uint32_t n = 0; n < kOtherCalls; ++n) {
        const uint32_t packed = static_cast<uint32_t>(pick.Next()) & 0xFFFFFF;
        Enter(kDeterminism, packed);
        const Yield y = RgbToX(packed);
        if (Usable(y)) XtoRgbOf(y, packed);
      }
    }
    for (std::size_t i = sameColours_.size(); i-- > 0;) {
      const uint32_t packed = sameColours_[i];
      Enter(kDeterminism, packed);
      const Yield y = RgbToX(packed);
      const Yield& first = firstYields_[i];
      if (!(y == first)) {
        changes_.AddLazy(
            [&] {
              return "RGBtoX of " + RgbText(packed) + " gives " + YieldText(first) +
                     " at first, but " + YieldText(y) + " after many other calls" +
                     (textOutside_ ? " (its text points outside the module: a stack or heap "
                                     "buffer?)"
                                   : "");
            },
            [&] { return RgbText(packed); });
      }
      if (!Usable(first)) continue;
      const Back b = XtoRgbOf(first, packed);
      if (!(b == firstBacks_[i])) {
        changes_.AddLazy(
            [&] {
              return "XtoRGB of " + YieldText(first) + " gives " + BackText(firstBacks_[i]) +
                     " at first, but " + BackText(b) + " after many other calls";
            },
            [&] { return YieldText(first); });
      }
    }
    if (!Report("FAIL", kDeterminismCheck, changes_, "change", "changes")) {
      report_.Line("ok", kDeterminismCheck,
                   "RGBtoX and XtoRGB give the same for " + std::to_string(sameColours_.size()) +
                       " colours and their values, twice in a row, after a neighbour's and again "
                       "after " +
                       (othersCalled ? std::string("the other checks' calls")
                                     : std::to_string(kOtherCalls) + " other colours"));
    }
  }

  void CheckExtraAfter() {
    Begin(kExtraCheck);
    if (extra_ == nullptr) {
      report_.Line("ok", kExtraCheck, "PluginInfo's extra is null: no static to watch");
      return;
    }
    Enter(kExtraAfter, 0);
    WatchExtra([] { return std::string("the calls"); });
    if (!Report("FAIL", kExtraCheck, extraWrites_, "call", "calls")) {
      report_.Line("ok", kExtraCheck,
                   "the static behind extra held 0 each time it was looked at: after each of " +
                       CountText(extraLooks_ - 1, "call", "calls") +
                       " into the module that gave it, and at the end");
    }
  }

  // Loaded, used and unloaded many times: after the first few rounds, no
  // more descriptors open and memory stays within a small bound.
  void Reload() {
    Begin(kReloadCheck);
    extra_ = nullptr;
    Unload(module_, 0);
    long settledDescriptors = -1;
    uint64_t settledMemory = 0;
    for (int round = 1; round <= kReloadRounds; ++round) {
      Enter(kReload, static_cast<uint32_t>(round));
      std::string error;
      std::unique_ptr<PluginModule> module = PluginModule::Load(plan_.path, error);
      if (module == nullptr) {
        report_.Line("FAIL", kReloadCheck,
                     "cannot be loaded again (round " + std::to_string(round) + " of " +
                         std::to_string(kReloadRounds) + "): " + error);
        return;
      }
      std::swap(module, module_);
      PluginInfoRecord info;
      module_->pluginInfo(&info);
      if (module_->pluginInitialize != nullptr) {
        PluginHostInfo host{};
        host.iniPath = plan_.missingIni.c_str();
        module_->pluginInitialize(&host);
      }
      for (uint32_t packed : {0x000000u, 0x804020u, 0xFFFFFFu}) {
        const Yield y = RgbToX(packed);
        if (Usable(y)) XtoRgb(y, false);
      }
      Unload(module_, static_cast<uint32_t>(round));
      if (round == kSettledRounds) {
        settledDescriptors = OpenDescriptorCount();
        settledMemory = MemoryInUse();
      }
    }
    const long descriptors = OpenDescriptorCount();
    const uint64_t memory = MemoryInUse();
    const std::string rounds = std::to_string(kReloadRounds - kSettledRounds);
    bool ok = true;
    if (descriptors >= 0 && settledDescriptors >= 0 && descriptors > settledDescriptors) {
      ok = false;
      report_.Line("FAIL", kReloadCheck,
                   "leaves " +
                       CountText(static_cast<uint64_t>(descriptors - settledDescriptors),
                                 "descriptor", "descriptors") +
                       " open after " + rounds + " more loads and unloads");
    }
    std::string memoryText;
    if (kSanitized) {
      memoryText = "memory not measured (a sanitizer allocates per load)";
    } else if (memory == 0 || settledMemory == 0) {
      memoryText = "memory not measured here";
    } else if (memory > settledMemory + kMostReloadGrowth) {
      ok = false;
      report_.Line("FAIL", kReloadCheck,
                   "grows private memory by " + std::to_string((memory - settledMemory) >> 10) +
                       " KiB over " + rounds + " more loads and unloads (at most " +
                       std::to_string(kMostReloadGrowth >> 10) + " KiB)");
    } else {
      const int64_t growth = static_cast<int64_t>(memory) - static_cast<int64_t>(settledMemory);
      memoryText = "private memory grown by " + std::to_string(growth / 1024) + " KiB (at most " +
                   std::to_string(kMostReloadGrowth >> 10) + ")";
    }
    if (ok) {
      report_.Line("ok", kReloadCheck,
                   "loaded, used and unloaded " + std::to_string(kReloadRounds) +
                       " times: no descriptor left open after the first " +
                       std::to_string(kSettledRounds) + ", " + memoryText);
    }
  }

  void CheckSettings() {
    Begin(kSettingsCheck);
    if (module_->pluginInitialize == nullptr) {
      report_.Line("ok", kSettingsCheck, "no PluginInitialize: nothing reads the settings file");
      return;
    }
    bool existed = false;
    const std::string before = ReadWhole(plan_.valuesIni, existed);
    PluginHostInfo host{};
    host.iniPath = plan_.valuesIni.c_str();
    Enter(kSettings, 0);
    module_->pluginInitialize(&host);
    bool exists = false;
    const std::string after = ReadWhole(plan_.valuesIni, exists);
    if (existed && !exists) {
      report_.Line("FAIL", kSettingsCheck,
                   "PluginInitialize removes the settings file it is given, which it must only "
                   "read");
    } else if (after != before) {
      report_.Line("FAIL", kSettingsCheck,
                   "PluginInitialize changes the settings file it is given, which it must only "
                   "read (" +
                       CountText(before.size(), "byte", "bytes") + " before, " +
                       std::to_string(after.size()) + " after)");
      report_.Line("input", kSettingsCheck, QuoteForMessage(after.substr(0, 200)));
    } else {
      report_.Line("ok", kSettingsCheck,
                   "PluginInitialize leaves the settings file it is given, holding values, as "
                   "it is");
    }
  }

  void CheckColorSetting() {
    Begin(kColorSettingCheck);
    if (module_->colorSetting == nullptr) {
      report_.Line("ok", kColorSettingCheck, "ColorSetting: none exported (it is optional)");
      return;
    }
    if (QuestionsShowOnScreen() && !plan_.askOnScreen) {
      report_.Line("skip", kColorSettingCheck,
                   "ColorSetting's question would show on screen: kcxhost check --color-setting "
                   "asks it (answer No)");
      return;
    }
    if (!noTerminal_ && !plan_.askOnScreen) {
      report_.Line("skip", kColorSettingCheck,
                   "the check's process still has a terminal that a question could reach");
      return;
    }
    std::vector<uint32_t> colours = SameColours();
    colours.resize(64);
    std::vector<Yield> before;
    for (uint32_t packed : colours) before.push_back(RgbToX(packed));
    bool existed = false;
    const std::string fileBefore = ReadWhole(plan_.valuesIni, existed);
    PluginHostInfo host{};
    host.iniPath = plan_.valuesIni.c_str();
    Enter(kColorSetting, 0);
    const int32_t result = module_->colorSetting(&host);
    bool exists = false;
    const std::string fileAfter = ReadWhole(plan_.valuesIni, exists);
    const std::string unanswered =
        plan_.askOnScreen && !noTerminal_ ? "answered No" : "with no terminal to ask on";
    bool ok = true;
    if (result != KCX_DONE) {
      ok = false;
      report_.Line("FAIL", kColorSettingCheck,
                   "ColorSetting returns " + std::to_string(result) + ", not 1");
    }
    if (exists != existed || fileAfter != fileBefore) {
      ok = false;
      report_.Line("FAIL", kColorSettingCheck,
                   "ColorSetting, " + unanswered + ", changes the settings file");
    }
    for (std::size_t i = 0; i < colours.size(); ++i) {
      const Yield now = RgbToX(colours[i]);
      if (now == before[i]) continue;
      ok = false;
      report_.Line("FAIL", kColorSettingCheck,
                   "ColorSetting, " + unanswered +
                       ", changes what RGBtoX gives: " + RgbText(colours[i]) + " gave " +
                       YieldText(before[i]) + ", now " + YieldText(now));
      report_.Line("input", kColorSettingCheck, RgbText(colours[i]));
      break;
    }
    if (ok) {
      report_.Line("ok", kColorSettingCheck,
                   "ColorSetting, " + unanswered +
                       ", returns 1 and changes neither the settings file nor the results");
    }
  }

  ChildLink& link_;
  Reporter report_;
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
  bool edged_ = false;
  std::array<int32_t, 3> low_{}, high_{};
  std::array<XValue, 3> lowAt_{}, highAt_{};
  std::vector<std::string> samples_;
  // The determinism check's colours, and what they gave first.
  std::vector<uint32_t> sameColours_;
  std::vector<Yield> firstYields_;
  std::vector<Back> firstBacks_;
};

// The arguments, as the parent passes them: the module, the two settings
// files, the seed, the number of random values, the checks ('1' for each
// one to run, in the order of kChecks), '1' if ColorSetting may ask on
// screen, and the sweep's budget in milliseconds.
int CheckChild(const std::vector<std::string>& args, ChildLink& link) {
  DefaultSignals();
  if (args.size() != 8 || link.count() < kWordCount || args[5].size() != kChecks.size()) return 125;
  ChildPlan plan;
  plan.path = args[0];
  plan.missingIni = args[1];
  plan.valuesIni = args[2];
  plan.seed = std::stoull(args[3]);
  plan.fuzz = static_cast<uint32_t>(std::stoul(args[4]));
  for (std::size_t i = 0; i < kChecks.size(); ++i) plan.selected[i] = args[5][i] == '1';
  plan.askOnScreen = args[6] == "1";
  plan.budget = std::chrono::milliseconds(std::stoll(args[7]));
  return RunIsolated(
      [&](const std::string& notIsolated) {
        Checker checker(link, std::move(plan), notIsolated);
        const int code = checker.Run();
        checker.Close();
        return code;
      },
      [&](unsigned leftRunning) {
        Reporter(link).Line("FAIL", CheckIndex("process"), LeftRunningText(leftRunning));
      });
}

}  // namespace

const NamedChildWork kCheckChildWork = {"check", CheckChild};

}  // namespace kcx::host
