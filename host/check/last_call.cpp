// What the check's child was doing, from its shared words (last_call.h).
#include "check/last_call.h"

#include <algorithm>

#include "check/shared.h"
#include "notation/notation_text.h"
#include "plugin_interface.h"
#include "text/escape.h"

namespace kcx::host::check {
namespace {

// The value XtoRGB was given, from the child's shared words.
std::string ValueInWords(const std::vector<uint32_t>& words) {
  // The shared words are unsigned, so each signed field is cast back on reading: a component of -1
  // was kept as 0xFFFFFFFF.
  const auto kind = static_cast<int32_t>(words[kModuleKind]);
  XValue value{};
  value.kind = static_cast<XValueKind>(kind);
  value.component1 = static_cast<int32_t>(words[kComponent1]);
  value.component2 = static_cast<int32_t>(words[kComponent2]);
  value.component3 = static_cast<int32_t>(words[kComponent3]);
  // A text cannot come from `value`, whose pointer is still null here; its bytes are rebuilt from
  // the words below.
  if (kind != Text) return ValueText(value);
  const std::size_t length = words[kTextLength];
  std::string start;
  // Four bytes to a word, the lowest first: byte 5 is bits 8..15 of word kTextStart + 1.
  // kTextLength may be more than the words hold, so the second bound keeps the loop inside them.
  for (std::size_t i = 0; i < length && i < 4 * kTextWords; ++i)
    start += static_cast<char>((words[kTextStart + i / 4] >> (8 * (i % 4))) & 0xFF);
  std::string shown = QuoteModuleText(start);
  if (length > 40 || length > start.size()) {
    // Cut where a character ends: the text is shown decoded.
    std::size_t cut = std::min<std::size_t>(30, shown.size());
    // Steps back over UTF-8 continuation bytes (10xxxxxx). With a three-byte character at 28..30,
    // the cut goes from 30 to 28 and leaves the whole character out.
    while (cut > 0 && cut < shown.size() && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80)
      --cut;
    // The cut takes the closing quote away with the rest, so one is added after the dots. The
    // count is the text's full length, not that of the bytes kept in the words.
    shown = shown.substr(0, cut) + "...\" (" + std::to_string(length) + " bytes)";
  }
  return shown;
}

// The numbers XtoRGB was given, where the module's kind has numbers.
std::string NumbersInWords(const std::vector<uint32_t>& words) {
  // Begins with "; " because it goes inside the parenthesis ColourInWords leaves open; for a text
  // it is empty, and the caller's ")" follows the hex form directly.
  const auto component = [&](Word w) { return std::to_string(static_cast<int32_t>(words[w])); };
  const auto kind = static_cast<int32_t>(words[kModuleKind]);
  if (kind == ThreeNumbers)
    return "; numbers " + component(kComponent1) + "," + component(kComponent2) + "," +
           component(kComponent3);
  return kind == SingleNumber ? "; number " + component(kComponent1) : std::string();
}

// The kind passed in this call, which can differ from the module's own in kModuleKind. It is
// printed as a number, so a kind outside the enum shows too.
std::string GivenKind(const std::vector<uint32_t>& words) {
  return ", given kind " + std::to_string(static_cast<int32_t>(words[kKindTried]));
}

// The colour in kSubject, and its hex form after an opening parenthesis.
std::string ColourInWords(const std::vector<uint32_t>& words) {
  // The subject is packed as 0xRRGGBB: 0x010203 gives "1,2,3 (#010203". The caller must close the
  // parenthesis, after any numbers it adds.
  return RgbText(words[kSubject]) + " (" + HexOf(FromRRGGBB(words[kSubject]));
}

// Where no check's words name the call: the module's life.
std::string LifeWords(const std::vector<uint32_t>& words) {
  const uint32_t subject = words[kSubject];
  switch (words[kPhase]) {
    case kStarting:
    case kLoading:
      return "while being loaded";
    case kUnloading:
      // Round 0 stands for an unloading outside the numbered rounds.
      return subject == 0 ? std::string("while being unloaded")
                          : "while being unloaded (round " + std::to_string(subject) + ")";
    default:
      return "after the last call";
  }
}

}  // namespace

// Like the other functions of this shape below, it answers "" for a phase that is not its own;
// WhatItWasDoing relies on that to go on looking. The unnamed parameter is the seed, which
// FuzzWords alone uses.
std::string IdentityWords(const std::vector<uint32_t>& words, uint64_t) {
  switch (words[kPhase]) {
    case kPluginInfo:
      return "in PluginInfo";
    case kReadingName:
      return "reading the name PluginInfo gives";
    case kReadingAuthor:
      return "reading the author PluginInfo gives";
    case kReadingExtra:
      return "reading the static behind extra";
    default:
      return std::string();
  }
}

std::string InitializeWords(const std::vector<uint32_t>& words, uint64_t) {
  return words[kPhase] == kPluginInitialize ? "in PluginInitialize" : std::string();
}

std::string SweepWords(const std::vector<uint32_t>& words, uint64_t) {
  switch (words[kPhase]) {
    case kRgbToX:
      return "in RGBtoX of colour " + ColourInWords(words) + ")";
    case kReadingText:
      return "reading the text RGBtoX gives for colour " + RgbText(words[kSubject]);
    default:
      return std::string();
  }
}

std::string RoundTripWords(const std::vector<uint32_t>& words, uint64_t) {
  switch (words[kPhase]) {
    case kRoundTrip:
      return "in XtoRGB of what RGBtoX gives for colour " + ColourInWords(words) +
             NumbersInWords(words) + ")";
    case kOtherKind:
      // Closes the parenthesis before the kind, since the kind belongs to the call and not to the
      // colour.
      return "in XtoRGB of what RGBtoX gives for colour " + ColourInWords(words) + ")" +
             GivenKind(words) + " instead";
    default:
      return std::string();
  }
}

std::string ProbeWords(const std::vector<uint32_t>& words, uint64_t) {
  if (words[kPhase] != kProbe) return std::string();
  return "in XtoRGB of " + ValueInWords(words) + GivenKind(words);
}

std::string EdgeWords(const std::vector<uint32_t>& words, uint64_t) {
  if (words[kPhase] != kEdge) return std::string();
  return "in XtoRGB of " + ValueInWords(words) + " (at the edge of the values RGBtoX gives)" +
         GivenKind(words);
}

std::string FuzzWords(const std::vector<uint32_t>& words, uint64_t seed) {
  if (words[kPhase] != kFuzz) return std::string();
  // Counts from 1, as Fuzz does in its own lines. Widened first, so that adding 1 to the largest
  // 32-bit index does not wrap to 0.
  return "in XtoRGB of " + ValueInWords(words) + " (random value " +
         std::to_string(uint64_t{words[kSubject]} + 1) + " of seed " + std::to_string(seed) + ")" +
         GivenKind(words);
}

std::string DeterminismWords(const std::vector<uint32_t>& words, uint64_t) {
  switch (words[kPhase]) {
    case kDeterminism:
      return "in RGBtoX of colour " + ColourInWords(words) + "), converted again";
    case kDeterminismBack:
      return "in XtoRGB of what RGBtoX gives for colour " + ColourInWords(words) +
             NumbersInWords(words) + "), converted again";
    default:
      return std::string();
  }
}

std::string ExtraWords(const std::vector<uint32_t>& words, uint64_t) {
  return words[kPhase] == kExtraAfter ? "reading the static behind extra after the calls"
                                      : std::string();
}

std::string ReloadWords(const std::vector<uint32_t>& words, uint64_t) {
  if (words[kPhase] != kReload) return std::string();
  return "loaded and used again (round " + std::to_string(words[kSubject]) + ", " +
         "the time limit for each round)";
}

std::string SettingsWords(const std::vector<uint32_t>& words, uint64_t) {
  return words[kPhase] == kSettings ? "in PluginInitialize, given a settings file that holds values"
                                    : std::string();
}

std::string ColorSettingWords(const std::vector<uint32_t>& words, uint64_t) {
  return words[kPhase] == kColorSetting ? "in ColorSetting" : std::string();
}

std::string WhatItWasDoing(const std::vector<uint32_t>& words, uint64_t seed) {
  // The check under way's words first, then any check's that name the call.
  const uint32_t under = words[kCheck];
  // The word is checked before it is used as an index, and a row may have no crashWords at all.
  if (under < kCheckCount && kChecks[under].crashWords != nullptr) {
    std::string doing = kChecks[under].crashWords(words, seed);
    if (!doing.empty()) return doing;
  }
  // Needed when a check makes a call of another's phase: NoteTakenText enters kRgbToX during the
  // edges check, for which EdgeWords gives "". The first row with an answer wins.
  for (const CheckRow& row : kChecks) {
    if (row.crashWords == nullptr) continue;
    std::string doing = row.crashWords(words, seed);
    if (!doing.empty()) return doing;
  }
  // LifeWords has an answer for any phase, so the result is never empty.
  return LifeWords(words);
}

// In the round trip and repeat phases the input reported is the colour started from, even where
// the call was XtoRGB. A new phase that gives the module a value needs a case here, or its input
// is reported as "".
std::string InputInWords(const std::vector<uint32_t>& words) {
  switch (words[kPhase]) {
    case kRgbToX:
    case kReadingText:
    case kRoundTrip:
    case kOtherKind:
    case kDeterminism:
    case kDeterminismBack:
      return RgbText(words[kSubject]);
    case kProbe:
    case kEdge:
    case kFuzz:
      return ValueInWords(words);
    default:
      return std::string();
  }
}

}  // namespace kcx::host::check
