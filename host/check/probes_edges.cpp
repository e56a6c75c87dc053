// The child's checks of XtoRGB beyond the round trip: the fixed probes most
// models refuse (xtorgb-probes), and values at the edges of what RGBtoX
// gives, or for a text its mutations (xtorgb-edges). Either must return 0 or
// 1 with channels 0..255.
#include <algorithm>
#include <utility>

#include "check/checker.h"

namespace kcx::host::check {
namespace {

// Texts one step from `text`: each character changed to its neighbours and
// to a character of each class.
void CharacterMutations(const std::string& text, std::vector<std::string>& out) {
  static constexpr char kClasses[] = {'5', '-', '+', ' ', ',', '.', 'a', 'Z', '\x80', '\xFF'};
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
}

// Texts one field or separator from `text`: a separator (comma or blank)
// removed or doubled, a field dropped or doubled, a comma added anywhere.
void FieldMutations(const std::string& text, std::vector<std::string>& out) {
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
}

// Texts one step from `text`: its characters and fields changed, the text
// cut at each length, and two very long ones.
std::vector<std::string> Mutations(const std::string& text) {
  std::vector<std::string> out;
  CharacterMutations(text, out);
  FieldMutations(text, out);
  for (std::size_t length = 0; length < text.size(); ++length)
    out.push_back(text.substr(0, length));
  std::string longText = text;
  while (longText.size() < kLongProbeText) longText += "," + text;
  out.push_back(longText);
  out.push_back(text + std::string(kLongProbeText, '9'));
  return out;
}

}  // namespace

// The skip line of a check that needs values RGBtoX gave, if it gave none.
bool Checker::SkipWithoutValues(std::size_t check) {
  if (kind_ != 0 && (kind_ == Text ? !sampleTexts_.empty() : haveEdges_)) return false;
  report_.Line("skip", check, "RGBtoX gave no value of a kind to start from");
  return true;
}

bool RunProbes(Checker& checker, std::size_t) {
  checker.Probes();
  return true;
}

bool RunEdges(Checker& checker, std::size_t) {
  checker.Edges();
  return true;
}

void Checker::Probes() {
  BeginCheck(kProbes);
  if (SkipWithoutValues(kProbes)) return;
  const std::string longText(kLongProbeText, 'x');
  const uint32_t count = ProbeCount(kind_);
  XtoRgbTally found;
  Sampler probes(ShareOf(kProbes), count, plan_.seed);
  for (uint64_t n = 0; n < probes.Count(); ++n) {
    const auto index = static_cast<uint32_t>(probes.At(n));
    EnterPhase(kProbe, index);
    const XValue value = Probe(kind_, index, longText);
    RGBColor out;
    TryXtoRgb(value, out, index, kProbe, kProbe, found, [] { return std::string("a probe"); });
  }
  ReportSampled(kProbes, probes, "XtoRGB", "probe value", "probe values");
  if (Wants(kProbes))
    ReportXtoRgbTally(kProbes, found,
                      "XtoRGB: returns 0 or 1 and gives channels 0..255 for " +
                          std::to_string(probes.Count()) + " probe values (" +
                          std::to_string(found.refused) + " refused)");
}

// Each component's edges, minus 2 to plus 2.
std::vector<int32_t> Checker::EdgeValues(int i) const {
  std::vector<int32_t> values;
  for (int64_t edge : {int64_t{low_[i]}, int64_t{high_[i]}}) {
    for (int64_t d = -2; d <= 2; ++d) values.push_back(Clamped(edge + d));
  }
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

void Checker::Edges() {
  BeginCheck(kEdges);
  if (SkipWithoutValues(kEdges)) return;
  XtoRgbTally found;
  uint32_t index = 0;
  std::string edges;
  std::vector<std::string> texts;
  std::vector<XValue> values;
  if (kind_ == Text) {
    EdgeTexts(texts);
    edges = "mutations of " + CountText(sampleTexts_.size(), "text", "texts") + " RGBtoX gives";
  } else {
    const int count = kind_ == ThreeNumbers ? 3 : 1;
    for (int i = 0; i < count; ++i) {
      edges +=
          (edges.empty() ? "" : ", ") + std::to_string(low_[i]) + ".." + std::to_string(high_[i]);
    }
    edges = "the edges " + edges + " of what RGBtoX gives, each -2 to +2";
    EdgeNumbers(values);
  }
  Sampler tried(ShareOf(kEdges), kind_ == Text ? texts.size() : values.size(), plan_.seed);
  for (uint64_t n = 0; n < tried.Count(); ++n) {
    const uint64_t at = tried.At(n);
    if (kind_ == Text) {
      TryEdgeText(texts[at], index, found);
    } else {
      TryEdge(values[at], index, found);
    }
  }
  ReportSampled(kEdges, tried, "XtoRGB", "value at the edges", "values at the edges");
  if (Wants(kEdges)) ReportLooserTexts();
  if (Wants(kEdges))
    ReportXtoRgbTally(kEdges, found,
                      "XtoRGB: returns 0 or 1 and gives channels 0..255 for " +
                          std::to_string(found.values) + " values at " + edges + " (" +
                          std::to_string(found.refused) + " refused)");
}

// XtoRGB of edge value `index`, the next one's number left in `index`.
void Checker::TryEdge(const XValue& value, uint32_t& index, XtoRgbTally& found) {
  EnterPhase(kEdge, index);
  RGBColor out;
  TryXtoRgb(value, out, index++, kEdge, kEdge, found,
            [] { return std::string("at the edge of the values RGBtoX gives"); });
}

void Checker::EdgeTexts(std::vector<std::string>& texts) const {
  for (const std::string& sample : sampleTexts_) {
    for (std::string& text : Mutations(sample)) texts.push_back(std::move(text));
  }
}

void Checker::TryEdgeText(const std::string& text, uint32_t& index, XtoRgbTally& found) {
  XValue value{};
  value.kind = Text;
  value.text = text.c_str();
  EnterPhase(kEdge, index);
  RGBColor out;
  const int32_t result = TryXtoRgb(value, out, index++, kEdge, kEdge, found, [] {
    return std::string("at the edge of the values RGBtoX gives");
  });
  if (result == KCX_DONE && out.red <= 255 && out.green <= 255 && out.blue <= 255)
    NoteTakenText(text, out);
}

// A mutation XtoRGB takes: one RGBtoX does not write for the colour it
// gives is a text the model reads and never writes.
void Checker::NoteTakenText(const std::string& text, const RGBColor& colour) {
  const uint32_t packed = colour.red << 16 | colour.green << 8 | colour.blue;
  EnterPhase(kRgbToX, packed);
  const KeptValue written = RgbToXAsHost(packed);
  if (written.result == KCX_DONE && written.kind == Text && written.text == text) return;
  ++looserTexts_;
  // One example each of a text as long as RGBtoX's, a longer and a shorter one.
  const std::size_t slot = text.size() == written.text.size()  ? 0
                           : text.size() > written.text.size() ? 1
                                                               : 2;
  if (looserExamples_[slot].empty()) {
    XValue taken{};
    taken.kind = Text;
    taken.text = text.c_str();
    looserExamples_[slot] = ValueText(taken) + " gives " + RgbText(packed) +
                            ", for which RGBtoX writes " + KeptText(written);
  }
}

// What XtoRGB takes beyond what RGBtoX writes: the model's to document.
void Checker::ReportLooserTexts() {
  if (looserTexts_ == 0) return;
  std::string examples;
  uint64_t shown = 0;
  for (const std::string& example : looserExamples_) {
    if (example.empty()) continue;
    examples += (examples.empty() ? "" : "; ") + example;
    ++shown;
  }
  report_.Line("info", kEdges,
               "XtoRGB takes " + CountText(looserTexts_, "text", "texts") +
                   " that RGBtoX does not write for the colour they give: " + examples +
                   (looserTexts_ > shown ? "; ..." : "") +
                   " (what XtoRGB takes beyond what RGBtoX writes is the model's to document)");
}

void Checker::EdgeNumbers(std::vector<XValue>& values) const {
  const int count = kind_ == ThreeNumbers ? 3 : 1;
  std::vector<int32_t> each[3];
  for (int i = 0; i < count; ++i) each[i] = EdgeValues(i);
  XValue value{};
  value.kind = static_cast<XValueKind>(kind_);
  value.text = nullptr;
  if (kind_ == SingleNumber) {
    for (int32_t v : each[0]) {
      value.component1 = v;
      values.push_back(value);
    }
    return;
  }
  // Every edge against every other...
  for (int32_t a : each[0]) {
    for (int32_t b : each[1]) {
      for (int32_t c : each[2]) {
        value.component1 = a;
        value.component2 = b;
        value.component3 = c;
        values.push_back(value);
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
          values.push_back(held);
        }
      }
    }
  }
}

}  // namespace kcx::host::check
