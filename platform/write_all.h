// Writing all of a buffer to a descriptor, for the POSIX platform layer.
#ifndef KCX_PLATFORM_WRITE_ALL_H
#define KCX_PLATFORM_WRITE_ALL_H

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace kcx::platform {

// Writes every byte, going on after a short write or an interrupted one.
// False on any other failure.
inline bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace kcx::platform

#endif  // KCX_PLATFORM_WRITE_ALL_H
