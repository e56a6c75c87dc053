// The child's xtorgb-fuzz check: XtoRGB of --fuzz random values from --seed,
// numbers near and far from the edges of what RGBtoX gives or texts it gives
// changed at random, each of which must return 0 or 1 with channels 0..255.
#include "check/checker.h"

namespace kcx::host::check {

// A random number near one of a component's edges, within its range, or
// anywhere.
int32_t Checker::RandomComponent(Random& random, int i) {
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
std::string Checker::RandomText(Random& random) {
  std::string text;
  if (random.Below(8) == 0) {
    const uint32_t length = random.Below(48);
    for (uint32_t i = 0; i < length; ++i) text += static_cast<char>(1 + random.Below(255));
    return text;
  }
  text = sampleTexts_[random.Below(static_cast<uint32_t>(sampleTexts_.size()))];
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
        text =
            text.substr(0, at) + text.substr(random.Below(static_cast<uint32_t>(text.size()) + 1));
        break;
    }
  }
  return text;
}

bool RunFuzz(Checker& checker, std::size_t) {
  checker.Fuzz();
  return true;
}

void Checker::Fuzz() {
  BeginCheck(kFuzzCheck);
  if (SkipWithoutValues(kFuzzCheck)) return;
  Random random(plan_.seed);
  XtoRgbTally found;
  std::string text;
  // (The values are random already: past the share, the sequence ends early.)
  Sampler values(ShareOf(kFuzzCheck), plan_.fuzz, plan_.seed);
  for (uint32_t index = 0; index < values.Count(); ++index) {
    values.At(index);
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
    EnterPhase(kFuzz, index);
    RGBColor out;
    TryXtoRgb(value, out, index, kFuzz, kFuzz, found, [&] {
      return "random value " + std::to_string(index + 1) + " of seed " + std::to_string(plan_.seed);
    });
  }
  if (values.Sampled() && Wants(kFuzzCheck)) {
    report_.Line(
        "warn", kFuzzCheck,
        "XtoRGB took " + SecondsText(values.PerItem()) + " a random value over the first " +
            CountText(values.Timed(), "value", "values") + ": all " + std::to_string(plan_.fuzz) +
            " would take " + SecondsText(values.PerItem() * plan_.fuzz) +
            ", more than this check's " + SecondsText(values.ShareSeconds()) +
            " of the budget; tried the first " + std::to_string(values.Count()) + " of seed " +
            std::to_string(plan_.seed) + " instead");
  }
  if (Wants(kFuzzCheck))
    ReportXtoRgbTally(kFuzzCheck, found,
                      "XtoRGB: returns 0 or 1 and gives channels 0..255 for " +
                          std::to_string(values.Count()) + " random values from seed " +
                          std::to_string(plan_.seed) + " (" + std::to_string(found.refused) +
                          " refused)");
}

}  // namespace kcx::host::check
