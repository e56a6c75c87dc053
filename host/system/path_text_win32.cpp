// Paths on Windows: UTF-8 inside the host, UTF-16 to the system, and the
// ANSI code page (or a short name) only where a module is handed one.
#include "system/path_text_win32.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <system_error>

#include "system/path_text.h"

namespace kcx::host {

std::wstring WideOf(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string Utf8Of(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

std::filesystem::path PathOf(std::string_view text) {
  return std::filesystem::path(WideOf(text));
}

std::string TextOf(const std::filesystem::path& path) {
  return Utf8Of(path.native());
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return _wfopen(WideOf(path).c_str(), WideOf(mode).c_str());
}

bool EnvironmentValue(const char* name, std::string& value) {
  const wchar_t* found = _wgetenv(WideOf(name).c_str());
  if (found == nullptr) return false;
  value = Utf8Of(found);
  return true;
}

namespace {

// `wide` in the process's ANSI code page, the one the 8-bit functions read
// text in; false where a character of it has no place there (a character
// that would come back as another, such as é as e, has none either).
bool AnsiOf(const std::wstring& wide, std::string& ansi) {
  ansi.clear();
  if (wide.empty()) return true;
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return false;
  ansi.assign(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), size, ansi.data(), length, nullptr, nullptr);
  const int back = MultiByteToWideChar(CP_ACP, 0, ansi.data(), length, nullptr, 0);
  std::wstring again(static_cast<std::size_t>(back > 0 ? back : 0), L'\0');
  if (back > 0) MultiByteToWideChar(CP_ACP, 0, ansi.data(), length, again.data(), back);
  return again == wide;
}

// The short (8.3) form of the existing file or folder `wide`; empty where
// the volume keeps none. KCX_TEST_NO_SHORT_NAMES, which the tests alone set,
// makes every volume one that keeps none (wine always has short names).
std::wstring ShortPathOf(const std::wstring& wide) {
  if (_wgetenv(L"KCX_TEST_NO_SHORT_NAMES") != nullptr) return std::wstring();
  const DWORD length = GetShortPathNameW(wide.c_str(), nullptr, 0);
  if (length == 0) return std::wstring();
  std::wstring shortPath(length, L'\0');
  const DWORD written = GetShortPathNameW(wide.c_str(), shortPath.data(), length);
  if (written == 0 || written >= length) return std::wstring();
  shortPath.resize(written);
  return shortPath;
}

// The short form of `path`: the short form of its longest part that exists,
// and the rest as it stands. A file that is not there yet, in a folder that
// is, is made first where its own name needs a short one.
std::wstring ShortFormOf(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code failure;
  if (!fs::exists(path, failure) && fs::is_directory(path.parent_path(), failure)) {
    std::string ansiName;
    if (!AnsiOf(path.filename().native(), ansiName)) {
      HANDLE made = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (made != INVALID_HANDLE_VALUE) CloseHandle(made);
    }
  }
  fs::path existing = path;
  fs::path rest;
  while (!existing.empty() && !fs::exists(existing, failure)) {
    if (existing == existing.parent_path()) return std::wstring();
    rest = rest.empty() ? existing.filename() : existing.filename() / rest;
    existing = existing.parent_path();
  }
  const std::wstring shortPath = ShortPathOf(existing.native());
  if (shortPath.empty()) return std::wstring();
  return rest.empty() ? shortPath : (fs::path(shortPath) / rest).native();
}

}  // namespace

bool PathForModule(const std::string& path, std::string& moduleText, std::string& why) {
  const std::filesystem::path file = PathOf(path);
  if (AnsiOf(file.native(), moduleText)) return true;
  const std::wstring shortForm = ShortFormOf(file);
  if (!shortForm.empty() && AnsiOf(shortForm, moduleText)) return true;
  why = "the path cannot be written in the system's code page (" + std::to_string(GetACP()) +
        ") and has no short name that can";
  return false;
}

}  // namespace kcx::host
