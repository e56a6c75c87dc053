/*
 * Matches a setting's number to one of its described states and reads that number from an ini
 * file; with no description or no states, both functions give nothing.
 */
#include "modules/model_description.h"

#include "platform.h"

namespace kcx::host {

const ModelDescription::SettingState* SettingStateOf(const ModelDescription* description,
                                                     int32_t value) {
  if (description == nullptr || description->settingStates.empty()) return nullptr;
  for (const ModelDescription::SettingState& state : description->settingStates) {
    if (state.value == value) return &state;
  }
  // A number no state lists gets the last state, so the order of the list matters.
  return &description->settingStates.back();
}

std::optional<int32_t> ReadSettingValue(const ModelDescription* description,
                                        const std::string& iniPath) {
  // The empty check also protects front() below, which is undefined on an empty list.
  if (description == nullptr || description->settingsKey == nullptr ||
      description->settingStates.empty()) {
    return std::nullopt;
  }
  return kcx::platform::ReadIntSetting(description->settingsSection, description->settingsKey,
                                       description->settingStates.front().value, iniPath.c_str());
}

}  // namespace kcx::host
