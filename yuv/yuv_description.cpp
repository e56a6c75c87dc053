// What the host shows of YUV beyond the contract.
#include "model_records.h"

namespace kcx::yuv {

namespace {
constexpr const char* kLabels[] = {"Y", "U", "V"};
}  // namespace

// The two colour differences across and down, luma held in the middle of its
// range: the familiar UV plane.
extern const ModelDescription kDescription{
    .labels = kLabels,
    .numbers = ModelDescription::Numbers::kComponents,
    .across = 1,
    .down = 2,
    .held = ModelDescription::Held::kMiddle,
    .ranges = "Y 0\u2013255, U, V -128\u2013128",
};

}  // namespace kcx::yuv
