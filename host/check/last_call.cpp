// What the check's child was doing, from its shared words (last_call.h).
#include "check/last_call.h"

#include "check/shared.h"
#include "commands/colour_input.h"
#include "commands/output.h"
#include "plugin_interface.h"
#include "text/escape.h"

namespace kcx::host::check {
namespace {

// The value XtoRGB was given, from the child's shared words.
std::string ValueInWords(const std::vector<uint32_t>& words) {
  // The words are unsigned, so the kind and components are cast back to signed: 0xFFFFFFFF reads
  // as -1. The value is shown by kModuleKind; the kind it was passed with, kKindTried, is added by
  // the caller.
  const auto kind = static_cast<int32_t>(words[kModuleKind]);
  XValue value{};
  value.kind = static_cast<XValueKind>(kind);
  value.component1 = static_cast<int32_t>(words[kComponent1]);
  value.component2 = static_cast<int32_t>(words[kComponent2]);
  value.component3 = static_cast<int32_t>(words[kComponent3]);
  // From here on value.text is still null, so a text never goes through ValueText but is rebuilt
  // from the words that hold its bytes.
  if (kind != Text) return ValueText(value);
  const std::size_t length = words[kTextLength];
  std::string start;
  // The recorded length can exceed what the words hold, so the loop stops at 4 * kTextWords bytes
  // too. Bytes are packed four to a word, lowest first: byte 5 is bits 8 to 15 of word kTextStart
  // + 1.
  for (std::size_t i = 0; i < length && i < 4 * kTextWords; ++i)
    start += static_cast<char>((words[kTextStart + i / 4] >> (8 * (i % 4))) & 0xFF);
  std::string shown = text::QuoteForMessage(start);
  // The second test catches a text that was only partly held, which would otherwise pass for
  // whole. The cut counts characters of the quoted form, so the closing quote is put back by hand,
  // and the byte count is that of the full text.
  if (length > 40 || length > start.size())
    shown = shown.substr(0, 30) + "...\" (" + std::to_string(length) + " bytes)";
  return shown;
}

// A call given a colour or a value, as WhatItWasDoing says it; "" in any
// other phase.
std::string ConversionDoing(const std::vector<uint32_t>& words, uint64_t seed) {
  // What the subject means depends on the phase: a packed colour for the conversions, an index
  // from 0 for random values.
  const uint32_t subject = words[kSubject];
  const auto component = [&](Word w) { return std::to_string(static_cast<int32_t>(words[w])); };
  const auto kind = static_cast<int32_t>(words[kModuleKind]);
  // The numbers XtoRGB was given, where the kind has numbers.
  const std::string numbers = kind == ThreeNumbers
                                  ? "; numbers " + component(kComponent1) + "," +
                                        component(kComponent2) + "," + component(kComponent3)
                              : kind == SingleNumber ? "; number " + component(kComponent1)
                                                     : std::string();
  const std::string givenKind =
      ", given kind " + std::to_string(static_cast<int32_t>(words[kKindTried]));
  // The parenthesis is left open so that a case can add the numbers before closing it; each case
  // that uses this must close it.
  const std::string colour = RgbText(subject) + " (" + HexOf(FromRRGGBB(subject));
  switch (words[kPhase]) {
    case kRgbToX:
      return "in RGBtoX of colour " + colour + ")";
    case kReadingText:
      return "reading the text RGBtoX gives for colour " + RgbText(subject);
    case kRoundTrip:
      return "in XtoRGB of what RGBtoX gives for colour " + colour + numbers + ")";
    case kOtherKind:
      return "in XtoRGB of what RGBtoX gives for colour " + colour + "), given kind " +
             std::to_string(static_cast<int32_t>(words[kKindTried])) + " instead";
    case kProbe:
      return "in XtoRGB of " + ValueInWords(words) + givenKind;
    case kEdge:
      return "in XtoRGB of " + ValueInWords(words) + " (at the edge of the values RGBtoX gives)" +
             givenKind;
    // Index 0 is told as random value 1, as Fuzz numbers them. Widening before adding keeps index
    // 4294967295 from wrapping to 0.
    case kFuzz:
      return "in XtoRGB of " + ValueInWords(words) + " (random value " +
             std::to_string(uint64_t{subject} + 1) + " of seed " + std::to_string(seed) + ")" +
             givenKind;
    case kDeterminism:
      return "in RGBtoX of colour " + colour + "), converted again";
    case kDeterminismBack:
      return "in XtoRGB of what RGBtoX gives for colour " + colour + numbers + "), converted again";
    default:
      return std::string();
  }
}

}  // namespace

std::string WhatItWasDoing(const std::vector<uint32_t>& words, uint64_t seed) {
  // An empty answer means the phase is no conversion, and the switch below names it. A phase
  // handled in neither place is reported as after the last call.
  const std::string conversion = ConversionDoing(words, seed);
  if (!conversion.empty()) return conversion;
  const uint32_t subject = words[kSubject];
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
    case kExtraAfter:
      return "reading the static behind extra after the calls";
    case kReload:
      return "loaded and used again (round " + std::to_string(subject) + ", " +
             "the time limit for each round)";
    case kSettings:
      return "in PluginInitialize, given a settings file that holds values";
    case kColorSetting:
      return "in ColorSetting";
    case kUnloading:
      // Here the subject is a round number, and 0 stands for an unloading outside the numbered
      // rounds.
      return subject == 0 ? std::string("while being unloaded")
                          : "while being unloaded (round " + std::to_string(subject) + ")";
    default:
      return "after the last call";
  }
}

// The phases are grouped as in ConversionDoing, and the two must stay in step. Round trips and
// other kinds give the colour, from which XtoRGB's value came, not that value.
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
