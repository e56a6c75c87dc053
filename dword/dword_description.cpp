// What the host shows of DWORD beyond the contract.
#include "model_records.h"

namespace kcx::dword {

namespace {
constexpr const char* kLabels[] = {"low byte", "second byte", "third byte"};
}  // namespace

// The one number is three bytes, red lowest: the low byte across, the second
// down, the third held at 0.
extern const ModelDescription kDescription{
    .labels = kLabels,
    .numbers = ModelDescription::Numbers::kPackedBytes,
    .across = 0,
    .down = 1,
    .held = ModelDescription::Held::kLow,
    .ranges = "0\u201316777215, 0x000000\u20130xFFFFFF",
    .hexDigits = 6,
};

}  // namespace kcx::dword
