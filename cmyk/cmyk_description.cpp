// What the host shows of CMYK beyond the contract.
#include "model_records.h"

namespace kcx::cmyk {

namespace {
constexpr const char* kLabels[] = {"cyan", "magenta", "yellow", "black"};
}  // namespace

// The value is the module's text, four numbers between commas. Cyan across,
// magenta down, yellow and black held at 0: the mixes of the first two inks.
extern const ModelDescription kDescription{
    .labels = kLabels,
    .numbers = ModelDescription::Numbers::kCommaSeparated,
    .across = 0,
    .down = 1,
    .held = ModelDescription::Held::kLow,
    .ranges = "C, M, Y, K 0\u2013255",
};

}  // namespace kcx::cmyk
