// A model's setting as the host shows it: the state its description names
// for the number in the settings file, read with the modules' own reader, and
// what a settings command changed, told by comparing the file's bytes and the
// module's results before and after.
#ifndef KCX_HOST_MODEL_SETTING_H
#define KCX_HOST_MODEL_SETTING_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model_description.h"
#include "models.h"

namespace kcx::host {

// The state the description names for `value`: the state of that number, or
// the last one; null if the description names no states.
const ModelDescription::SettingState* SettingStateOf(const ModelDescription* description,
                                                     int32_t value);

// The number the description's key holds in `iniPath`, as the module reads
// it at PluginInitialize (a missing key is the first state's number); empty
// for a model whose description names no setting.
std::optional<int32_t> ReadSettingValue(const ModelDescription* description,
                                        const std::string& iniPath);

// What a settings command may change: the settings file's bytes (none if it
// is missing) and the module's notation of a few probe colours.
struct SettingSnapshot {
  std::optional<std::string> file;
  std::vector<Notation> results;
};
SettingSnapshot TakeSettingSnapshot(Model& model, const std::string& iniPath);
bool SameResults(const SettingSnapshot& before, const SettingSnapshot& after);

// Why a file could not be written where that can be seen from outside: "the
// file is read-only", "its folder is not writable", "the disk is full"; empty
// when nothing shows.
std::string WhyNotSaved(const std::string& iniPath);

}  // namespace kcx::host

#endif  // KCX_HOST_MODEL_SETTING_H
