// What the host shows of HLS beyond the contract.
#include "hls_setting.h"
#include "model_records.h"

namespace kcx::hls {

namespace {
constexpr const char* kLabels[] = {"hue", "lightness", "saturation"};

// The module keeps 0 for the 0-255 scale and switches to 0-100 on anything else.
constexpr ModelDescription::SettingState kScales[] = {
    {0, "L, S 0\u2013255", "whether to switch L and S from 0\u2013255 to 0\u2013100"},
    {1, "L, S 0\u2013100", "whether to switch L and S from 0\u2013100 back to 0\u2013255"},
};
}  // namespace

// Hue across, lightness down, saturation held at its top: the familiar
// picture of the hues, dark at the bottom and light at the top.
extern const ModelDescription kDescription{
    .labels = kLabels,
    .numbers = ModelDescription::Numbers::kComponents,
    .across = 0,
    .down = 1,
    .held = ModelDescription::Held::kHigh,
    .settingsSection = kSettingsSection,
    .settingsKey = kSettingsKey,
    .settingStates = kScales,
    .settingsLanguage = "Japanese",
    .ranges = "H 0\u2013359",
};

}  // namespace kcx::hls
