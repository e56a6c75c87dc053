// The user's folders on POSIX systems, as the XDG base directory rules say.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "system/path_text.h"
#include "system/user_folders.h"

namespace kcx::host {

std::string ExecutableFolder(const char* argv0) {
  std::error_code failure;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failure);
  // Where the link cannot be read, argv0 is taken against the current folder, so a relative one
  // gives the right answer only while that folder is still the one the program was started in.
  if (failure) self = std::filesystem::absolute(PathOf(argv0), failure);
  return TextOf(self.parent_path());
}

std::string UserConfigFolder() {
  // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory
  // rules say.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An empty value fails this test as well, its first character being the closing null, and so
  // counts as unset.
  if (config != nullptr && config[0] == '/') return config;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config";
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  // getpwuid_r also returns 0 when the user has no entry, so `found` is tested too. The entry's
  // strings lie in `buffer`, hence the copy made before returning.
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return std::string(found->pw_dir) + "/.config";
  }
  return std::string();
}

// Goes by the environment alone: with neither variable an absolute path, the result is empty.
std::string UserStateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return state;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state";
  return std::string();
}

// `prefix` must be a relative name, since joining an absolute path to `temp` would replace it.
std::string MakePrivateFolder(const std::string& prefix) {
  std::error_code failure;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(failure);
  if (failure) return std::string();
  // mkdtemp makes it anew, mode 0700, under a name nobody could take first.
  std::string name = TextOf(temp / PathOf(prefix + "-XXXXXX"));
  // mkdtemp writes over the six X's in place, so `name` itself becomes the result:
  // "/tmp/kcx-XXXXXX" might turn into "/tmp/kcx-a1B2c3".
  return mkdtemp(name.data()) != nullptr ? name : std::string();
}

std::string_view SettingsFileHelp() {
  return
      R"text($XDG_CONFIG_HOME/kcxhost/kcxhost.ini (or ~/.config/kcxhost/kcxhost.ini).
)text";
}

std::string_view UserFoldersHelp() {
  // These paths are written out by hand and must change together with UserConfigFolder and
  // UserStateFolder.
  return
      R"text(  XDG_CONFIG_HOME   the settings file is $XDG_CONFIG_HOME/kcxhost/kcxhost.ini
                    (an absolute path; else ~/.config/kcxhost/kcxhost.ini)
  XDG_STATE_HOME    the history is $XDG_STATE_HOME/kcxhost/history (an
                    absolute path; else ~/.local/state/kcxhost/history)
  APPDATA           on Windows, the settings file is
                    %APPDATA%\kcxhost\kcxhost.ini (the history
                    %LOCALAPPDATA%\kcxhost\history)

Files:
  ~/.config/kcxhost/kcxhost.ini      the settings file handed to the modules
                                     (or --ini FILE)
  ~/.local/state/kcxhost/history     the line mode's history, one line each
  ../lib/kcx/*.KCX                   the modules, from the folder of kcxhost
)text";
}

}  // namespace kcx::host
