#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "modules/setting_file_lock.h"

namespace kcx::host {

std::string WhyNotReplaceable(const std::string& iniPath) {
  // Without blocking: what is not a regular file was refused before.
  const int fd = ::open(iniPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0) {
    struct stat info {};
    const bool linked = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink > 1;
    // The writer waits a few seconds for the lock; one held still is why.
    const bool locked = !linked && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    if (linked) return "the file has other names (hard links), which replacing it would split";
    if (locked) return "another program holds a lock on " + iniPath;
  }
  return std::string();
}

}  // namespace kcx::host
