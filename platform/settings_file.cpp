// The settings file where the Windows settings-file functions do not exist:
// the file's part. What the text means, and how it changes, is
// settings_text.h; here the file is opened, locked, read and copied through
// one small buffer, so that memory stays the same whatever the file's size.
//
// Reading stops as soon as the answer is known, and at the largest file a
// write rewrites (kMaxRewriteBytes): the rest of a larger file reads as not
// there. A read that fails half way
// (an I/O error) is tried once more, then gives the default, as the Windows
// function does.
//
// Writing changes only the bytes it must: the key's value in place, or one new
// key line after the section's last key, or a new section at the end of the
// file. The new contents go to a temporary file in the same directory, which
// then replaces the original by rename(), so the file is never seen half
// written, and any failure leaves the original as it was. The new file takes
// the original's owner, permissions and extended attributes (its ACL among
// them). A file with more than one name is refused rather than written in
// place: a rename would split its hard links, and writing in place would give
// up the promise that no failure leaves the file half written.
//
// Writers of one file take turns: each holds an advisory lock (flock) on the
// settings file itself from its read to its rename, so that two programs
// writing different keys at once keep both. This is a lock between
// processes on a file, for the data in it; the modules still hold no lock of
// their own. The lock is on the file rather than on a lock file beside it,
// so that nothing is added to the user's folder; as a rename replaces the
// file, a writer that waited checks, once it has the lock, that the name
// still names the file it locked, and starts over on the new file if not. A
// file not yet made is made empty and exclusively (a writer that loses that
// race starts over on the winner's), then locked like any other. flock, not
// fcntl: fcntl's locks belong to the process and go with any descriptor of
// the file it closes, flock's to the open file, so threads exclude each other
// too. The wait is bounded (kLockWait): any user who can read a file can lock
// it, and a write must fail rather than hang.
//
// Programs that take no lock are still noticed: just before the rename the
// file must be as it was read (same file, size, change times); if not, the
// change is made again on what it holds now, a few times at most
// (kChangedRetries), then the write fails and the file is left as it is.
// A change made between that check and the rename is still lost; only a lock
// that every writer takes closes that window.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "file_replace.h"
#include "platform.h"
#include "settings_text.h"
#include "write_all.h"

namespace kcx::platform {
namespace {

using settings_text::Edit;
using settings_text::KeyScanner;

// Symbolic links followed before giving up, as the kernel does (ELOOP).
constexpr int kMaxLinkHops = 40;

// The most bytes of the base name kept in a temporary file's name, so that
// the name stays short of NAME_MAX (255) whatever the settings file is called.
// A longer name keeps its first kTempNameHeadBytes and a hash of the whole,
// so that files whose names start alike sweep only their own leftovers.
constexpr std::size_t kTempNameStemBytes = 64;
constexpr std::size_t kTempNameHashDigits = 16;
constexpr std::size_t kTempNameHeadBytes = kTempNameStemBytes - 1 - kTempNameHashDigits;

// Temporary names tried before giving up when all of them exist already.
constexpr int kTempNameAttempts = 100;

// The one buffer through which a file is read and copied.
constexpr std::size_t kBufferBytes = 8192;

// The largest file a write rewrites, and how far a read looks. Settings files
// are a few kilobytes; one of more than 16 MiB is not a settings file a
// program keeps, rewriting it would take as much disk again, and as long, on
// every change, and reading on past it would let a huge sparse file hold up
// every read.
constexpr off_t kMaxRewriteBytes = static_cast<off_t>(kSettingsFileMaxBytes);

// How long a write waits for another's lock, in all; and how often it makes
// its change again when a program that takes no lock changed the file.
constexpr long kLockWaitMilliseconds = 3000;
constexpr int kChangedRetries = 3;

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now and reports the result, which for a written file is the last
  // chance to learn of a failed write.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Reads into `buffer`, going on after an interruption: the bytes read, 0 at
// the end, -1 on failure.
ssize_t ReadSome(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// Feeds the file from its start to `scanner` until the answer is known, or
// up to kMaxRewriteBytes: what lies beyond reads as not there.
bool Scan(int fd, KeyScanner& scanner) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  char buffer[kBufferBytes];
  uint64_t left = kSettingsFileMaxBytes;
  while (left > 0) {
    const ssize_t got = ReadSome(fd, buffer, std::min<uint64_t>(left, sizeof buffer));
    if (got < 0) return false;
    if (got == 0) break;
    if (!scanner.Feed(buffer, static_cast<std::size_t>(got))) return true;
    left -= static_cast<uint64_t>(got);
  }
  scanner.Finish();
  return true;
}

// Opens a regular file for reading. Anything else (a directory, a FIFO, a
// device) is refused: opening without blocking, then checking, means that a
// FIFO in place of the file cannot hang the caller.
int OpenRegularFile(const char* path, int access) {
  FileDescriptor fd(::open(path, access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat info;
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return fd.Release();
}

// A path in a fixed buffer; a path longer than the system allows is refused.
class Path {
 public:
  bool Assign(std::string_view text) { return Assign(text, {}); }
  // `head` followed by `tail`.
  bool Assign(std::string_view head, std::string_view tail) {
    if (head.size() + tail.size() >= sizeof(text_)) return false;
    // Either part may lie in this buffer already: move, do not copy. An
    // empty part may have no address at all, which memmove must not be given.
    if (!tail.empty()) std::memmove(text_ + head.size(), tail.data(), tail.size());
    if (!head.empty()) std::memmove(text_, head.data(), head.size());
    size_ = head.size() + tail.size();
    text_[size_] = '\0';
    return true;
  }
  const char* c_str() const { return text_; }
  std::string_view view() const { return {text_, size_}; }
  char* data() { return text_; }
  static constexpr std::size_t capacity() { return PATH_MAX; }

 private:
  char text_[PATH_MAX] = {};
  std::size_t size_ = 0;
};

// The folder part of a path with its trailing '/', or "" for a bare name.
std::string_view FolderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

// Follows the path while it names a symbolic link, so that the link's target
// is replaced and the link stays a link. A missing final target is fine (it
// will be created); any other failure is not.
bool ResolveLinks(const char* file, Path& path) {
  if (!path.Assign(file)) return false;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
    if (!S_ISLNK(info.st_mode)) return true;
    Path target;
    const ssize_t length = ::readlink(path.c_str(), target.data(), Path::capacity());
    // A target that fills the buffer may have been cut short: give up.
    if (length <= 0 || static_cast<std::size_t>(length) >= Path::capacity()) return false;
    const std::string_view link(target.data(), static_cast<std::size_t>(length));
    const bool joined =
        link.front() == '/' ? path.Assign(link) : path.Assign(FolderOf(path.view()), link);
    if (!joined) return false;
  }
  return false;
}

// Windows refuses to write a read-only settings file, but rename() needs only
// write access to the folder and would quietly replace one. So a file is
// refused if the user may not write it, or if it has no write permission bit
// at all: that is how the Windows read-only attribute looks here, and it keeps
// even root from replacing a file that someone marked read-only.
bool MayReplace(const char* path, const struct stat& info) {
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
}

// The temporary file's name beside `path` is ".STEM.tmpPID-N"; STEM is the
// base name whole up to kTempNameStemBytes, else its head, '~' and the hash.
class TempStem {
 public:
  explicit TempStem(std::string_view baseName) {
    if (baseName.size() <= kTempNameStemBytes) {
      view_ = baseName;
      return;
    }
    // FNV-1a, 64 bits, of the whole name.
    uint64_t hash = 14695981039346656037u;
    for (const char c : baseName) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    std::memcpy(text_, baseName.data(), kTempNameHeadBytes);
    std::snprintf(text_ + kTempNameHeadBytes, sizeof text_ - kTempNameHeadBytes, "~%016llx",
                  static_cast<unsigned long long>(hash));
    view_ = std::string_view(text_, kTempNameStemBytes);
  }
  TempStem(const TempStem&) = delete;
  TempStem& operator=(const TempStem&) = delete;
  std::string_view view() const { return view_; }

 private:
  char text_[kTempNameStemBytes + 1] = {};
  std::string_view view_;
};

// Whether `name` is one of our temporary files for a file of `baseName`.
bool IsOurTemporaryName(std::string_view name, std::string_view baseName) {
  const TempStem stemName(baseName);
  const std::string_view stem = stemName.view();
  if (name.size() < 1 + stem.size() + 4 || name[0] != '.' || name.substr(1, stem.size()) != stem ||
      name.substr(1 + stem.size(), 4) != ".tmp") {
    return false;
  }
  name.remove_prefix(1 + stem.size() + 4);
  const auto digits = [&name] {
    std::size_t n = 0;
    while (n < name.size() && name[n] >= '0' && name[n] <= '9') ++n;
    name.remove_prefix(n);
    return n > 0;
  };
  if (!digits() || name.empty() || name.front() != '-') return false;
  name.remove_prefix(1);
  return digits() && name.empty();
}

// Removes the temporary files of ours left beside `path` by a writer that
// was killed: with the lock held, no other write of this file is running.
// The folder is read with getdents64 into a fixed buffer: opendir allocates.
void RemoveStaleTemporaryFiles(std::string_view folder, std::string_view baseName) {
  Path folderPath;
  if (!folderPath.Assign(folder.empty() ? std::string_view(".") : folder)) return;
  FileDescriptor folderFd(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folderFd.valid()) return;
  alignas(8) char entries[4096];
  for (;;) {
    const ssize_t got = ::getdents64(folderFd.get(), entries, sizeof entries);
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
      unsigned short length = 0;
      std::memcpy(&length, entries + at + offsetof(dirent64, d_reclen), sizeof length);
      const char* name = entries + at + offsetof(dirent64, d_name);
      if (IsOurTemporaryName(name, baseName)) ::unlinkat(folderFd.get(), name, 0);
      at += length;
    }
  }
}

// Creates a new file in `folder` with a name no one uses, readable and
// writable only as `mode` and the umask allow.
int CreateTemporaryFile(std::string_view folder, std::string_view baseName, mode_t mode,
                        Path& tempPath) {
  static std::atomic<unsigned> counter{0};
  const TempStem stemName(baseName);
  const std::string_view stem = stemName.view();
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    const int length =
        std::snprintf(tempPath.data(), Path::capacity(), "%.*s.%.*s.tmp%ld-%u",
                      static_cast<int>(folder.size()), folder.data(), static_cast<int>(stem.size()),
                      stem.data(), static_cast<long>(::getpid()), counter.fetch_add(1));
    if (length < 0 || static_cast<std::size_t>(length) >= Path::capacity()) return -1;
    const int fd =
        ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Copies the bytes of `from` in [begin, end) to `to`; `end` 0 means to the
// end of the file.
bool Copy(int from, uint64_t begin, uint64_t end, bool toEnd, int to) {
  if (::lseek(from, static_cast<off_t>(begin), SEEK_SET) != static_cast<off_t>(begin)) {
    return false;
  }
  char buffer[kBufferBytes];
  uint64_t left = end - begin;
  while (toEnd || left > 0) {
    const std::size_t want = toEnd ? sizeof buffer : std::min<uint64_t>(left, sizeof buffer);
    const ssize_t got = ReadSome(from, buffer, want);
    if (got < 0) return false;
    if (got == 0) return toEnd;  // a file shorter than it was read: changed
    if (!WriteAll(to, std::string_view(buffer, static_cast<std::size_t>(got)))) return false;
    if (!toEnd) left -= static_cast<uint64_t>(got);
  }
  return true;
}

// Copies the extended attributes of `from` onto `to`: the user's own
// (user.*) and the POSIX ACL (system.posix_acl_access and _default), which a
// replacement by rename would otherwise drop. One that cannot be copied fails
// the write, as the file would lose it; only the security labels, which the
// system gives each new file itself and only it may change, are left to it.
// A file system without attributes has none to copy.
bool CopyAttributes(int from, int to) {
  char names[kBufferBytes];
  const ssize_t listed = ::flistxattr(from, names, sizeof names);
  if (listed < 0) return errno == ENOTSUP;
  char value[kBufferBytes];
  for (ssize_t at = 0; at < listed;) {
    const char* name = names + at;
    at += static_cast<ssize_t>(std::strlen(name)) + 1;
    if (std::strncmp(name, "security.", 9) == 0) continue;
    const ssize_t size = ::fgetxattr(from, name, value, sizeof value);
    if (size < 0 || ::fsetxattr(to, name, value, static_cast<std::size_t>(size), 0) != 0) {
      return false;
    }
  }
  return true;
}

// Writes the changed file to a temporary file beside `path`: the same name
// is then renamed over it. The temporary file is removed on every failure.
bool WriteTemporary(const Path& path, int from, const Edit& edit, settings_text::Encoding encoding,
                    const struct stat* original, Path& tempPath) {
  const std::string_view folder = FolderOf(path.view());
  const std::string_view baseName = path.view().substr(folder.size());
  // A new file gets 0666 less the umask, as any new file; a replaced file gets
  // the original's permissions below, so it starts private.
  FileDescriptor fd(CreateTemporaryFile(folder, baseName, original ? 0600 : 0666, tempPath));
  if (!fd.valid()) return false;
  bool done = true;
  if (original != nullptr) {
    // Only root may give the new file the old owner, and others only a group
    // they belong to; where that is refused the replacement is ours, as any
    // replacement by rename must be.
    if (original->st_uid != ::geteuid() || original->st_gid != ::getegid()) {
      if (::fchown(fd.get(), original->st_uid, original->st_gid) != 0) {
        // Not an error: the contents and the permissions are what matter.
      }
    }
    done = ::fchmod(fd.get(), original->st_mode & 07777) == 0 && CopyAttributes(from, fd.get());
  }
  const int to = fd.get();
  done = done && Copy(from, 0, edit.keepTo, false, to) &&
         settings_text::WritePieces(edit, encoding,
                                    [to](const char* bytes, std::size_t size) {
                                      return WriteAll(to, std::string_view(bytes, size));
                                    }) &&
         Copy(from, edit.resumeAt, 0, true, to);
  done = done && ::fsync(to) == 0;
  done = fd.Close() && done;
  if (!done) ::unlink(tempPath.c_str());
  return done;
}

// Makes the rename durable. The file is already replaced, whole, so a folder
// that cannot be synced (some file systems refuse) is not a failure.
void SyncFolder(std::string_view folder) {
  Path folderPath;
  if (!folderPath.Assign(folder.empty() ? std::string_view(".") : folder)) return;
  FileDescriptor folderFd(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.valid() && ::fsync(folderFd.get()) != 0) {
    // Nothing to undo; see above.
  }
}

long MillisecondsNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Takes the lock on `fd`, waiting until `deadline` at most.
bool Lock(int fd, long deadline) {
  long pause = 1;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (MillisecondsNow() >= deadline) return false;
    const timespec nap{0, pause * 1000000};
    ::nanosleep(&nap, nullptr);
    pause = std::min(pause * 2, 16L);
  }
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file as a writer read it: any change to it shows in one of these.
bool Unchanged(const struct stat& a, const struct stat& b) {
  return SameFile(a, b) && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

enum class Outcome { kWritten, kFailed, kStartOver };

// One write with the lock held on `fd`, which `path` names.
Outcome WriteLocked(const Path& path, int fd, bool madeEmpty, std::string_view section,
                    std::string_view key, std::string_view text) {
  const std::string_view folder = FolderOf(path.view());
  const std::string_view baseName = path.view().substr(folder.size());
  RemoveStaleTemporaryFiles(folder, baseName);
  for (int round = 0; round <= kChangedRetries; ++round) {
    struct stat read;
    if (::fstat(fd, &read) != 0 || !MayReplace(path.c_str(), read)) return Outcome::kFailed;
    // A rename would leave the file's other names with the old contents.
    if (read.st_nlink > 1) return Outcome::kFailed;
    if (read.st_size > kMaxRewriteBytes) return Outcome::kFailed;
    KeyScanner scanner(section, key);
    if (!Scan(fd, scanner)) return Outcome::kFailed;
    if (!settings_text::CanRewrite(scanner.encoding(), static_cast<uint64_t>(read.st_size), section,
                                   key, text)) {
      return Outcome::kFailed;
    }
    Path tempPath;
    const Edit edit = settings_text::PlanEdit(scanner, section, key, text);
    // The empty file made for this write is not an original to take after.
    const bool original = !(madeEmpty && read.st_size == 0);
    if (!WriteTemporary(path, fd, edit, scanner.encoding(), original ? &read : nullptr, tempPath)) {
      return Outcome::kFailed;
    }
    struct stat now;
    struct stat named;
    const bool same =
        ::fstat(fd, &now) == 0 && ::lstat(path.c_str(), &named) == 0 && SameFile(now, named);
    if (same && Unchanged(read, now)) {
      if (::rename(tempPath.c_str(), path.c_str()) != 0) {
        ::unlink(tempPath.c_str());
        return Outcome::kFailed;
      }
      SyncFolder(folder);
      return Outcome::kWritten;
    }
    ::unlink(tempPath.c_str());
    // Another program replaced the file: the write starts over on the new one.
    if (!same) return Outcome::kStartOver;
  }
  return Outcome::kFailed;
}

}  // namespace

bool ReplaceWithTail(const char* path, int fd, std::string_view head, uint64_t from) {
  Path target;
  if (path == nullptr || *path == '\0' || !ResolveLinks(path, target)) return false;
  struct stat read;
  struct stat named;
  if (::fstat(fd, &read) != 0 || ::lstat(target.c_str(), &named) != 0 || !SameFile(read, named) ||
      !S_ISREG(read.st_mode) || read.st_nlink > 1 || from > static_cast<uint64_t>(read.st_size)) {
    return false;
  }
  const std::string_view folder = FolderOf(target.view());
  RemoveStaleTemporaryFiles(folder, target.view().substr(folder.size()));
  Edit edit;
  edit.keepTo = 0;
  edit.resumeAt = from;
  edit.Add(head);
  Path tempPath;
  if (!WriteTemporary(target, fd, edit, settings_text::Encoding::kBytes, &read, tempPath)) {
    return false;
  }
  if (::rename(tempPath.c_str(), target.c_str()) != 0) {
    ::unlink(tempPath.c_str());
    return false;
  }
  SyncFolder(folder);
  return true;
}

int32_t ReadIntSetting(const char* section, const char* key, int32_t defaultValue,
                       const char* file) {
  if (section == nullptr || key == nullptr || file == nullptr) return defaultValue;
  for (int attempt = 0; attempt < 2; ++attempt) {
    FileDescriptor fd(OpenRegularFile(file, O_RDONLY));
    if (!fd.valid()) return defaultValue;
    KeyScanner scanner(section, key);
    if (Scan(fd.get(), scanner)) return scanner.Value(defaultValue);
  }
  return defaultValue;
}

// Deleting a key or a section (Windows' null text or key) is not offered:
// null arguments fail.
bool WriteTextSetting(const char* section, const char* key, const char* text, const char* file) {
  if (section == nullptr || key == nullptr || text == nullptr || file == nullptr) return false;
  const std::string_view sectionName = settings_text::Trim(section);
  const std::string_view keyName = settings_text::Trim(key);
  const std::string_view value = text;
  if (!settings_text::CanBeWritten(sectionName, keyName, value)) return false;

  Path path;
  if (*file == '\0' || !ResolveLinks(file, path)) return false;
  if (FolderOf(path.view()).size() == path.view().size()) return false;  // no file name
  const long deadline = MillisecondsNow() + kLockWaitMilliseconds;
  for (;;) {
    struct stat info;
    bool madeEmpty = false;
    FileDescriptor fd;
    if (::lstat(path.c_str(), &info) == 0) {
      if (!S_ISREG(info.st_mode) || !MayReplace(path.c_str(), info)) return false;
      fd.Reset(OpenRegularFile(path.c_str(), O_RDWR));
      // Renamed away or replaced by something else meanwhile: look again.
      if (!fd.valid()) {
        if (errno != ENOENT || MillisecondsNow() >= deadline) return false;
        continue;
      }
    } else if (errno == ENOENT) {
      // Nothing to lock yet: make the file, empty, unless another writer
      // just did; then that one is locked instead.
      fd.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
      if (!fd.valid()) {
        if (errno != EEXIST || MillisecondsNow() >= deadline) return false;
        continue;
      }
      madeEmpty = true;
    } else {
      return false;
    }
    if (!Lock(fd.get(), deadline)) return false;
    struct stat locked;
    struct stat named;
    const bool stillNamed = ::fstat(fd.get(), &locked) == 0 && ::lstat(path.c_str(), &named) == 0 &&
                            SameFile(locked, named);
    if (!stillNamed) {
      if (MillisecondsNow() >= deadline) return false;
      continue;  // replaced while this writer waited: lock the new file
    }
    const Outcome outcome = WriteLocked(path, fd.get(), madeEmpty, sectionName, keyName, value);
    if (outcome == Outcome::kWritten) return true;
    if (outcome == Outcome::kFailed) {
      // A file this write made and could not fill goes again, so that a
      // failed first write leaves nothing; it is still the one locked.
      struct stat after;
      if (madeEmpty && ::lstat(path.c_str(), &after) == 0 && SameFile(after, locked) &&
          after.st_size == 0) {
        ::unlink(path.c_str());
      }
      return false;
    }
    if (MillisecondsNow() >= deadline) return false;
  }
}

}  // namespace kcx::platform
