// What another program holding the settings file keeps a write of it from:
// a lock held on it, or other names of the file, which replacing it would
// split. One file per platform: setting_file_lock_posix.cpp,
// setting_file_lock_win32.cpp.
#ifndef KCX_HOST_SETTING_FILE_LOCK_H
#define KCX_HOST_SETTING_FILE_LOCK_H

#include <string>

namespace kcx::host {

// Why the file at `iniPath` cannot be replaced now, in one line; empty where
// nothing shows (or the system has no such thing to show).
std::string WhyNotReplaceable(const std::string& iniPath);

}  // namespace kcx::host

#endif  // KCX_HOST_SETTING_FILE_LOCK_H
