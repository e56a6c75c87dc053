// A path inside the host is text, one form everywhere: UTF-8 on Windows, the
// file system's own bytes on POSIX. It becomes a std::filesystem::path, or
// the system's wide text on Windows, only through these, at the system's
// edge. One file per platform: path_text_posix.cpp, path_text_win32.cpp
// (with, for Windows alone, the conversions of path_text_win32.h).
#ifndef KCX_HOST_PATH_TEXT_H
#define KCX_HOST_PATH_TEXT_H

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace kcx::host {

// The path that `text` names, and the text of `path`. On Windows never
// through the narrow forms of std::filesystem::path, which the C++ library
// reads and writes in the ANSI code page: a name outside it would be lost.
std::filesystem::path PathOf(std::string_view text);
std::string TextOf(const std::filesystem::path& path);

// std::fopen of the file `path` names.
std::FILE* OpenFile(const std::string& path, const char* mode);

// The value of the environment variable `name`, which is ASCII; false if it
// is not set.
bool EnvironmentValue(const char* name, std::string& value);

// The settings file's path as a module is handed it. A module opens it with
// the system's 8-bit text functions: on Windows those read it in the
// process's ANSI code page, so the path is written in that code page, or,
// where it cannot be, as the file's short name (the file is made, empty, if
// it is not there yet, as a short name is the name of a file). False, with
// `why` one line, where the path has no form the module can open. On POSIX
// the path is the module's as it stands.
bool PathForModule(const std::string& path, std::string& moduleText, std::string& why);

}  // namespace kcx::host

#endif  // KCX_HOST_PATH_TEXT_H
