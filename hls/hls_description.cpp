// What the host shows of HLS beyond the contract.
#include "hls_setting.h"
#include "model_description.h"

namespace kcx::host {

namespace {
constexpr const char* kLabels[] = {"hue", "lightness", "saturation"};
}  // namespace

// Hue across, lightness down, saturation held at its top: the familiar
// picture of the hues, dark at the bottom and light at the top.
extern const ModelDescription kHLSDescription{
    .labels = kLabels,
    .numbers = ModelDescription::Numbers::kComponents,
    .across = 0,
    .down = 1,
    .held = ModelDescription::Held::kHigh,
    .settingsSection = hls::kSettingsSection,
    .settingsKey = hls::kSettingsKey,
};

}  // namespace kcx::host
