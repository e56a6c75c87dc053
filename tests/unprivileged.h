// For tests of files that a user may not read or write: permissions mean
// nothing to root, so a test running as root does that part in a child
// process that has become an ordinary user first.
#ifndef KCX_TESTS_UNPRIVILEGED_H
#define KCX_TESTS_UNPRIVILEGED_H

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <system_error>

namespace kcx::test {

// The user and group that root becomes: "nobody" and "nogroup" on Debian.
inline constexpr uid_t kUnprivilegedUser = 65534;
inline constexpr gid_t kUnprivilegedGroup = 65534;

inline bool RunningAsRoot() {
  return ::geteuid() == 0;
}

// Gives `path` and everything under it to the user that
// BecomeUnprivileged() makes the process, when running as root; elsewhere
// the files are the test's own already. False if that fails.
inline bool GiveToUnprivilegedUser(const std::filesystem::path& path) {
  if (!RunningAsRoot()) return true;
  std::error_code failure;
  if (::chown(path.c_str(), kUnprivilegedUser, kUnprivilegedGroup) != 0) return false;
  if (!std::filesystem::is_directory(path, failure)) return true;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path, failure)) {
    if (::lchown(entry.path().c_str(), kUnprivilegedUser, kUnprivilegedGroup) != 0) return false;
  }
  return !failure;
}

// In a child process: drops root's privileges for good, so that file
// permissions apply. Does nothing for an ordinary user. False if that fails.
inline bool BecomeUnprivileged() {
  if (!RunningAsRoot()) return true;
  return ::setgroups(0, nullptr) == 0 && ::setgid(kUnprivilegedGroup) == 0 &&
         ::setuid(kUnprivilegedUser) == 0 && ::geteuid() != 0;
}

// Whether the unprivileged user may pass through every folder on the way to
// `path` and into it, asked of a child that has become that user. Always
// true for an ordinary user, whose tests' files are their own.
inline bool UnprivilegedUserCanReach(const std::filesystem::path& path) {
  if (!RunningAsRoot()) return true;
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) _exit(BecomeUnprivileged() && ::access(path.c_str(), X_OK) == 0 ? 0 : 1);
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A place for the folder of a test that hands files to the unprivileged
// user: the temporary folder, or /tmp or /var/tmp where that one is out of
// the user's reach (as `mktemp -d` makes it, or anything under root's 0700
// home). Empty if none is in reach.
inline std::filesystem::path PlaceTheUnprivilegedUserCanReach() {
  std::error_code failure;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(failure);
  for (const std::filesystem::path& place :
       {temp, std::filesystem::path("/tmp"), std::filesystem::path("/var/tmp")}) {
    if (!place.empty() && UnprivilegedUserCanReach(place)) return place;
  }
  return {};
}

}  // namespace kcx::test

#endif  // KCX_TESTS_UNPRIVILEGED_H
