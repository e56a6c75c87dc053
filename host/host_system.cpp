#include "host_system.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <cstdio>
#else
#include <iconv.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace kcx::host {

#ifdef _WIN32

bool StdinIsTerminal() {
  return _isatty(_fileno(stdin)) != 0;
}
bool StdoutIsTerminal() {
  return _isatty(_fileno(stdout)) != 0;
}

bool PrepareConsole() {
  SetConsoleOutputCP(CP_UTF8);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!StdoutIsTerminal() || !GetConsoleMode(out, &mode)) return false;
  // Consoles older than Windows 10 refuse this mode and show no colours.
  return SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void* OwnerWindow() {
  return GetConsoleWindow();
}

std::string ExecutableFolder(const char* argv0) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length > 0 && length < MAX_PATH) {
    return std::filesystem::path(std::string(path, length)).parent_path().string();
  }
  std::error_code failure;
  return std::filesystem::absolute(argv0, failure).parent_path().string();
}

std::string UserConfigFolder() {
  const char* appData = std::getenv("APPDATA");
  return appData != nullptr ? appData : "";
}

bool ConvertCp932(std::string_view cp932, std::string& utf8) {
  constexpr UINT kShiftJis = 932;
  utf8.clear();
  // One character at a time, so that a byte that does not convert (a lead
  // byte without a fitting trail byte) becomes U+FFFD and the rest goes on.
  std::size_t i = 0;
  while (i < cp932.size()) {
    const auto lead = static_cast<unsigned char>(cp932[i]);
    if (lead < 0x80) {
      utf8 += cp932[i++];
      continue;
    }
    const int length = IsDBCSLeadByteEx(kShiftJis, lead) && i + 1 < cp932.size() ? 2 : 1;
    wchar_t wide[2];
    const int units =
        MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS, cp932.data() + i, length, wide, 2);
    char bytes[8];
    const int written = units > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide, units, bytes,
                                                        sizeof bytes, nullptr, nullptr)
                                  : 0;
    if (written > 0) {
      utf8.append(bytes, static_cast<std::size_t>(written));
      i += static_cast<std::size_t>(length);
    } else {
      utf8 += "\xEF\xBF\xBD";  // U+FFFD
      ++i;
    }
  }
  return true;
}

#else

bool StdinIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}
bool StdoutIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

bool PrepareConsole() {
  const char* term = std::getenv("TERM");
  return StdoutIsTerminal() && !(term != nullptr && std::string_view(term) == "dumb");
}

void* OwnerWindow() {
  return nullptr;
}

std::string ExecutableFolder(const char* argv0) {
  std::error_code failure;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failure);
  if (failure) self = std::filesystem::absolute(argv0, failure);
  return self.parent_path().string();
}

std::string UserConfigFolder() {
  // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory
  // rules say.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return config;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config";
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return std::string(found->pw_dir) + "/.config";
  }
  return std::string();
}

bool ConvertCp932(std::string_view cp932, std::string& utf8) {
  static const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
  utf8.clear();
  iconv_t converter = iconv_open("UTF-8", "CP932");
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  // iconv's interface takes non-const input; it does not write through it.
  char* in = const_cast<char*>(cp932.data());
  std::size_t inLeft = cp932.size();
  while (inLeft > 0) {
    char buffer[256];
    char* end = buffer;
    std::size_t outLeft = sizeof buffer;
    std::size_t result = iconv(converter, &in, &inLeft, &end, &outLeft);
    const int error = errno;
    utf8.append(buffer, static_cast<std::size_t>(end - buffer));
    if (result == static_cast<std::size_t>(-1) && error != E2BIG) {
      // A byte that starts no code page 932 character, or half a character:
      // replace it and go on after it.
      utf8 += kReplacement;
      ++in;
      --inLeft;
      iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(converter);
  return true;
}

#endif

}  // namespace kcx::host
