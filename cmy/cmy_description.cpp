// What the host shows of CMY beyond the contract.
#include "model_records.h"

namespace kcx::cmy {

namespace {
constexpr const char* kLabels[] = {"cyan", "magenta", "yellow"};
}  // namespace

// Cyan across, magenta down, yellow held at 0.
extern const ModelDescription kDescription{
    .labels = kLabels,
    .numbers = ModelDescription::Numbers::kComponents,
    .across = 0,
    .down = 1,
    .held = ModelDescription::Held::kLow,
    .ranges = "C, M, Y 0\u2013255",
};

}  // namespace kcx::cmy
