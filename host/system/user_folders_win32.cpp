// The user's folders on Windows.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "system/user_folders.h"

namespace kcx::host {

std::string ExecutableFolder(const char* argv0) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A path that does not fit is cut and gives MAX_PATH as its length, so only a smaller result is
  // whole.
  if (length > 0 && length < MAX_PATH) {
    return std::filesystem::path(std::string(path, length)).parent_path().string();
  }
  std::error_code failure;
  return std::filesystem::absolute(argv0, failure).parent_path().string();
}

std::string UserConfigFolder() {
  const char* appData = std::getenv("APPDATA");
  // An unset variable gives null, from which a std::string must not be built.
  return appData != nullptr ? appData : "";
}

std::string UserStateFolder() {
  const char* localAppData = std::getenv("LOCALAPPDATA");
  return localAppData != nullptr ? localAppData : "";
}

std::string MakePrivateFolder(const std::string& prefix) {
  // The temporary folder of a Windows user is the user's own.
  char temp[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof temp, temp);
  // For too small a buffer the result is the size needed, not a length written.
  if (length == 0 || length > MAX_PATH) return std::string();
  const unsigned long seed = GetCurrentProcessId() ^ GetTickCount();
  for (unsigned long attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    // With seed 0 the names tried end in -00000000, -00009E37 and so on.
    std::snprintf(name, sizeof name, "-%08lX",
                  (seed * 2654435761ul + attempt * 40503ul) & 0xFFFFFFFFul);
    const std::string folder = std::string(temp, length) + prefix + name;
    // Creation fails if the name exists, so a returned folder is new; other errors would not be
    // cured by another name.
    if (CreateDirectoryA(folder.c_str(), nullptr)) return folder;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return std::string();
}

}  // namespace kcx::host
