// The folders the host uses: its own, the user's settings and state folders,
// and private scratch folders. One file per platform: user_folders_posix.cpp,
// user_folders_win32.cpp.
#ifndef KCX_HOST_USER_FOLDERS_H
#define KCX_HOST_USER_FOLDERS_H

#include <string>
#include <string_view>

namespace kcx::host {

// The folder that holds the running program; `argv0` is the fallback.
std::string ExecutableFolder(const char* argv0);

// The folder of the user's settings files, in which the host keeps
// "kcxhost/kcxhost.ini": $XDG_CONFIG_HOME if it is an absolute path, else
// ~/.config; on Windows %APPDATA%. Empty when none can be found.
std::string UserConfigFolder();

// The folder of files the user's programs keep for themselves, such as a
// history of typed lines: $XDG_STATE_HOME if it is an absolute path, else
// ~/.local/state; on Windows %LOCALAPPDATA%. Empty when none can be found.
std::string UserStateFolder();

// named `prefix` and a few random characters, and returns its path ("" if
// none can be made). The caller removes it.
std::string MakePrivateFolder(const std::string& prefix);

// For --help: where the settings file is by default, as a sentence's end
// ("%APPDATA%\kcxhost\kcxhost.ini."), and the lines that name the user's
// folders' environment variables and the files kept in them.
std::string_view SettingsFileHelp();
std::string_view UserFoldersHelp();

}  // namespace kcx::host

#endif  // KCX_HOST_USER_FOLDERS_H
