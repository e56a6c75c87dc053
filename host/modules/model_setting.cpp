/*
 * Records what a settings file and the model reading it look like at one moment, so that two
 * moments can be compared. A snapshot pairs the file's size, time and content hash with the
 * model's results for a fixed set of probe colours. A separate check looks for the reason a save
 * did not take, from the file outward to its disk. Failed file queries yield an empty result
 * instead of an exception.
 */
#include "modules/model_setting.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "modules/setting_file_lock.h"
#include "platform.h"
#include "system/path_text.h"

namespace kcx::host {
namespace {

namespace fs = std::filesystem;

// Black, white, a grey, the primaries and a dark blue: enough for a scale,
// a channel order or a rounding change to show in at least one of them.
constexpr RGBColor kProbes[] = {{0, 0, 0},   {255, 255, 255}, {128, 128, 128}, {255, 0, 0},
                                {0, 255, 0}, {0, 0, 255},     {10, 20, 30}};

// True if any of the three write bits is set, whoever the process runs as: mode 0444 gives false,
// 0464 true.
bool Writable(fs::perms perms) {
  return (perms & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) !=
         fs::perms::none;
}

}  // namespace

std::optional<SettingFileState> TakeSettingFileState(const std::string& iniPath) {
  std::error_code failure;
  const fs::path file = PathOf(iniPath);
  // Checked before opening: a FIFO would block the open, a device never end.
  if (!fs::is_regular_file(file, failure)) return std::nullopt;
  SettingFileState state;
  state.size = fs::file_size(file, failure);
  if (failure) return std::nullopt;
  state.modified = fs::last_write_time(file, failure).time_since_epoch().count();
  if (failure) return std::nullopt;
  // An oversized file is not read: its hash keeps the initial value, and only size and time can
  // show a change.
  if (state.size > kcx::platform::kSettingsFileMaxBytes) return state;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // FNV-1a, 64 bits: a change of any byte changes it.
  constexpr uint64_t kFnvOffsetBasis = 14695981039346656037u;
  constexpr uint64_t kFnvPrime = 1099511628211u;
  state.hash = kFnvOffsetBasis;
  char block[1 << 16];
  uint64_t left = kcx::platform::kSettingsFileMaxBytes + 1;  // a file that grew shows as changed
  // A short last block sets the stream's fail state but still has a count above zero, so it is
  // hashed; the next read gets nothing and ends the loop.
  while (left > 0 &&
         in.read(block, static_cast<std::streamsize>(std::min<uint64_t>(left, sizeof block)))
                 .gcount() > 0) {
    const auto got = static_cast<std::size_t>(in.gcount());
    for (std::size_t i = 0; i < got; ++i) {
      // Without the cast, a byte from 0x80 up would sign-extend where char is signed and disturb
      // the hash's upper bits.
      state.hash = (state.hash ^ static_cast<unsigned char>(block[i])) * kFnvPrime;
    }
    left -= got;
  }
  return state;
}

SettingSnapshot TakeSettingSnapshot(Model& model, const std::string& iniPath) {
  SettingSnapshot snapshot;
  snapshot.file = TakeSettingFileState(iniPath);
  model.ToValues(kProbes, snapshot.results);
  return snapshot;
}

// Compares exactly, with no tolerance, and ignores the file states.
bool SameResults(const SettingSnapshot& before, const SettingSnapshot& after) {
  if (before.results.size() != after.results.size()) return false;
  for (std::size_t i = 0; i < before.results.size(); ++i) {
    const Notation& a = before.results[i];
    const Notation& b = after.results[i];
    if (a.kind != b.kind || a.text != b.text || a.numbers[0] != b.numbers[0] ||
        a.numbers[1] != b.numbers[1] || a.numbers[2] != b.numbers[2]) {
      return false;
    }
  }
  return true;
}

// The first cause found wins, and an empty string means none was. A query that fails rules nothing
// in, so the search moves on.
std::string WhyNotSaved(const std::string& iniPath) {
  std::error_code failure;
  const fs::path file = PathOf(iniPath);
  const fs::file_status status = fs::status(file, failure);
  if (!failure && fs::exists(status) && !Writable(status.permissions())) {
    return "the file is read-only";
  }
  const std::string held = WhyNotReplaceable(iniPath);
  if (!held.empty()) return held;
  const fs::path folder = file.parent_path();
  const fs::file_status folderStatus = fs::status(folder, failure);
  if (!failure && !Writable(folderStatus.permissions())) {
    return "its folder is not writable";
  }
  const fs::space_info space = fs::space(folder, failure);
  if (!failure && space.available == 0) return "the disk is full";
  return std::string();
}

}  // namespace kcx::host
