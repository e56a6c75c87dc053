// The child side of `kcxhost check`: loads the module in a process of its own
// and drives it as a host does, over every colour and the probe values,
// sending one line per finding to the parent, which writes the report.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check_shared.h"
#include "conformance.h"
#include "exit_status.h"
#include "plugin_interface.h"
#include "plugin_loader.h"

namespace kcx::host {
namespace {

namespace fs = std::filesystem;
using namespace check;

// Longer names or texts than these are not what any host can show.
constexpr std::size_t kLongestName = 255;
// Counts the characters before the NUL, so a text of 1023 passes and takes 1024 bytes with its
// NUL, which is the size of the buffer Sweep copies it into.
constexpr std::size_t kLongestText = 1023;

// Values the host leaves in fields a call must not touch: any module that
// writes one of these by chance would have to hit a 1 in 2^32.
constexpr int32_t kUntouched1 = 0x5A17C0DE;
constexpr int32_t kUntouched2 = 0x3C0FFEE5;
constexpr int32_t kUntouched3 = 0x2BADF00D;
// Told apart by its address, not its letters: a module that points text at its own copy of the
// same words still counts as having written the field.
constexpr char kUntouchedText[] = "left by the host";
// As it is above 255, a channel left unwritten by a call that returns 1 fails the same range test
// as a channel written too large.
constexpr uint32_t kUnwritten = 0xA5A5A5A5u;  // in an RGBColor: far above 255
constexpr int32_t kNoKind = 0x7EADBEEF;       // in XValue::kind before RGBtoX

// The kinds XtoRGB is also given, in turn, to show that it does not read
// kind: none, each real one, one that is not a kind, and all bits set.
constexpr std::array<int32_t, 6> kOtherKinds = {0, SingleNumber, ThreeNumbers, Text, 3, -1};

// The child loads the module and drives it, sending one line per finding:
// "ok", "FAIL", "warn", "info" or "more" (a line that goes with the one
// before), a tab, and the text.

class Reporter {
 public:
  // Keeps a reference only, so the link must outlive the reporter.
  explicit Reporter(ChildLink& link) : link_(link) {}
  // Builds the whole line first and hands it over in one Send: the mark, the status, a tab, the
  // text and a newline, as in "ok", tab, "PluginInitialize returns 1".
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
  // Goes up at every occurrence, while `first` keeps the wording of the earliest one; a count of 0
  // means the finding is not reported.
  uint64_t count = 0;
  std::string first;
  void Add(const std::string& example) {
    if (count++ == 0) first = example;
  }
  // Takes a callable instead of a text, so that the message is put together only for the first
  // occurrence. A fault that shows at every colour would otherwise build some 16.7 million strings
  // that are thrown away.
  template <typename Describe>
  void AddLazy(Describe describe) {
    if (count++ == 0) first = describe();
  }
};

// A round trip's worst results, kept in order of distance.
struct Example {
  uint32_t colour = 0;
  // The largest difference in one channel, not a sum over the three; left at 0 for a refused
  // value, which has no colour to compare.
  int distance = 0;
  std::string value;
  RGBColor back{0, 0, 0};
};

// Drives one module through its checks in the order of Run. The findings Convert gathers are
// members, because they add up over both the sweep and the probes and are reported once, at the
// end of Probes; what only the sweep can find is local to Sweep and reported there.
class Checker {
 public:
  Checker(ChildLink& link, const std::string& path, const std::string& iniPath)
      : link_(link), report_(link), path_(path), iniPath_(iniPath) {}

  // The order matters: every step needs module_, CheckInfo sets extra_ for CheckExtraAfter, and
  // Sweep finds the kind that Probes builds its values from. A module that fails a check still
  // ends with kChildFinished, as the FAIL lines carry the verdict; kChildStopped is for one that
  // cannot be driven any further.
  int Run() {
    Enter(kLoading, 0);
    std::string error;
    module_ = PluginModule::Load(path_, error);
    if (module_ == nullptr) {
      report_.Line("FAIL", "cannot be loaded: " + error);
      return kChildStopped;
    }
    // False here means that the record differs between two calls, a call did not return 1, or the
    // name cannot be read. Other faults of the record, such as a bad author, are reported and the
    // run goes on.
    if (!CheckInfo()) return kChildStopped;
    CheckInitialize();
    Sweep();
    Probes();
    CheckExtraAfter();
    // Moves the shared phase past the last check, so that an ending after this point is not put
    // down to the extra check.
    Enter(kDone, 0);
    return kChildFinished;
  }

 private:
  // Must come before the module is called or its memory read: if that crashes or hangs, these
  // words are all the parent has to tell where. Sweep sets the words itself, since its phase
  // changes several times for one colour.
  void Enter(Phase phase, uint32_t subject) {
    link_.Set(kPhase, phase);
    link_.Set(kSubject, subject);
    link_.Beat();
  }

  // The length of the NUL-terminated text at `text`, up to `limit`; -1 if
  // no NUL comes within it.
  static long LengthWithin(const char* text, std::size_t limit) {
    // Looks at limit + 1 bytes at most, so a text of exactly `limit` characters is accepted when
    // its NUL follows, and nothing after the first NUL is read.
    for (std::size_t i = 0; i <= limit; ++i) {
      if (text[i] == '\0') return static_cast<long>(i);
    }
    return -1;
  }

  // Reports why a name cannot be shown and returns false, or puts it into `shown`, converted from
  // code page 932 to UTF-8 and written as a JSON string. `shown` is left alone on failure.
  bool CheckName(const char* text, Phase phase, const char* what, std::string& shown) {
    if (text == nullptr) {
      report_.Line("FAIL", std::string("PluginInfo gives no ") + what + " (a null pointer)");
      return false;
    }
    // The pointer comes from the module and may lead nowhere, so the phase is set before the first
    // byte is read.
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

  // Asks for the record twice and compares the two before trusting a pointer in it. The result
  // says whether the name could be read, not whether the whole record passed.
  bool CheckInfo() {
    PluginInfoRecord first;
    PluginInfoRecord second;
    // A field the module never writes keeps bytes of 0xAA in one record and 0x55 in the other, so
    // the comparison below finds it without knowing what the field should hold.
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
      // Gives the first call's result when that one is wrong, otherwise the second's.
      fail("returns " + std::to_string(result1 != KCX_DONE ? result1 : result2) + ", not 1");
    }
    // Filled with two patterns before the calls, a field written with a
    // constant reads the same after both.
    if (first.reserved != second.reserved) fail("leaves reserved unwritten, or not constant");
    if (first.versions != second.versions) fail("leaves versions unwritten, or not constant");
    if (first.name != second.name) fail("leaves name unwritten, or not constant");
    if (first.author != second.author) fail("leaves author unwritten, or not constant");
    if (first.extra != second.extra) fail("leaves extra unwritten, or not constant");
    // Leaves before name, author or extra is followed: after a failure so far they may still hold
    // the fill pattern, and reading through them would crash the child.
    if (!ok) return false;
    if (first.reserved != 0) fail("reserved is " + std::to_string(first.reserved) + ", not 0");
    std::string name;
    std::string author;
    // Both names are checked before the results are combined, so that a bad name does not keep a
    // bad author from being reported.
    const bool named = CheckName(first.name, kReadingName, "name", name);
    const bool authored = CheckName(first.author, kReadingAuthor, "author", author);
    ok = ok && named && authored;
    if (named) {
      // The file name without its directory and last extension: for "models/Lab.dll" this is
      // "Lab", which a model named "LAB" matches, as case is ignored.
      const std::string stem = fs::path(path_).stem().string();
      if (!EqualsIgnoreCase(first.name, stem)) {
        fail("the model is named " + name + ", but the file " +
             fs::path(path_).filename().string());
      }
    }
    std::string extra = "extra null";
    // Volatile, because the module can change the value behind the compiler's back: each look has
    // to be a real read, here and again in CheckExtraAfter. A null pointer is allowed and leaves
    // nothing to check.
    extra_ = static_cast<const volatile uint32_t*>(first.extra);
    if (extra_ != nullptr) {
      Enter(kReadingExtra, 0);
      const uint32_t held = *extra_;
      extra = "extra holds " + std::to_string(held);
      if (held != 0) fail("the static behind extra holds " + std::to_string(held) + ", not 0");
    }
    if (ok) {
      // The versions field is shown as two 16-bit halves: 0x00020001 reads as 1 (low half) and 2
      // (high half).
      report_.Line("ok", "PluginInfo: " + name + " by " + author + ", versions " +
                             std::to_string(first.versions & 0xFFFFu) + " (low half) and " +
                             std::to_string(first.versions >> 16) + " (high half), " + extra);
    }
    return named;
  }

  void CheckInitialize() {
    // A module without this function is not at fault: nothing is called and no line is sent.
    if (module_->pluginInitialize == nullptr) return;
    PluginHostInfo host{};
    // Points into iniPath_, which lives as long as the Checker, so the pointer stays good even if
    // the module keeps it after the call.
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
    // Both results start from the same pattern, here and in `again`, so channels that neither call
    // writes compare as equal and do not pass for a dependence on kind.
    out = {kUnwritten, kUnwritten, kUnwritten};
    link_.Set(kPhase, phase);
    link_.Set(kKindTried, static_cast<uint32_t>(value.kind));
    const int32_t result = module_->xToRgb(&value, &out);
    XValue other = value;
    // `turn` walks through the six kinds, and where it lands on the value's own the next entry is
    // taken, which differs. For a Text value, turn 3 lands on Text and so uses entry 4, the number
    // 3; turn 5 uses -1.
    int32_t kind = kOtherKinds[turn % kOtherKinds.size()];
    if (kind == value.kind) kind = kOtherKinds[(turn + 1) % kOtherKinds.size()];
    other.kind = static_cast<XValueKind>(kind);
    // The sweep passes a separate phase for this second call, whereas Probes passes kProbe for
    // both, where only kKindTried tells the two calls apart.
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
    // Only the first call, the one with the value's true kind, is judged from here on; the second
    // served for the comparison alone.
    if (result == KCX_REFUSED) {
      // Kept apart from the faults, as it leads to a warning and not a failure in Probes.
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
    // The channels mean something only after a conversion, so a success reads "1 and 12,34,56" and
    // any other result is the number alone.
    return std::to_string(result) + (result == KCX_DONE ? " and " + RgbText(out) : std::string());
  }

  static std::string More(const Finding& finding, const char* one, const char* many) {
    // The first occurrence is already spelled out in the message, so a count of 5 adds " (and 4
    // more colours)", a count of 2 " (and 1 more colour)", and a count of 1 nothing.
    if (finding.count < 2) return std::string();
    const uint64_t more = finding.count - 1;
    return " (and " + std::to_string(more) + " more " + (more == 1 ? one : many) + ")";
  }

  // Lists all three channels, those not written included: 300, kUnwritten and 0 give "red 300,
  // green unwritten, blue 0".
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

  // Unlike ChannelsText, leaves out the channels that still hold the pattern: 300, kUnwritten and
  // 0 give "red 300, blue 0". It is empty if none was written, which the caller rules out first.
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

  // Takes each of the 2^24 colours through RGBtoX and back through XtoRGB. A colour whose value
  // cannot be used is noted and skipped, so the round trip counts need not add up to the number of
  // colours.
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
      const RGBColor colour = FromRRGGBB(packed);
      // Set once for a colour and left standing through its round trip, so a crash in XtoRGB is
      // also told with the colour that led to it.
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
      // A wrong result is noted but does not end the turn: the value is still looked at, so one
      // colour can show several faults.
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
        // Without a known kind there is no telling which fields hold the value, so XtoRGB is not
        // tried.
        continue;
      }
      // Stays 0 until a colour gives one of the three kinds. Later colours are compared with this
      // first kind, not with the colour before.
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
      // Kind Text names only text, SingleNumber only component1, and ThreeNumbers the three
      // components. A SingleNumber value may thus change component1, while a change in component2,
      // component3 or text is a fault.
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
        // Tells a crash on a bad text pointer from one inside RGBtoX itself.
        link_.Set(kPhase, kReadingText);
        const long length = LengthWithin(shown.text, kLongestText);
        if (length < 0) {
          badTexts.AddLazy([&] {
            return "RGBtoX of " + RgbText(packed) + " gives a text with no NUL within " +
                   std::to_string(kLongestText + 1) + " bytes";
          });
          continue;
        }
        // The NUL goes along, hence the + 1; as `length` is at most kLongestText, the copy fits.
        // The buffer is used again for the next colour, so an example must keep its value as a
        // string of its own.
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
      // The colour doubles as the turn, so neighbouring colours try different other kinds and all
      // six come up many times over the sweep.
      const int32_t converted = Convert(value, back, packed, kRoundTrip, kOtherKind,
                                        [&] { return "what RGBtoX gives for " + RgbText(packed); });
      if (converted == KCX_REFUSED) {
        ++refused;
        if (refusedSome.size() < 3) refusedSome.push_back({packed, 0, ValueText(value), back});
      } else if (converted == KCX_DONE && back.red <= 255 && back.green <= 255 &&
                 back.blue <= 255) {
        // The channels are unsigned, so they are made int before subtracting, or 10 - 11 would
        // wrap to a huge number. For 10,20,30 coming back as 11,18,30 the differences are 1, 2 and
        // 0, and the distance is 2.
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
          // A tie with the last one does not get in, and the stable sort keeps earlier colours
          // first among equals. With 9, 7 and 4 held, a new 7 gives 9, 7, 7, 4 and the 4 is
          // dropped; a new 4 changes nothing.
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
    // Remains 0 when no colour gave a usable kind, which makes Probes return at once.
    kind_ = firstKind;
    bool ok = true;
    for (const Finding* finding : {&rgbResults, &badKinds, &kindChanges, &touched, &badTexts}) {
      if (finding->count == 0) continue;
      ok = false;
      report_.Line("FAIL", finding->first + More(*finding, "colour", "colours"));
    }
    // Reached with `ok` only if no colour had a bad kind or result, so firstKind is a real kind
    // here and holds for all of them.
    if (ok) {
      report_.Line("ok", "RGBtoX: returns 1 and kind " + KindText(firstKind) + " for all " +
                             std::to_string(kColourCount) +
                             " colours, and writes no field the kind does not name");
    }
    // How close the colours come back is told as information only; no distance makes the module
    // fail.
    report_.Line("info",
                 "round trip XtoRGB(RGBtoX(colour)): " + CountText(exact, "colour", "colours") +
                     " exact, " + std::to_string(withinOne) + " within 1 per channel, " +
                     std::to_string(further) + " further off, " + std::to_string(refused) +
                     " refused");
    for (const Example& e : worst) {
      report_.Line("more", RgbText(e.colour) + " gives " + e.value + ", which comes back as " +
                               RgbText(e.back) + " (" + std::to_string(e.distance) + " off)");
    }
    // Colours one step off are worth an example only when there are no worse ones to show.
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
    // No value got as far as Convert in this case, so its findings are empty too and nothing goes
    // unreported.
    if (kind_ == 0) return;
    // Has to outlive the loop, since the last text probe points into it instead of holding a copy.
    const std::string longText(kLongProbeText, 'x');
    const uint32_t count = ProbeCount(kind_);
    uint64_t refused = 0;
    for (uint32_t index = 0; index < count; ++index) {
      Enter(kProbe, index);
      // For three numbers the index is read as three digits in base 12, giving 12 * 12 * 12 = 1728
      // probes: index 1000 has the digits 6, 11 and 4, which pick 255, the largest int32_t and
      // 100.
      const XValue value = Probe(kind_, index, longText);
      RGBColor out;
      if (Convert(value, out, index, kProbe, kProbe, [] { return std::string("a probe"); }) ==
          KCX_REFUSED) {
        ++refused;
      }
    }
    bool ok = true;
    // These hold what the round trip found as well as the probes, so "more values" counts both.
    for (const Finding* finding : {&badResults_, &badChannels_, &kindMatters_}) {
      if (finding->count == 0) continue;
      ok = false;
      report_.Line("FAIL", finding->first + More(*finding, "value", "values"));
    }
    // Leaves `ok` as it is: a module that writes while refusing gets this warning and can still
    // get the ok line, which then drops "writing nothing".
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

  // Runs after the sweep and the probes, so that a value changed by any of their calls and left so
  // is seen; it cannot tell which call did it.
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
  // Leads into the module's own memory, so it may be read only while module_ keeps the module
  // loaded. Null until CheckInfo has run, and after it if the module gives none.
  const volatile uint32_t* extra_ = nullptr;
  Finding badResults_, badChannels_, kindMatters_, refusalWrites_;
};

// Expects the module's path and then the settings file's path. With other arguments, or a link
// with too few shared words for the indexes used here, it returns before a Checker exists, so
// nothing is loaded and no line is sent.
int CheckChild(const std::vector<std::string>& args, ChildLink& link) {
  if (args.size() != 2 || link.count() < kWordCount) return 125;
  Checker checker(link, args[0], args[1]);
  return checker.Run();
}

}  // namespace

// Ties the name "check" to CheckChild, which is otherwise out of reach in the unnamed namespace.
const NamedChildWork kCheckChildWork = {"check", CheckChild};

}  // namespace kcx::host
