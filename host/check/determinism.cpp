// The child's determinism check: the same colours and their values converted
// twice in a row, right after a neighbour's, and again after many other calls
// must give the same, so that a module that keeps state between calls (the
// last value, a buffer it reuses) is caught.
#include "check/checker.h"

namespace kcx::host::check {
namespace {

// How it tells what a second call gave.
const std::string kAtOnce = " when called again at once";
const std::string kAfterNeighbour = " right after converting";
// The calls it makes in between when the sweep has not made them.
constexpr uint32_t kOtherCalls = 1u << 20;

std::string ColourResultText(const ColourResult& b) {
  return ShownResult(b.result, b.colour);
}

}  // namespace

// XtoRGB of what RGBtoX gave for `packed`, said in the shared words.
ColourResult Checker::XtoRgbAgain(const KeptValue& kept, uint32_t packed) {
  EnterPhase(kDeterminismBack, packed);
  return XtoRgbOfKept(kept, true);
}

bool StartDeterminism(Checker& checker, std::size_t) {
  checker.SameTwice();
  return true;
}

bool RunDeterminism(Checker& checker, std::size_t) {
  checker.SameAfterOthers(checker.OthersCalled());
  return true;
}

// Each colour and value twice in a row, and again right after its
// neighbour's (blue one off); what they give is kept for later.
void Checker::SameTwice() {
  BeginCheck(kDeterminismCheck);
  std::vector<KeptValue> neighbours;
  SameRgbToXTwice(neighbours);
  SameXtoRgbTwice(neighbours);
}

void Checker::SameRgbToXTwice(std::vector<KeptValue>& neighbours) {
  // Its colours, sampled past two fifths of its share: as long again goes
  // to the same colours' values, the rest to the calls after the others.
  const std::vector<uint32_t> all = SameColours();
  sameSample_ = std::make_unique<Sampler>(ShareOf(kDeterminismCheck) * 0.4, all.size(), plan_.seed);
  sameColours_.clear();
  for (uint64_t n = 0; n < sameSample_->Count(); ++n) {
    const uint32_t packed = all[sameSample_->At(n)];
    sameColours_.push_back(packed);
    EnterPhase(kDeterminism, packed);
    const KeptValue y1 = RgbToXAsHost(packed);
    const KeptValue y2 = RgbToXAsHost(packed);
    const uint32_t neighbour = packed ^ 1;
    RgbToXAsHost(packed ^ 0x808080);
    neighbours.push_back(RgbToXAsHost(neighbour));
    const KeptValue y3 = RgbToXAsHost(packed);
    const std::string* differs = !(y1 == y2) ? &kAtOnce : !(y1 == y3) ? &kAfterNeighbour : nullptr;
    if (differs != nullptr) {
      const KeptValue& other = differs == &kAtOnce ? y2 : y3;
      changes_.Count(
          [&] {
            return "RGBtoX of " + RgbText(packed) + " gives " + KeptText(y1) + ", then " +
                   KeptText(other) + *differs +
                   (differs == &kAtOnce ? std::string() : " " + RgbText(neighbour));
          },
          [&] { return RgbText(packed); });
    }
    firstValues_.push_back(y1);
  }
}

void Checker::SameXtoRgbTwice(const std::vector<KeptValue>& neighbours) {
  const std::size_t count = sameColours_.size();
  for (std::size_t i = 0; i < count; ++i) {
    const KeptValue& y = firstValues_[i];
    const uint32_t packed = sameColours_[i];
    ColourResult b1{}, b2{}, b3{};
    if (HasValue(y)) {
      b1 = XtoRgbAgain(y, packed);
      b2 = XtoRgbAgain(y, packed);
      // An unrelated value first, so that the neighbour's is the one
      // a module that keeps the last value keeps.
      const std::size_t other = (i + count / 2) % count;
      if (HasValue(firstValues_[other])) XtoRgbAgain(firstValues_[other], sameColours_[other]);
      if (HasValue(neighbours[i])) XtoRgbAgain(neighbours[i], packed ^ 1);
      b3 = XtoRgbAgain(y, packed);
      const std::string* differs = !(b1 == b2)   ? &kAtOnce
                                   : !(b1 == b3) ? &kAfterNeighbour
                                                 : nullptr;
      if (differs != nullptr) {
        const ColourResult& again = differs == &kAtOnce ? b2 : b3;
        changes_.Count(
            [&] {
              return "XtoRGB of " + KeptText(y) + " gives " + ColourResultText(b1) + ", then " +
                     ColourResultText(again) + *differs +
                     (differs == &kAtOnce ? std::string() : " " + KeptText(neighbours[i]));
            },
            [&] { return KeptText(y); });
      }
    }
    firstColours_.push_back(b1);
  }
}

// The same colours and values again, in the other order, after many other
// calls: those of the other checks, or as many of its own.
void Checker::SameAfterOthers(bool othersCalled) {
  BeginCheck(kDeterminismCheck);
  uint64_t otherCalls = 0;
  if (!othersCalled) {
    Random pick(plan_.seed);
    Sampler others(ShareOf(kDeterminismCheck) * 0.2, kOtherCalls, plan_.seed);
    otherCalls = others.Count();
    for (uint32_t n = 0; n < others.Count(); ++n) {
      others.At(n);
      otherCalls = others.Count();
      const uint32_t packed = static_cast<uint32_t>(pick.Next()) & 0xFFFFFF;
      EnterPhase(kDeterminism, packed);
      const KeptValue y = RgbToXAsHost(packed);
      if (HasValue(y)) XtoRgbAgain(y, packed);
    }
  }
  for (std::size_t i = sameColours_.size(); i-- > 0;) SameAsFirst(i);
  ReportSampled(kDeterminismCheck, *sameSample_, "RGBtoX and XtoRGB, converting twice,", "colour",
                "colours");
  if (!ReportFinding("FAIL", kDeterminismCheck, changes_, "change", "changes")) {
    report_.Line("ok", kDeterminismCheck,
                 "RGBtoX and XtoRGB give the same for " + std::to_string(sameColours_.size()) +
                     " colours and their values, twice in a row, after a neighbour's and again "
                     "after " +
                     (othersCalled ? std::string("the other checks' calls")
                                   : std::to_string(otherCalls) + " other colours"));
  }
}

// Colour `i` of the check and its value, against what they gave first.
void Checker::SameAsFirst(std::size_t i) {
  const uint32_t packed = sameColours_[i];
  EnterPhase(kDeterminism, packed);
  const KeptValue y = RgbToXAsHost(packed);
  const KeptValue& first = firstValues_[i];
  if (!(y == first)) {
    changes_.Count(
        [&] {
          return "RGBtoX of " + RgbText(packed) + " gives " + KeptText(first) + " at first, but " +
                 KeptText(y) + " after many other calls" +
                 (textOutside_ ? " (its text points outside the module: a stack or heap "
                                 "buffer?)"
                               : "");
        },
        [&] { return RgbText(packed); });
  }
  if (!HasValue(first)) return;
  const ColourResult b = XtoRgbAgain(first, packed);
  if (!(b == firstColours_[i])) {
    changes_.Count(
        [&] {
          return "XtoRGB of " + KeptText(first) + " gives " + ColourResultText(firstColours_[i]) +
                 " at first, but " + ColourResultText(b) + " after many other calls";
        },
        [&] { return KeptText(first); });
  }
}

}  // namespace kcx::host::check
