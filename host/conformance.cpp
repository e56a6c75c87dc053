#include "conformance.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>

#include "colour_input.h"
#include "module_file.h"
#include "output.h"
#include "plugin_interface.h"
#include "plugin_loader.h"
#include "session.h"

namespace kcx::host {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kColourCount = 1u << 24;

// The exports of the contract: three every module has, two it may have.

// Longer names or texts than these are not what any host can show.
constexpr std::size_t kLongestName = 255;
constexpr std::size_t kLongestText = 1023;

// What the child is doing, in shared word kPhase, with its colour (0xRRGGBB)
// or probe number in kSubject, so that a crash or a hang can be told.
enum Word : std::size_t {
  kHeartbeat = 0,
  kPhase,
  kSubject,
  kKindTried,   // the kind XtoRGB was given, when another than the module's
  kComponent1,  // the numbers XtoRGB was given
  kComponent2,
  kComponent3,
  kModuleKind,  // the kind RGBtoX gives, once known
  kWordCount
};

// The child's exit codes: it went through every part, or it stopped after
// reporting why. Any other ending is the module's doing.
constexpr int kChildFinished = 0;
constexpr int kChildStopped = 3;

enum Phase : uint32_t {
  kStarting = 0,
  kLoading,
  kPluginInfo,
  kReadingName,
  kReadingAuthor,
  kReadingExtra,
  kPluginInitialize,
  kRgbToX,
  kReadingText,
  kRoundTrip,
  kOtherKind,
  kProbe,
  kExtraAfter,
  kDone
};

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

RGBColor ColourOf(uint32_t packed) {
  return {packed >> 16, (packed >> 8) & 0xFFu, packed & 0xFFu};
}

std::string RgbText(uint32_t packed) {
  const RGBColor c = ColourOf(packed);
  return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
}

std::string RgbText(const RGBColor& c) {
  return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
}

std::string KindText(int32_t kind) {
  std::string_view name = KindName(kind);
  return name.empty() ? std::to_string(kind) : std::string(name);
}

// A value as a message shows it: numbers, or the text quoted.
std::string ValueText(const XValue& value) {
  switch (value.kind) {
    case ThreeNumbers:
      return std::to_string(value.component1) + "," + std::to_string(value.component2) + "," +
             std::to_string(value.component3);
    case SingleNumber:
      return std::to_string(value.component1);
    case Text:
      return value.text == nullptr ? "(no text)" : QuoteForMessage(value.text);
    default:
      return "(kind " + std::to_string(value.kind) + ")";
  }
}

std::string CountText(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Values XtoRGB is given beyond the round trip, most of which no model
// takes: each kind's extremes, out-of-range numbers mixed with in-range
// ones, and texts no model writes.
constexpr std::array<int32_t, 12> kProbeNumbers = {
    std::numeric_limits<int32_t>::min(), -129, -1, 0, 100, 128, 255, 256, 1000, 16777215, 16777216,
    std::numeric_limits<int32_t>::max()};
constexpr std::array<const char*, 12> kProbeTexts = {"",
                                                     "?",
                                                     "-1",
                                                     "-1,-1,-1,-1",
                                                     "256,256,256,256",
                                                     "0,0,0",
                                                     "0,0,0,0,0",
                                                     "99999999999999999999",
                                                     "1 2 3",
                                                     "0x10",
                                                     "\x81",
                                                     "\xFF\xFF\xFF"};
constexpr std::size_t kLongProbeText = 4000;  // one more text: 'x' this many times

uint32_t ProbeCount(int32_t kind) {
  const uint32_t n = static_cast<uint32_t>(kProbeNumbers.size());
  switch (kind) {
    case ThreeNumbers:
      return n * n * n;
    case SingleNumber:
      return n;
    case Text:
      return static_cast<uint32_t>(kProbeTexts.size()) + 1;
    default:
      return 0;
  }
}

// Probe `index` of `kind`; a text probe points into `longText`.
XValue Probe(int32_t kind, uint32_t index, const std::string& longText) {
  const uint32_t n = static_cast<uint32_t>(kProbeNumbers.size());
  XValue value{};
  value.kind = static_cast<XValueKind>(kind);
  value.text = nullptr;
  if (kind == ThreeNumbers) {
    value.component1 = kProbeNumbers[index / (n * n)];
    value.component2 = kProbeNumbers[(index / n) % n];
    value.component3 = kProbeNumbers[index % n];
  } else if (kind == SingleNumber) {
    value.component1 = kProbeNumbers[index];
  } else if (kind == Text) {
    value.text = index < kProbeTexts.size() ? kProbeTexts[index] : longText.c_str();
  }
  return value;
}

// The start of every line the child sends (ASCII's record separator).
constexpr char kLineMark = '\x1E';

// ---------------------------------------------------------------------------
// The child: loads the module and drives it, sending one line per finding:
// "ok", "FAIL", "warn", "info" or "more" (a line that goes with the one
// before), a tab, and the text.

class Reporter {
 public:
  explicit Reporter(ChildLink& link) : link_(link) {}
  void Line(std::string_view status, const std::string& text) {
    // Each line starts with a mark, so that what a module writes into the
    // pipe itself is told from the check's lines.
    std::string line(1, kLineMark);
    line += status;
    line += '\t';
    line += text;
    line += '\n';
    link_.Send(line);
  }

 private:
  ChildLink& link_;
};

// How often something went wrong in a sweep, and the first time it did.
struct Finding {
  uint64_t count = 0;
  std::string first;
  void Add(const std::string& example) {
    if (count++ == 0) first = example;
  }
  template <typename Describe>
  void AddLazy(Describe describe) {
    if (count++ == 0) first = describe();
  }
};

// A round trip's worst results, kept in order of distance.
struct Example {
  uint32_t colour = 0;
  int distance = 0;
  std::string value;
  RGBColor back{0, 0, 0};
};

class Checker {
 public:
  Checker(ChildLink& link, const std::string& path, const std::string& iniPath)
      : link_(link), report_(link), path_(path), iniPath_(iniPath) {}

  int Run() {
    Enter(kLoading, 0);
    std::string error;
    module_ = PluginModule::Load(path_, error);
    if (module_ == nullptr) {
      report_.Line("FAIL", "cannot be loaded: " + error);
      return kChildStopped;
    }
    if (!CheckInfo()) return kChildStopped;
    CheckInitialize();
    Sweep();
    Probes();
    CheckExtraAfter();
    Enter(kDone, 0);
    return kChildFinished;
  }

 private:
  void Enter(Phase phase, uint32_t subject) {
    link_.Set(kPhase, phase);
    link_.Set(kSubject, subject);
    link_.Beat();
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
      report_.Line("FAIL", std::string("PluginInfo gives no ") + what + " (a null pointer)");
      return false;
    }
    Enter(phase, 0);
    const long length = LengthWithin(text, kLongestName);
    if (length < 0) {
      report_.Line("FAIL", std::string("PluginInfo's ") + what + " has no NUL within " +
                               std::to_string(kLongestName + 1) + " bytes");
      return false;
    }
    if (length == 0) {
      report_.Line("FAIL", std::string("PluginInfo's ") + what + " is empty");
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
      report_.Line("FAIL", "PluginInfo: " + text);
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
      const std::string stem = fs::path(path_).stem().string();
      if (!EqualsIgnoreCase(first.name, stem)) {
        fail("the model is named " + name + ", but the file " +
             fs::path(path_).filename().string());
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
      report_.Line("ok", "PluginInfo: " + name + " by " + author + ", versions " +
                             std::to_string(first.versions & 0xFFFFu) + " (low half) and " +
                             std::to_string(first.versions >> 16) + " (high half), " + extra);
    }
    return named;
  }

  void CheckInitialize() {
    if (module_->pluginInitialize == nullptr) return;
    PluginHostInfo host{};
    host.iniPath = iniPath_.c_str();
    Enter(kPluginInitialize, 0);
    const int32_t result = module_->pluginInitialize(&host);
    if (result != KCX_DONE) {
      report_.Line("FAIL", "PluginInitialize returns " + std::to_string(result) + ", not 1");
    } else {
      report_.Line("ok", "PluginInitialize returns 1 (given a settings file that does not exist)");
    }
  }

  // XtoRGB of `value` with its kind, then with another kind: the second
  // call must give what the first did. `where` says where the value came
  // from, for a message. Returns the first call's result.
  template <typename Where>
  int32_t Convert(const XValue& value, RGBColor& out, uint32_t turn, Phase phase, Phase otherPhase,
                  const Where& where) {
    out = {kUnwritten, kUnwritten, kUnwritten};
    link_.Set(kPhase, phase);
    link_.Set(kKindTried, static_cast<uint32_t>(value.kind));
    const int32_t result = module_->xToRgb(&value, &out);
    XValue other = value;
    int32_t kind = kOtherKinds[turn % kOtherKinds.size()];
    if (kind == value.kind) kind = kOtherKinds[(turn + 1) % kOtherKinds.size()];
    other.kind = static_cast<XValueKind>(kind);
    link_.Set(kPhase, otherPhase);
    link_.Set(kKindTried, static_cast<uint32_t>(kind));
    RGBColor again{kUnwritten, kUnwritten, kUnwritten};
    const int32_t result2 = module_->xToRgb(&other, &again);
    if (result2 != result || again.red != out.red || again.green != out.green ||
        again.blue != out.blue) {
      kindMatters_.AddLazy([&] {
        return "XtoRGB of " + ValueText(value) + " (" + where() + ") gives " +
               ShownResult(result, out) + " with kind " + KindText(value.kind) + ", but " +
               ShownResult(result2, again) + " with kind " + KindText(kind);
      });
    }
    if (result == KCX_REFUSED) {
      if (out.red != kUnwritten || out.green != kUnwritten || out.blue != kUnwritten) {
        refusalWrites_.AddLazy([&] {
          return "refusing " + ValueText(value) + " (" + where() + "), XtoRGB writes " +
                 WrittenChannels(out);
        });
      }
    } else if (result == KCX_DONE) {
      if (out.red > 255 || out.green > 255 || out.blue > 255) {
        badChannels_.AddLazy([&] {
          return "XtoRGB of " + ValueText(value) + " (" + where() + ") returns 1 with " +
                 ChannelsText(out);
        });
      }
    } else {
      badResults_.AddLazy([&] {
        return "XtoRGB of " + ValueText(value) + " (" + where() + ") returns " +
               std::to_string(result);
      });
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

  void Sweep() {
    int32_t firstKind = 0;
    uint32_t firstKindColour = 0;
    Finding rgbResults, badKinds, kindChanges, touched, badTexts;
    uint64_t exact = 0, withinOne = 0, further = 0, refused = 0;
    std::vector<Example> worst;        // the worst three further off
    std::vector<Example> refusedSome;  // the first three refused
    Example withinOneExample;
    char textCopy[kLongestText + 1];
    for (uint32_t packed = 0; packed < kColourCount; ++packed) {
      const RGBColor colour = ColourOf(packed);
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
      if (result != KCX_DONE) {
        rgbResults.AddLazy(
            [&] { return "RGBtoX of " + RgbText(packed) + " returns " + std::to_string(result); });
      }
      const int32_t kind = shown.kind;
      if (kind != SingleNumber && kind != ThreeNumbers && kind != Text) {
        badKinds.AddLazy([&] {
          return "RGBtoX of " + RgbText(packed) + " gives kind " +
                 (kind == kNoKind ? std::string("unwritten") : std::to_string(kind));
        });
        continue;
      }
      if (firstKind == 0) {
        firstKind = kind;
        firstKindColour = packed;
        link_.Set(kModuleKind, static_cast<uint32_t>(kind));
      } else if (kind != firstKind) {
        kindChanges.AddLazy([&] {
          return "RGBtoX gives kind " + KindText(firstKind) + " for " + RgbText(firstKindColour) +
                 " but " + KindText(kind) + " for " + RgbText(packed);
        });
      }
      const bool textUntouched = shown.text == kUntouchedText;
      const bool touchedFields =
          (kind != ThreeNumbers && kind != SingleNumber && shown.component1 != kUntouched1) ||
          (kind != ThreeNumbers && shown.component2 != kUntouched2) ||
          (kind != ThreeNumbers && shown.component3 != kUntouched3) ||
          (kind != Text && !textUntouched);
      if (touchedFields) {
        touched.AddLazy([&] {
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
        });
      }
      // The value as a host fills it: the kind's fields, the rest zero, and a
      // text in the host's own memory.
      XValue value{};
      value.kind = static_cast<XValueKind>(kind);
      value.text = nullptr;
      if (kind == Text) {
        if (shown.text == nullptr || textUntouched) {
          badTexts.AddLazy([&] {
            return "RGBtoX of " + RgbText(packed) + " gives kind Text but " +
                   (shown.text == nullptr ? "a null text" : "leaves text unwritten");
          });
          continue;
        }
        link_.Set(kPhase, kReadingText);
        const long length = LengthWithin(shown.text, kLongestText);
        if (length < 0) {
          badTexts.AddLazy([&] {
            return "RGBtoX of " + RgbText(packed) + " gives a text with no NUL within " +
                   std::to_string(kLongestText + 1) + " bytes";
          });
          continue;
        }
        std::memcpy(textCopy, shown.text, static_cast<std::size_t>(length) + 1);
        value.text = textCopy;
      } else {
        value.component1 = shown.component1;
        if (kind == ThreeNumbers) {
          value.component2 = shown.component2;
          value.component3 = shown.component3;
        }
      }
      link_.Set(kComponent1, static_cast<uint32_t>(value.component1));
      link_.Set(kComponent2, static_cast<uint32_t>(value.component2));
      link_.Set(kComponent3, static_cast<uint32_t>(value.component3));
      RGBColor back;
      const int32_t converted = Convert(value, back, packed, kRoundTrip, kOtherKind,
                                        [&] { return "what RGBtoX gives for " + RgbText(packed); });
      if (converted == KCX_REFUSED) {
        ++refused;
        if (refusedSome.size() < 3) refusedSome.push_back({packed, 0, ValueText(value), back});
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
    bool ok = true;
    for (const Finding* finding : {&rgbResults, &badKinds, &kindChanges, &touched, &badTexts}) {
      if (finding->count == 0) continue;
      ok = false;
      report_.Line("FAIL", finding->first + More(*finding, "colour", "colours"));
    }
    if (ok) {
      report_.Line("ok", "RGBtoX: returns 1 and kind " + KindText(firstKind) + " for all " +
                             std::to_string(kColourCount) +
                             " colours, and writes no field the kind does not name");
    }
    report_.Line("info",
                 "round trip XtoRGB(RGBtoX(colour)): " + CountText(exact, "colour", "colours") +
                     " exact, " + std::to_string(withinOne) + " within 1 per channel, " +
                     std::to_string(further) + " further off, " + std::to_string(refused) +
                     " refused");
    for (const Example& e : worst) {
      report_.Line("more", RgbText(e.colour) + " gives " + e.value + ", which comes back as " +
                               RgbText(e.back) + " (" + std::to_string(e.distance) + " off)");
    }
    if (further == 0 && withinOne > 0) {
      const Example& e = withinOneExample;
      report_.Line("more", RgbText(e.colour) + " gives " + e.value + ", which comes back as " +
                               RgbText(e.back));
    }
    for (const Example& e : refusedSome) {
      report_.Line("more", RgbText(e.colour) + " gives " + e.value + ", which XtoRGB refuses");
    }
  }

  void Probes() {
    if (kind_ == 0) return;
    const std::string longText(kLongProbeText, 'x');
    const uint32_t count = ProbeCount(kind_);
    uint64_t refused = 0;
    for (uint32_t index = 0; index < count; ++index) {
      Enter(kProbe, index);
      const XValue value = Probe(kind_, index, longText);
      RGBColor out;
      if (Convert(value, out, index, kProbe, kProbe, [] { return std::string("a probe"); }) ==
          KCX_REFUSED) {
        ++refused;
      }
    }
    bool ok = true;
    for (const Finding* finding : {&badResults_, &badChannels_, &kindMatters_}) {
      if (finding->count == 0) continue;
      ok = false;
      report_.Line("FAIL", finding->first + More(*finding, "value", "values"));
    }
    if (refusalWrites_.count > 0) {
      report_.Line("warn", refusalWrites_.first + More(refusalWrites_, "refusal", "refusals") +
                               ": a host must not rely on the colour after a refusal");
    }
    if (ok) {
      report_.Line("ok",
                   "XtoRGB: returns 0 or 1, gives channels 0..255, and the same result "
                   "whatever kind holds, for the round trip and " +
                       std::to_string(count) + " more values (" + std::to_string(refused) +
                       " refused" + (refusalWrites_.count == 0 ? ", writing nothing" : "") + ")");
    }
  }

  void CheckExtraAfter() {
    if (extra_ == nullptr) return;
    Enter(kExtraAfter, 0);
    const uint32_t held = *extra_;
    if (held != 0) {
      report_.Line("FAIL", "the static behind extra holds " + std::to_string(held) +
                               " after the calls, not 0");
    } else {
      report_.Line("ok", "the static behind extra still holds 0 after every call");
    }
  }

  ChildLink& link_;
  Reporter report_;
  std::string path_;
  std::string iniPath_;
  std::unique_ptr<PluginModule> module_;
  int32_t kind_ = 0;
  const volatile uint32_t* extra_ = nullptr;
  Finding badResults_, badChannels_, kindMatters_, refusalWrites_;
};

int CheckChild(const std::vector<std::string>& args, ChildLink& link) {
  if (args.size() != 2 || link.count() < kWordCount) return 125;
  Checker checker(link, args[0], args[1]);
  return checker.Run();
}

// ---------------------------------------------------------------------------
// The parent: the file's own tables, then the child's findings.

class Printer {
 public:
  explicit Printer(std::FILE* out) : out_(out) {}
  void Line(std::string_view status, const std::string& text) {
    if (status == "FAIL") ++failures_;
    std::string shown = status == "more" ? "        " : "  " + std::string(status);
    shown.resize(8, ' ');
    shown += ForTerminal(text);
    shown += '\n';
    std::fputs(shown.c_str(), out_);
  }
  int failures() const { return failures_; }

 private:
  std::FILE* out_;
  int failures_ = 0;
};

// Names as a report line lists them, cut to a readable length: a long name
// shows its start, and past kLongestList bytes the rest is only counted.
// `total` is how many there are, where more than `names` holds.
std::string Quoted(const std::vector<std::string>& names, uint64_t total = 0) {
  constexpr std::size_t kLongestShownName = 64;
  constexpr std::size_t kLongestList = 240;
  total = std::max<uint64_t>(total, names.size());
  std::string text;
  uint64_t shown = 0;
  for (const std::string& name : names) {
    std::string part = name.size() <= kLongestShownName
                           ? name
                           : name.substr(0, kLongestShownName - 3) + "... (" +
                                 std::to_string(name.size()) + " bytes)";
    if (!text.empty() && text.size() + 1 + part.size() > kLongestList) break;
    text += (text.empty() ? "" : " ") + part;
    ++shown;
  }
  if (shown < total)
    text +=
        " and " + std::to_string(total - shown) + " more (" + std::to_string(total) + " in all)";
  return text;
}

void CheckExports(const ModuleFile& file, const std::string& fileName, Printer& print) {
  auto isContract = [](std::string_view name) {
    for (const ContractExport& contract : ContractExports()) {
      if (name == contract.name) return true;
    }
    return false;
  };
  auto exported = [&](std::string_view name) {
    return std::find(file.exports.begin(), file.exports.end(), name) != file.exports.end();
  };
  // The contract's names in the contract's order, whatever the file's.
  std::vector<std::string> found, beyond, decorated;
  for (const ContractExport& contract : ContractExports()) {
    if (exported(contract.name)) found.emplace_back(contract.name);
  }
  for (const std::string& name : file.exports) {
    if (isContract(name)) continue;
    // __stdcall names as a compiler decorates them: _RGBtoX@8, RGBtoX@8.
    std::string_view bare = name;
    if (!bare.empty() && bare[0] == '_') bare.remove_prefix(1);
    const std::size_t at = bare.find('@');
    if (at != std::string_view::npos && isContract(bare.substr(0, at))) {
      decorated.push_back(name);
    } else {
      beyond.push_back(name);
    }
  }
  std::vector<std::string> missing;
  for (const ContractExport& contract : ContractExports()) {
    if (contract.required && std::find(found.begin(), found.end(), contract.name) == found.end()) {
      missing.emplace_back(contract.name);
    }
  }
  if (file.libraryName.empty()) {
    print.Line("FAIL",
               file.description + " that records no library name (expected " + fileName + ")");
  } else if (!EqualsIgnoreCase(file.libraryName, fileName)) {
    print.Line("FAIL", file.description + " whose library name is " +
                           QuoteForMessage(file.libraryName.size() <= 64
                                               ? file.libraryName
                                               : file.libraryName.substr(0, 61) + "...") +
                           ", not " + fileName);
  } else {
    print.Line("ok", file.description + ", library name " + file.libraryName);
  }
  if (!missing.empty()) print.Line("FAIL", "exports lack " + Quoted(missing));
  if (!decorated.empty()) {
    print.Line("FAIL", "exports decorated names " + Quoted(decorated) +
                           " (a host binds the undecorated ones)");
  }
  // Names past those the reader kept are beyond the contract too.
  const uint64_t kept = file.exports.size();
  const uint64_t beyondCount =
      beyond.size() + (file.exportCount > kept ? file.exportCount - kept : 0);
  if (beyondCount > 0) {
    print.Line("FAIL", "exports more than the contract: " + Quoted(beyond, beyondCount));
  }
  if (file.unnamedExports > 0) {
    print.Line("FAIL", "exports " + CountText(file.unnamedExports, "function", "functions") +
                           " by ordinal only");
  }
  if (missing.empty() && decorated.empty() && beyondCount == 0 && file.unnamedExports == 0) {
    print.Line("ok", "exports " + Quoted(found) + " and nothing else");
  }
}

// What the child was doing when it crashed or hung, from its shared words.
std::string WhatItWasDoing(const std::vector<uint32_t>& words) {
  const uint32_t subject = words[kSubject];
  const auto component = [&](Word w) { return std::to_string(static_cast<int32_t>(words[w])); };
  const auto kind = static_cast<int32_t>(words[kModuleKind]);
  // The numbers XtoRGB was given, where the kind has numbers.
  const std::string numbers = kind == ThreeNumbers
                                  ? "; numbers " + component(kComponent1) + "," +
                                        component(kComponent2) + "," + component(kComponent3)
                              : kind == SingleNumber ? "; number " + component(kComponent1)
                                                     : std::string();
  switch (words[kPhase]) {
    case kStarting:
    case kLoading:
      return "while being loaded";
    case kPluginInfo:
      return "in PluginInfo";
    case kReadingName:
      return "reading the name PluginInfo gives";
    case kReadingAuthor:
      return "reading the author PluginInfo gives";
    case kReadingExtra:
      return "reading the static behind extra";
    case kPluginInitialize:
      return "in PluginInitialize";
    case kRgbToX:
      return "in RGBtoX of colour " + RgbText(subject) + " (" + HexOf(ColourOf(subject)) + ")";
    case kReadingText:
      return "reading the text RGBtoX gives for colour " + RgbText(subject);
    case kRoundTrip:
      return "in XtoRGB of what RGBtoX gives for colour " + RgbText(subject) + " (" +
             HexOf(ColourOf(subject)) + numbers + ")";
    case kOtherKind:
      return "in XtoRGB of what RGBtoX gives for colour " + RgbText(subject) + " (" +
             HexOf(ColourOf(subject)) + "), given kind " +
             std::to_string(static_cast<int32_t>(words[kKindTried])) + " instead";
    case kProbe: {
      const std::string longText(kLongProbeText, 'x');
      if (subject >= ProbeCount(kind)) return "in XtoRGB";
      const XValue probe = Probe(kind, subject, longText);
      std::string shown = ValueText(probe);
      if (shown.size() > 40)
        shown =
            shown.substr(0, 30) + "...\" (" + std::to_string(std::strlen(probe.text)) + " bytes)";
      return "in XtoRGB of " + shown + ", given kind " +
             std::to_string(static_cast<int32_t>(words[kKindTried]));
    }
    case kExtraAfter:
      return "reading the static behind extra after the calls";
    default:
      return "after the last call";
  }
}

std::string DurationText(std::chrono::milliseconds time) {
  if (time.count() % 1000 == 0) return std::to_string(time.count() / 1000) + " s";
  return std::to_string(time.count()) + " ms";
}

std::string HostDescription() {
#ifdef _WIN32
  return sizeof(void*) == 8 ? "PE32+ (64-bit Windows)" : "PE32 (32-bit Windows)";
#else
  return std::string("ELF ") + (sizeof(void*) == 8 ? "64" : "32") + "-bit";
#endif
}

// The settings file a module is given: in a folder that does not exist, so
// that a module reads nothing and, should it try to write, cannot. The
// folder would be in `privateFolder`, which only this user can use, so that
// nobody can make it first.
std::string CheckIniPath(const std::string& privateFolder) {
  return (fs::path(privateFolder) / "no-such-folder" / "kcxhost.ini").string();
}

}  // namespace

const NamedChildWork kCheckChildWork = {"check", CheckChild};

int CheckModule(const std::string& path, const CheckOptions& options, std::FILE* out) {
  std::error_code failure;
  if (!fs::is_regular_file(path, failure)) {
    std::fprintf(stderr, "kcxhost: check: %s: %s\n", ForTerminal(path).c_str(),
                 fs::exists(path, failure) ? "not a file" : "no such file");
    return kExitUsage;
  }
  const std::string fileName = fs::path(path).filename().string();
  std::fprintf(out, "%s\n", ForTerminal(path).c_str());
  Printer print(out);
  ModuleFile file;
  std::string error;
  std::vector<std::string_view> wanted;
  for (const ContractExport& contract : ContractExports()) wanted.emplace_back(contract.name);
  if (!ReadModuleFile(path, file, error, wanted)) {
    print.Line("FAIL", error);
  } else {
    CheckExports(file, fileName, print);
    if (!file.loadableHere) {
      print.Line("FAIL", "this kcxhost (" + HostDescription() + ") cannot load a " +
                             file.description + " to run it");
    } else {
      const std::string folder = MakePrivateFolder("kcxhost-check");
      ChildOutcome child;
      if (folder.empty()) {
        child.what = "no private folder in the temporary folder";
      } else {
        child = RunInChild(kCheckChildWork, {path, CheckIniPath(folder)}, kWordCount,
                           options.timeLimit);
        fs::remove_all(folder, failure);
      }
      // The check's own lines; bytes around them are the module's.
      std::string_view sent = std::string_view(child.sent).substr(0, kMostChildOutput);
      uint64_t foreign = 0;
      while (!sent.empty()) {
        const std::size_t end = sent.find('\n');
        std::string_view line = sent.substr(0, end);
        const bool ended = end != std::string_view::npos;
        sent = end == std::string_view::npos ? std::string_view() : sent.substr(end + 1);
        const std::size_t mark = line.rfind(kLineMark);
        if (mark == std::string_view::npos) {
          foreign += line.size() + (ended ? 1 : 0);
          continue;
        }
        foreign += mark;
        line.remove_prefix(mark + 1);
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        print.Line(line.substr(0, tab), std::string(line.substr(tab + 1)));
      }
      if (child.how != ChildOutcome::kFlooded && foreign > 0) {
        print.Line("FAIL", "the module wrote " + CountText(foreign, "byte", "bytes") +
                               " into the check's pipe, a descriptor it does not own");
      }
      switch (child.how) {
        case ChildOutcome::kExited:
          if (child.exitCode == kChildStopped ||
              (child.exitCode == kChildFinished && child.words[kPhase] == kDone)) {
            break;
          }
          print.Line("FAIL", "the module ended the program (exit status " +
                                 std::to_string(child.exitCode) + ") " +
                                 WhatItWasDoing(child.words));
          break;
        case ChildOutcome::kCrashed:
          print.Line("FAIL", "crashed (" + child.what + ") " + WhatItWasDoing(child.words));
          break;
        case ChildOutcome::kHung:
          print.Line("FAIL", "hung (no return within " + DurationText(options.timeLimit) + ") " +
                                 WhatItWasDoing(child.words));
          break;
        case ChildOutcome::kFlooded:
          print.Line("FAIL", "flooded the check's pipe with more than " +
                                 std::to_string(kMostChildOutput >> 20) + " MB (killed) " +
                                 WhatItWasDoing(child.words));
          break;
        case ChildOutcome::kNotStarted:
          print.Line("FAIL", "the check could not start: " + child.what);
          break;
      }
      if (child.leftRunning > 0) {
        print.Line("FAIL", "left a process running after the check (" +
                               CountText(child.leftRunning, "process", "processes") + " killed)");
      }
    }
  }
  if (print.failures() == 0) {
    std::fprintf(out, "%s conforms\n", ForTerminal(fileName).c_str());
    return kExitOk;
  }
  std::fprintf(out, "%s does not conform (%s)\n", ForTerminal(fileName).c_str(),
               CountText(static_cast<uint64_t>(print.failures()), "failure", "failures").c_str());
  return kExitBadInput;
}

}  // namespace kcx::host
