#include "commands/plane.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "commands/output.h"
#include "commands/session.h"
#include "notation/colour_input.h"
#include "notation/packed_colour.h"
#include "text/escape.h"

namespace kcx::host {
namespace {

constexpr uint32_t kColourCount = 1u << 24;
// The most values an axis shows; longer ranges are sampled.
constexpr int64_t kLongestAxis = 1024;

using Numbers = ModelDescription::Numbers;

// How the numbers of `kind` values are found: as the model's description
// says, or, for a model without one, only where the kind itself says (the
// three components); false where a picture cannot tell.
bool FormOf(const ModelDescription* description, int32_t kind, Numbers& form) {
  if (description != nullptr) {
    form = description->numbers;
    return true;
  }
  form = Numbers::kComponents;
  return kind == ThreeNumbers;
}

// The comma-separated whole numbers of a text value; false if it is not one.
bool TextNumbers(const char* text, std::vector<int32_t>& numbers) {
  numbers.clear();
  if (text == nullptr) return false;
  std::string_view rest = text;
  for (;;) {
    const std::size_t comma = rest.find(',');
    std::string_view field = rest.substr(0, comma);
    int32_t number = 0;
    auto [end, failure] = std::from_chars(field.data(), field.data() + field.size(), number);
    if (field.empty() || failure != std::errc() || end != field.data() + field.size()) return false;
    numbers.push_back(number);
    if (comma == std::string_view::npos) return true;
    rest.remove_prefix(comma + 1);
  }
}

// The numbers of one value, as Slice counts them.
bool NumbersOf(const XValue& value, Numbers form, std::vector<int32_t>& numbers) {
  switch (form) {
    case Numbers::kComponents:
      if (value.kind != ThreeNumbers) return false;
      numbers.assign({value.component1, value.component2, value.component3});
      return true;
    case Numbers::kPackedBytes: {
      if (value.kind != SingleNumber) return false;
      const auto packed = static_cast<uint32_t>(value.component1);
      numbers.assign({static_cast<int32_t>(packed & 0xFFu),
                      static_cast<int32_t>((packed >> 8) & 0xFFu),
                      static_cast<int32_t>((packed >> 16) & 0xFFu)});
      return true;
    }
    case Numbers::kCommaSeparated:
      return value.kind == Text && TextNumbers(value.text, numbers);
  }
  return false;
}

uint32_t AxisLength(const Slice& slice, std::size_t axis) {
  const int64_t span = static_cast<int64_t>(slice.high[axis]) - slice.low[axis];
  return static_cast<uint32_t>(span / slice.step + 1);
}

// The value the picture's column `x` and row `y` (counting values, not
// pixels) stand for, filled as the slice's form says; a Text value is
// written into `textStore`.
XValue SliceValue(const Slice& slice, uint32_t x, uint32_t y, std::string& textStore) {
  std::vector<int32_t> numbers = slice.held;
  numbers[slice.across] =
      static_cast<int32_t>(slice.low[slice.across] + static_cast<int64_t>(x) * slice.step);
  numbers[slice.down] =
      static_cast<int32_t>(slice.high[slice.down] - static_cast<int64_t>(y) * slice.step);
  XValue value{};
  value.kind = static_cast<XValueKind>(slice.kind);
  value.text = nullptr;
  switch (slice.form) {
    case Numbers::kComponents:
      value.component1 = numbers[0];
      value.component2 = numbers[1];
      value.component3 = numbers[2];
      break;
    case Numbers::kPackedBytes: {
      // Each byte as given, and carried into the next as the model packs them.
      const uint32_t packed = static_cast<uint32_t>(numbers[0]) +
                              (static_cast<uint32_t>(numbers[1]) << 8) +
                              (static_cast<uint32_t>(numbers[2]) << 16);
      value.component1 = static_cast<int32_t>(packed);
      break;
    }
    case Numbers::kCommaSeparated:
      textStore.clear();
      for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) textStore += ',';
        textStore += std::to_string(numbers[i]);
      }
      value.text = textStore.c_str();
      break;
  }
  return value;
}

// The numbers --at gives for the held ones, in their order, comma-separated.
bool ReadHeldNumbers(std::string_view at, const std::string& name, const Slice& slice,
                     const std::vector<std::size_t>& heldNumbers, std::vector<int32_t>& given,
                     std::string& error) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t comma = at.find(',', start);
    fields.push_back(TrimBlanks(at.substr(start, comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (fields.size() != heldNumbers.size()) {
    std::string heldNames;
    for (std::size_t i : heldNumbers) heldNames += (heldNames.empty() ? "" : ", ") + slice.names[i];
    error = "--at: " + name + " holds " + std::to_string(heldNumbers.size()) + " number" +
            (heldNumbers.size() == 1 ? "" : "s") + " (" + heldNames + "), not " +
            std::to_string(fields.size());
    return false;
  }
  for (std::string_view field : fields) {
    int32_t number = 0;
    auto [end, failure] = std::from_chars(field.data(), field.data() + field.size(), number);
    if (field.empty() || failure != std::errc() || end != field.data() + field.size()) {
      error = "--at: " + text::QuoteForMessage(field) + " is not a whole number";
      return false;
    }
    given.push_back(number);
  }
  return true;
}

// The ranges: what RGBtoX gives over every colour, from black's `numbers` on.
// They are asked for a batch at a time; a model that crashes on the way has
// told of it, and the ranges seen so far stand.
bool ScanRanges(Model& model, const std::string& name, std::vector<int32_t>& numbers, Slice& slice,
                std::string& error) {
  const std::size_t count = numbers.size();
  slice.low = numbers;
  slice.high = numbers;
  std::vector<RGBColor> colours;
  std::vector<Notation> notations;
  for (uint32_t first = 1; first < kColourCount && !model.crashed(); first += Model::kBatchMost) {
    colours.clear();
    notations.clear();
    for (uint32_t packed = first;
         packed < std::min<uint32_t>(first + Model::kBatchMost, kColourCount); ++packed) {
      colours.push_back(FromRRGGBB(packed));
    }
    model.ToValues(colours, notations);
    for (const Notation& notation : notations) {
      if (notation.kind != slice.kind || !NumbersOf(RecordOf(notation), slice.form, numbers) ||
          numbers.size() != count) {
        error = name + "'s values change their form from colour to colour";
        return false;
      }
      for (std::size_t i = 0; i < count; ++i) {
        slice.low[i] = std::min(slice.low[i], numbers[i]);
        slice.high[i] = std::max(slice.high[i], numbers[i]);
      }
    }
  }
  return true;
}

// The held numbers' values (as the description holds them, or as --at gave
// them) and the step that keeps the longer axis within kLongestAxis values.
void HoldAndStep(const ModelDescription* known, const std::vector<std::size_t>& heldNumbers,
                 const std::vector<int32_t>& given, Slice& slice) {
  using Held = ModelDescription::Held;
  const Held held = known != nullptr ? known->held : Held::kMiddle;
  for (std::size_t i = 0; i < slice.low.size(); ++i) {
    const int64_t middle = (static_cast<int64_t>(slice.low[i]) + slice.high[i]) / 2;
    slice.held.push_back(held == Held::kLow    ? slice.low[i]
                         : held == Held::kHigh ? slice.high[i]
                                               : static_cast<int32_t>(middle));
  }
  for (std::size_t i = 0; i < given.size(); ++i) slice.held[heldNumbers[i]] = given[i];
  int64_t longest = 1;
  for (std::size_t axis : {slice.across, slice.down}) {
    longest = std::max(longest, static_cast<int64_t>(slice.high[axis]) - slice.low[axis] + 1);
  }
  slice.step = static_cast<int32_t>((longest + kLongestAxis - 1) / kLongestAxis);
}

}  // namespace

bool PlanSlice(Model& model, std::string_view at, Slice& slice, std::string& error) {
  slice = Slice{};
  const std::string name = ShownName(model);
  std::vector<int32_t> numbers;
  const XValue black = model.ToValueRecord({0, 0, 0});
  slice.kind = black.kind;
  const ModelDescription* known = DescriptionOf(model.name());
  if (!FormOf(known, black.kind, slice.form) || !NumbersOf(black, slice.form, numbers) ||
      numbers.size() < 2) {
    // Why not, and what shows the model's values instead.
    const std::string instead = "; kcxhost convert --to " + name + " shows its values instead";
    if (known == nullptr && black.kind == Text) {
      error = name + "'s values are texts, whose parts the host cannot tell apart: plane draws " +
              "the models it knows and others whose values are three numbers" + instead;
    } else if (known == nullptr && black.kind == SingleNumber) {
      error = name + "'s values are single numbers, and a picture varies two: plane draws " +
              "the models it knows and others whose values are three numbers" + instead;
    } else {
      error = name + "'s values are not numbers that a picture can vary" + instead;
    }
    return false;
  }
  const std::size_t count = numbers.size();
  if (known != nullptr && known->labels.size() != count) known = nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    slice.names.push_back(known != nullptr ? known->labels[i] : "number " + std::to_string(i + 1));
  }
  if (known != nullptr) {
    slice.across = known->across;
    slice.down = known->down;
  }
  std::vector<std::size_t> heldNumbers;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != slice.across && i != slice.down) heldNumbers.push_back(i);
  }
  // What --at gives, read before the long part.
  std::vector<int32_t> given;
  if (!at.empty() && !ReadHeldNumbers(at, name, slice, heldNumbers, given, error)) return false;
  if (!ScanRanges(model, name, numbers, slice, error)) return false;
  HoldAndStep(known, heldNumbers, given, slice);
  return true;
}

Picture DrawSlice(Model& model, const Slice& slice, uint32_t scale, uint64_t* shownValues) {
  Picture picture;
  const uint32_t columns = AxisLength(slice, slice.across);
  const uint32_t rows = AxisLength(slice, slice.down);
  picture.width = columns * scale;
  picture.height = rows * scale;
  picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
  // A row at a time, each value with a text of its own.
  std::vector<std::string> texts(columns);
  std::vector<XValue> values(columns);
  std::vector<ColourResult> results;
  uint64_t taken = 0;
  for (uint32_t y = 0; y < rows; ++y) {
    for (uint32_t x = 0; x < columns; ++x) values[x] = SliceValue(slice, x, y, texts[x]);
    results.clear();
    model.ToColours(values, RGBColor{0, 0, 0}, results);
    for (uint32_t x = 0; x < columns; ++x) {
      const RGBColor colour = x < results.size() ? results[x].colour : RGBColor{0, 0, 0};
      const bool shown = x < results.size() && results[x].converted && colour.red <= 255 &&
                         colour.green <= 255 && colour.blue <= 255;
      taken += shown ? 1 : 0;
      for (uint32_t py = y * scale; py < (y + 1) * scale; ++py) {
        uint8_t* pixel =
            picture.pixels.data() + (static_cast<std::size_t>(py) * picture.width + x * scale) * 3;
        for (uint32_t px = x * scale; px < (x + 1) * scale; ++px, pixel += 3) {
          if (shown) {
            pixel[0] = static_cast<uint8_t>(colour.red);
            pixel[1] = static_cast<uint8_t>(colour.green);
            pixel[2] = static_cast<uint8_t>(colour.blue);
          } else {
            const bool light = ((px / kCheckerSize) + (py / kCheckerSize)) % 2 == 0;
            pixel[0] = pixel[1] = pixel[2] = light ? kCheckerLight : kCheckerDark;
          }
        }
      }
    }
  }
  if (shownValues != nullptr) *shownValues = taken;
  return picture;
}

}  // namespace kcx::host
