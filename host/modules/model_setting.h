// What a settings command changed, told by comparing the settings file's
// bytes and the module's results before and after, and why a file it could
// not write was not saved.
#ifndef KCX_HOST_MODEL_SETTING_H
#define KCX_HOST_MODEL_SETTING_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "modules/models.h"

namespace kcx::host {

// What a settings command may change: the settings file (none if it is
// missing or not a regular file) and the module's notation of a few probe
// colours. The file is kept as its size, its modification time and a hash of
// its bytes, read a block at a time, so that memory stays the same whatever
// the file; past the largest file the settings layer rewrites, only its size
// and time are looked at, as no write of the module can change the rest.
struct SettingFileState {
  uintmax_t size = 0;
  int64_t modified = 0;  // in the file clock's ticks
  uint64_t hash = 0;
  bool operator==(const SettingFileState&) const = default;
};
struct SettingSnapshot {
  std::optional<SettingFileState> file;
  std::vector<Notation> results;
};
// The settings file as a snapshot sees it; empty when it is missing or not a
// regular file.
std::optional<SettingFileState> TakeSettingFileState(const std::string& iniPath);
SettingSnapshot TakeSettingSnapshot(Model& model, const std::string& iniPath);
bool SameResults(const SettingSnapshot& before, const SettingSnapshot& after);

// Why a file could not be written where that can be seen from outside: "the
// file is read-only", "its folder is not writable", "the disk is full",
// "another program holds a lock on FILE"; empty when nothing shows.
std::string WhyNotSaved(const std::string& iniPath);

}  // namespace kcx::host

#endif  // KCX_HOST_MODEL_SETTING_H
