// Paths on POSIX systems: a path is its bytes, unchanged both ways.
#include <cstdlib>

#include "system/path_text.h"

namespace kcx::host {

std::filesystem::path PathOf(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

std::string TextOf(const std::filesystem::path& path) {
  return path.native();
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

bool EnvironmentValue(const char* name, std::string& value) {
  const char* found = std::getenv(name);
  if (found == nullptr) return false;
  value = found;
  return true;
}

bool PathForModule(const std::string& path, std::string& moduleText, std::string&) {
  moduleText = path;
  return true;
}

}  // namespace kcx::host
