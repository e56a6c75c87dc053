// The child's sweep: RGBtoX of every colour (or, where that would take longer
// than the budget, a seeded sample), each value taken back with XtoRGB as a
// host takes it. It checks what RGBtoX returns and writes (rgbtox-sweep),
// that XtoRGB takes each value back (round-trip-refusals) and how close it
// comes (round-trip), and keeps the edges of the numbers and the texts it
// saw for the checks after it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "check/checker.h"
#include "check/process_facts.h"

namespace kcx::host::check {

// A round trip's worst results, kept in order of distance.
struct RoundTripExample {
  uint32_t colour = 0;
  int distance = 0;
  std::string value;
  RGBColor back{0, 0, 0};
};

// What the sweep found, colour by colour.
struct SweepTally {
  int32_t firstKind = 0;
  uint32_t firstKindColour = 0;
  Finding rgbResults, badKinds, kindChanges, touched, badTexts, refusedValues;
  uint64_t exact = 0, withinOne = 0, further = 0, refused = 0;
  std::vector<RoundTripExample> worst;        // the worst three further off
  std::vector<RoundTripExample> refusedSome;  // the first three refused
  RoundTripExample withinOneExample;
  XtoRgbTally roundTrip;
  std::string shortest, longest;
  char textCopy[kLongestText + 1];
  bool textPlaced = false;   // whether the first text's place has been looked at
  bool textOnStack = false;  // it lies on the stack of the thread that called RGBtoX
  uint32_t outsideColour = 0;
  // How many colours are swept, how long each of the first `timed` took,
  // and the sweep's share of the budget.
  uint64_t total = kColourCount;
  uint64_t timed = 0;
  double perColour = 0;
  double share = 0;
};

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

namespace {

// Whether RGBtoX wrote a field its kind does not name.
bool FieldsTouched(const XValue& shown) {
  const int32_t kind = shown.kind;
  return (kind != ThreeNumbers && kind != SingleNumber && shown.component1 != kUntouched1) ||
         (kind != ThreeNumbers && shown.component2 != kUntouched2) ||
         (kind != ThreeNumbers && shown.component3 != kUntouched3) ||
         (kind != Text && shown.text != kUntouchedText);
}

}  // namespace

// Here, where the sweep's tally is whole.
Checker::Checker(ChildLink& link, ChildPlan plan, std::string notIsolated)
    : link_(link), report_(link), plan_(std::move(plan)), notIsolated_(std::move(notIsolated)) {}
Checker::~Checker() = default;

void Checker::EnsureSwept() {
  if (sweep_ == nullptr) Sweep();
}

void Checker::Sweep() {
  BeginCheck(kSweepCheck);
  sweep_ = std::make_unique<SweepTally>();
  SweepTally& tally = *sweep_;
  Sampler colours(ShareOf(kSweepCheck), kColourCount, plan_.seed);
  for (uint64_t n = 0; n < colours.Count(); ++n) {
    if (n % 256 == 0 || colours.Sampled())
      link_.Set(kShare, static_cast<uint32_t>(n * 1000 / colours.Count()));
    SweepColour(static_cast<uint32_t>(colours.At(n)), tally);
  }
  tally.total = colours.Count();
  tally.timed = colours.Timed();
  tally.perColour = colours.PerItem();
  tally.share = colours.ShareSeconds();
  EndSweep(tally);
}

bool RunSweepReport(Checker& checker, std::size_t) {
  checker.ReportSweep();
  return true;
}

bool RunTakenBack(Checker& checker, std::size_t) {
  checker.ReportTakenBack();
  return true;
}

bool RunRoundTrip(Checker& checker, std::size_t) {
  checker.ReportRoundTrip();
  return true;
}

// One colour of the sweep: RGBtoX of it into a value whose every field
// holds what the host left there, the value as a host keeps it (the kind's
// fields, the rest zero, and a text in the host's own memory), and XtoRGB
// of that. (One function, as it runs for every colour: what a fault needs
// is made in the calls it makes only then.)
void Checker::SweepColour(uint32_t packed, SweepTally& tally) {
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
  if (result != KCX_DONE) NoteRgbToXResult(packed, result, tally);
  const int32_t kind = shown.kind;
  if (kind != SingleNumber && kind != ThreeNumbers && kind != Text) {
    NoteBadKind(packed, kind, tally);
    return;
  }
  if (tally.firstKind == 0) {
    tally.firstKind = kind;
    tally.firstKindColour = packed;
    link_.Set(kModuleKind, static_cast<uint32_t>(kind));
  } else if (kind != tally.firstKind) {
    NoteKindChange(packed, kind, tally);
  }
  if (FieldsTouched(shown)) NoteTouchedFields(packed, shown, tally);
  XValue value{};
  value.kind = static_cast<XValueKind>(kind);
  value.text = nullptr;
  if (kind == Text) {
    if (!KeepText(packed, shown, tally, value)) return;
  } else {
    value.component1 = shown.component1;
    if (kind == ThreeNumbers) {
      value.component2 = shown.component2;
      value.component3 = shown.component3;
    }
    if (kind == tally.firstKind && !WithinEdges(value)) NoteEdges(value);
  }
  SweepRoundTrip(packed, value, tally);
}

void Checker::NoteRgbToXResult(uint32_t packed, int32_t result, SweepTally& tally) {
  tally.rgbResults.Count(
      [&] { return "RGBtoX of " + RgbText(packed) + " returns " + std::to_string(result); },
      [&] { return RgbText(packed); });
}

void Checker::NoteBadKind(uint32_t packed, int32_t kind, SweepTally& tally) {
  tally.badKinds.Count(
      [&] {
        return "RGBtoX of " + RgbText(packed) + " gives kind " +
               (kind == kNoKind ? std::string("unwritten") : std::to_string(kind));
      },
      [&] { return RgbText(packed); });
}

void Checker::NoteKindChange(uint32_t packed, int32_t kind, SweepTally& tally) {
  tally.kindChanges.Count(
      [&] {
        return "RGBtoX gives kind " + KindText(tally.firstKind) + " for " +
               RgbText(tally.firstKindColour) + " but " + KindText(kind) + " for " +
               RgbText(packed);
      },
      [&] { return RgbText(packed); });
}

// The fields RGBtoX wrote that its kind does not name.
void Checker::NoteTouchedFields(uint32_t packed, const XValue& shown, SweepTally& tally) {
  const int32_t kind = shown.kind;
  const bool textUntouched = shown.text == kUntouchedText;
  tally.touched.Count(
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

bool Checker::KeepText(uint32_t packed, const XValue& shown, SweepTally& tally, XValue& value) {
  if (shown.text == nullptr || shown.text == kUntouchedText) {
    tally.badTexts.Count(
        [&] {
          return "RGBtoX of " + RgbText(packed) + " gives kind Text but " +
                 (shown.text == nullptr ? "a null text" : "leaves text unwritten");
        },
        [&] { return RgbText(packed); });
    return false;
  }
  link_.Set(kPhase, kReadingText);
  const long length = LengthWithin(shown.text, kLongestText);
  if (length < 0) {
    tally.badTexts.Count(
        [&] {
          return "RGBtoX of " + RgbText(packed) + " gives a text with no NUL within " +
                 std::to_string(kLongestText + 1) + " bytes";
        },
        [&] { return RgbText(packed); });
    return false;
  }
  // Copied first: a text on the stack is gone at the check's next call.
  std::memcpy(tally.textCopy, shown.text, static_cast<std::size_t>(length) + 1);
  if (!tally.textPlaced) {
    tally.textPlaced = true;
    tally.textOnStack = OnThisThreadsStack(shown.text);
    textOutside_ = tally.textOnStack ||
                   !InSameImage(shown.text, reinterpret_cast<const void*>(module_->rgbToX));
    tally.outsideColour = packed;
  }
  value.text = tally.textCopy;
  // Texts to mutate: the shortest, the longest, and a few colours'.
  const auto size = static_cast<std::size_t>(length);
  if (shown.kind == tally.firstKind) {
    if (tally.shortest.empty() || size < tally.shortest.size())
      tally.shortest.assign(tally.textCopy, size);
    if (size > tally.longest.size()) tally.longest.assign(tally.textCopy, size);
    if (packed == 0 || packed == 0x7F3FBF || packed == 0xFFFFFF)
      sampleTexts_.emplace_back(tally.textCopy, size);
  }
  return true;
}

// XtoRGB of what RGBtoX gave for `packed`, and how close it comes back.
void Checker::SweepRoundTrip(uint32_t packed, const XValue& value, SweepTally& tally) {
  link_.Set(kComponent1, static_cast<uint32_t>(value.component1));
  link_.Set(kComponent2, static_cast<uint32_t>(value.component2));
  link_.Set(kComponent3, static_cast<uint32_t>(value.component3));
  link_.Set(kCheck, kRoundTripCheck);
  const RGBColor colour = FromRRGGBB(packed);
  RGBColor back;
  const int32_t converted = TryXtoRgb(value, back, packed, kRoundTrip, kOtherKind, tally.roundTrip,
                                      [&] { return "what RGBtoX gives for " + RgbText(packed); });
  if (converted == KCX_REFUSED) {
    ++tally.refused;
    if (tally.refusedSome.size() < 3)
      tally.refusedSome.push_back({packed, 0, ValueText(value), back});
    tally.refusedValues.Count([] { return std::string(); }, [&] { return RgbText(packed); });
    return;
  }
  if (converted != KCX_DONE || back.red > 255 || back.green > 255 || back.blue > 255) return;
  const int distance =
      std::max({std::abs(static_cast<int>(back.red) - static_cast<int>(colour.red)),
                std::abs(static_cast<int>(back.green) - static_cast<int>(colour.green)),
                std::abs(static_cast<int>(back.blue) - static_cast<int>(colour.blue))});
  if (distance == 0) {
    ++tally.exact;
  } else if (distance == 1) {
    if (tally.withinOne++ == 0) tally.withinOneExample = {packed, 1, ValueText(value), back};
  } else {
    ++tally.further;
    std::vector<RoundTripExample>& worst = tally.worst;
    if (worst.size() < 3 || distance > worst.back().distance) {
      worst.push_back({packed, distance, ValueText(value), back});
      std::stable_sort(worst.begin(), worst.end(),
                       [](const RoundTripExample& a, const RoundTripExample& b) {
                         return a.distance > b.distance;
                       });
      if (worst.size() > 3) worst.pop_back();
    }
  }
}

// The kind and the texts the checks after the sweep start from.
void Checker::EndSweep(SweepTally& tally) {
  kind_ = tally.firstKind;
  for (const std::string& text : {tally.shortest, tally.longest}) {
    if (!text.empty() &&
        std::find(sampleTexts_.begin(), sampleTexts_.end(), text) == sampleTexts_.end())
      sampleTexts_.push_back(text);
  }
}

void Checker::ReportSweep() {
  const SweepTally& tally = *sweep_;
  const bool sampled = tally.total < kColourCount;
  if (sampled) {
    const double perColour = tally.perColour;
    report_.Line("warn", kSweepCheck,
                 "RGBtoX and XtoRGB took " + SecondsText(perColour) + " a colour over the first " +
                     CountText(tally.timed, "colour", "colours") + ": all " +
                     std::to_string(kColourCount) + " colours would take " +
                     SecondsText(perColour * kColourCount) + ", more than the sweep's " +
                     SecondsText(tally.share) + " of the budget of " +
                     SecondsText(std::chrono::duration<double>(plan_.budget).count()) +
                     "; swept those and " + std::to_string(tally.total - tally.timed) +
                     " random colours of seed " + std::to_string(plan_.seed) + " instead");
  }
  if (tally.textOnStack) {
    report_.Line("FAIL", kSweepCheck,
                 "RGBtoX's text lies on the stack of the thread that called it (a local "
                 "buffer?), from " +
                     RgbText(tally.outsideColour) +
                     " on: it is gone when RGBtoX returns; keep it in the module's static "
                     "storage");
    report_.Line("input", kSweepCheck, RgbText(tally.outsideColour));
  } else if (textOutside_) {
    report_.Line("warn", kSweepCheck,
                 "RGBtoX's text points outside the module (a stack or heap buffer?), from " +
                     RgbText(tally.outsideColour) +
                     " on: it must stay as it is until the next RGBtoX call");
  }
  bool ok = !tally.textOnStack;
  for (const Finding* finding :
       {&tally.rgbResults, &tally.badKinds, &tally.kindChanges, &tally.touched, &tally.badTexts}) {
    ok = !ReportFinding("FAIL", kSweepCheck, *finding, "colour", "colours") && ok;
  }
  if (!ok) return;
  const std::string swept = sampled ? "the " + std::to_string(tally.total) + " colours swept"
                                    : "all " + std::to_string(kColourCount) + " colours";
  report_.Line("ok", kSweepCheck,
               "RGBtoX: returns 1 and kind " + KindText(tally.firstKind) + " for " + swept +
                   ", and writes no field the kind does not name");
}

void Checker::ReportTakenBack() {
  const SweepTally& tally = *sweep_;
  if (tally.refused == 0) {
    report_.Line("ok", kTakenBack,
                 "XtoRGB takes back the value RGBtoX gives for every colour it gives one for");
    return;
  }
  // What a user sees and cannot type back.
  std::string first;
  for (const RoundTripExample& e : tally.refusedSome)
    first += (first.empty() ? "" : "; ") + RgbText(e.colour) + " gives " + e.value;
  report_.Line("FAIL", kTakenBack,
               "XtoRGB refuses what RGBtoX gives for " +
                   CountText(tally.refused, "colour", "colours") + ": " + first +
                   (tally.refused > tally.refusedSome.size() ? "; ..." : ""));
  report_.Line("input", kTakenBack, tally.refusedValues.input);
}

void Checker::ReportRoundTrip() {
  const SweepTally& tally = *sweep_;
  ReportFinding("FAIL", kRoundTripCheck, tally.roundTrip.badResults, "colour", "colours");
  ReportFinding("FAIL", kRoundTripCheck, tally.roundTrip.badChannels, "colour", "colours");
  report_.Line("info", kRoundTripCheck,
               "round trip XtoRGB(RGBtoX(colour)): " + CountText(tally.exact, "colour", "colours") +
                   " exact, " + std::to_string(tally.withinOne) + " within 1 per channel, " +
                   std::to_string(tally.further) + " further off, " +
                   std::to_string(tally.refused) + " refused");
  for (const RoundTripExample& e : tally.worst) {
    report_.Line("more", kRoundTripCheck,
                 RgbText(e.colour) + " gives " + e.value + ", which comes back as " +
                     RgbText(e.back) + " (" + std::to_string(e.distance) + " off)");
  }
  if (tally.further == 0 && tally.withinOne > 0) {
    const RoundTripExample& e = tally.withinOneExample;
    report_.Line(
        "more", kRoundTripCheck,
        RgbText(e.colour) + " gives " + e.value + ", which comes back as " + RgbText(e.back));
  }
  for (const RoundTripExample& e : tally.refusedSome) {
    report_.Line("more", kRoundTripCheck,
                 RgbText(e.colour) + " gives " + e.value + ", which XtoRGB refuses");
  }
}

// Each component's smallest and largest yielded value, and a value that
// holds it.
void Checker::NoteEdges(const XValue& value) {
  const int32_t components[3] = {value.component1, value.component2, value.component3};
  const int count = value.kind == ThreeNumbers ? 3 : 1;
  for (int i = 0; i < count; ++i) {
    if (!haveEdges_ || components[i] < low_[i]) {
      low_[i] = components[i];
      lowAt_[i] = value;
    }
    if (!haveEdges_ || components[i] > high_[i]) {
      high_[i] = components[i];
      highAt_[i] = value;
    }
  }
  haveEdges_ = true;
}

}  // namespace kcx::host::check
