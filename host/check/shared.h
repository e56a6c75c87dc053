// What the two processes of `kcxhost check` share: the words in which the
// child says what it is doing (so that the parent can tell where a module
// crashed or hung), the child's exit codes, the mark on every line it sends,
// the values XtoRGB is probed with, and how a colour or a value is written in
// a report line; the checks themselves are check_table.h's. The child is
// child.cpp with the checks of checker.h, the parent check.cpp.
#ifndef KCX_HOST_CHECK_SHARED_H
#define KCX_HOST_CHECK_SHARED_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "check/check_table.h"
#include "notation/notation_text.h"
#include "notation/packed_colour.h"
#include "plugin_interface.h"
#include "text/escape.h"

namespace kcx::host::check {

inline constexpr uint32_t kColourCount = 1u << 24;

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
  kCheck,       // the row in kChecks of the check under way
  kShare,       // how far the sweep has got, in thousandths of its colours
  kTextLength,  // the text XtoRGB was given, outside the round trip: its length,
  kTextStart,   // and its first kTextWords * 4 bytes
  kWordCount = kTextStart + 16
};
inline constexpr std::size_t kTextWords = kWordCount - kTextStart;

// The child's exit codes: it went through every part, or it stopped after
// reporting why. Any other ending is the module's doing.
inline constexpr int kChildFinished = 0;
inline constexpr int kChildStopped = 3;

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
  kEdge,
  kFuzz,
  kDeterminism,      // RGBtoX of the colour in kSubject, again
  kDeterminismBack,  // XtoRGB of what it gives, again
  kExtraAfter,
  kReload,
  kSettings,
  kColorSetting,
  kUnloading,  // the module unloaded, in round kSubject of the reload check (0: outside it)
  kDone
};

inline std::string RgbText(uint32_t packed) {
  const RGBColor c = FromRRGGBB(packed);
  return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
}

inline std::string RgbText(const RGBColor& c) {
  return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
}

inline std::string KindText(int32_t kind) {
  std::string_view name = KindName(kind);
  return name.empty() ? std::to_string(kind) : std::string(name);
}

// A module's text quoted as the host shows it: decoded from code page 932,
// the bytes that decode to nothing as \xNN (module_text.cpp).
std::string QuoteModuleText(std::string_view text);

// A value as a message shows it: numbers, or the text quoted.
inline std::string ValueText(const XValue& value) {
  switch (value.kind) {
    case ThreeNumbers:
      return std::to_string(value.component1) + "," + std::to_string(value.component2) + "," +
             std::to_string(value.component3);
    case SingleNumber:
      return std::to_string(value.component1);
    case Text:
      return value.text == nullptr ? "(no text)" : QuoteModuleText(value.text);
    default:
      return "(kind " + std::to_string(value.kind) + ")";
  }
}

inline std::string CountText(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The failure of a module that left processes running, killed since.
inline std::string LeftRunningText(uint64_t count) {
  return "left a process running after the check (" + CountText(count, "process", "processes") +
         " killed)";
}

// Values XtoRGB is given beyond the round trip, most of which no model
// takes: each kind's extremes, out-of-range numbers mixed with in-range
// ones, and texts no model writes.
inline constexpr std::array<int32_t, 12> kProbeNumbers = {
    std::numeric_limits<int32_t>::min(), -129, -1, 0, 100, 128, 255, 256, 1000, 16777215, 16777216,
    std::numeric_limits<int32_t>::max()};
inline constexpr std::array<const char*, 12> kProbeTexts = {"",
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
inline constexpr std::size_t kLongProbeText = 4000;  // one more text: 'x' this many times

inline uint32_t ProbeCount(int32_t kind) {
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
inline XValue Probe(int32_t kind, uint32_t index, const std::string& longText) {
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
inline constexpr char kLineMark = '\x1E';
// The status of the child's last line, which counts the lines before it.
inline constexpr char kClosingStatus[] = "end";

}  // namespace kcx::host::check

#endif  // KCX_HOST_CHECK_SHARED_H
