// kcxhost plane: a picture of a slice of a model's value space, each value
// shown as the colour the model's XtoRGB gives for it.
#ifndef KCX_HOST_PLANE_H
#define KCX_HOST_PLANE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/picture.h"
#include "modules/models.h"

namespace kcx::host {

// Which numbers of a model's value run across and down the picture, over
// which ranges, and what the others hold. The numbers are found in a value as
// the model's description says (a ThreeNumbers value's three components, a
// SingleNumber's three low bytes, a Text value's comma-separated numbers); a
// model without a description can be drawn only from three components.
struct Slice {
  int32_t kind = 0;
  ModelDescription::Numbers form = ModelDescription::Numbers::kComponents;
  std::vector<std::string> names;  // "hue", "lightness", ...: for messages
  std::vector<int32_t> low, high;  // each number's range over all colours
  std::size_t across = 0, down = 1;
  std::vector<int32_t> held;  // every number's value; the axes' are ignored
  int32_t step = 1;           // between neighbouring pixels, on both axes
};

// Plans the slice for `model`. The ranges are those of the values RGBtoX
// gives over all colours. The axes and the held values follow the model's
// description (its folder's *_description.cpp); a model without one has the
// first number across, the second down, the rest held at the middle of their
// ranges.
// `at`, if not empty, gives the held numbers in their order, comma-separated.
// An axis longer than 1024 values is sampled in even steps.
bool PlanSlice(Model& model, std::string_view at, Slice& slice, std::string& error);

// The slice drawn with each value `scale` by `scale` pixels: low to high
// from left to right, high to low from top to bottom (larger values up, as
// on a graph). A value the model refuses shows as a checker of two greys in
// squares of kCheckerSize pixels. `shownValues`, if given, is set to the
// number of values the model took.
Picture DrawSlice(Model& model, const Slice& slice, uint32_t scale,
                  uint64_t* shownValues = nullptr);

constexpr uint32_t kCheckerSize = 8;
constexpr uint8_t kCheckerLight = 0x99;  // the square at the top left
constexpr uint8_t kCheckerDark = 0x66;

}  // namespace kcx::host

#endif  // KCX_HOST_PLANE_H
