// The user's folders on Windows, asked of the system in UTF-16 and kept as
// UTF-8 (system/path_text.h), so that a folder named in any language is found.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "system/path_text.h"
#include "system/path_text_win32.h"
#include "system/user_folders.h"

namespace kcx::host {

std::string ExecutableFolder(const char* argv0) {
  // A path longer than MAX_PATH is cut by the call, which says so only by
  // filling the buffer: the buffer grows until the path fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) break;
    if (length < path.size()) {
      path.resize(length);
      return TextOf(std::filesystem::path(path).parent_path());
    }
    if (path.size() >= 32768) break;
    path.resize(path.size() * 2);
  }
  std::error_code failure;
  return TextOf(std::filesystem::absolute(PathOf(argv0), failure).parent_path());
}

std::string UserConfigFolder() {
  std::string folder;
  return EnvironmentValue("APPDATA", folder) ? folder : std::string();
}

std::string UserStateFolder() {
  std::string folder;
  return EnvironmentValue("LOCALAPPDATA", folder) ? folder : std::string();
}

std::string MakePrivateFolder(const std::string& prefix) {
  // The temporary folder of a Windows user is the user's own.
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) return std::string();
  const unsigned long seed = GetCurrentProcessId() ^ GetTickCount();
  for (unsigned long attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "-%08lX",
                  (seed * 2654435761ul + attempt * 40503ul) & 0xFFFFFFFFul);
    const std::wstring folder = std::wstring(temp, length) + WideOf(prefix + name);
    if (CreateDirectoryW(folder.c_str(), nullptr)) return Utf8Of(folder);
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return std::string();
}

std::string_view SettingsFileHelp() {
  return
      R"text(%APPDATA%\kcxhost\kcxhost.ini.
)text";
}

std::string_view UserFoldersHelp() {
  return
      R"text(  APPDATA           the settings file is %APPDATA%\kcxhost\kcxhost.ini
  LOCALAPPDATA      the history is %LOCALAPPDATA%\kcxhost\history

Files:
  %APPDATA%\kcxhost\kcxhost.ini      the settings file handed to the modules
                                     (or --ini FILE)
  %LOCALAPPDATA%\kcxhost\history     the line mode's history, one line each
  *.KCX                              the modules, beside kcxhost.exe
)text";
}

}  // namespace kcx::host
