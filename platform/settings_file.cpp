// The settings file where the Windows settings-file functions do not exist.
//
// Reading follows GetPrivateProfileIntA on the files users have, so that one
// settings file means the same on both systems:
// - a line is ended by LF, CRLF or a lone CR; a NUL byte ends the name or
//   the value it is in, not the line; a UTF-8 byte-order mark at the start
//   of the file is skipped;
// - blanks around a line, around names and around values are ignored;
// - "[name]" starts a section (the name ends at the line's last ']'); a line
//   starting with ';' is a comment; "name=value" is a key, and a line with
//   no '=' a key without a value (it reads as missing, and hides a later key
//   of its name); keys before the first section belong to nothing;
// - names match without regard to ASCII letter case; the first matching
//   section is the only one searched, and its first matching key wins.
//
// Writing changes only the bytes it must: the key's value in place, or one new
// key line after the section's last key, or a new section at the end of the
// file. The new contents go to a temporary file in the same directory, which
// then replaces the original by rename(), so the file is never seen half
// written, and any failure leaves the original as it was.
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform.h"
#include "write_all.h"

namespace kcx::platform {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Symbolic links followed before giving up, as the kernel does (ELOOP).
constexpr int kMaxLinkHops = 40;

// The bytes of the base name kept in a temporary file's name, so that the
// name stays short of NAME_MAX (255) whatever the settings file is called.
constexpr std::size_t kTempNameStemBytes = 64;

// Temporary names tried before giving up when all of them exist already.
constexpr int kTempNameAttempts = 100;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool IsLineEndByte(char c) {
  return c == '\r' || c == '\n';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Lead bytes of a two-byte character in code page 932; the byte after one is
// its trail byte, which may look like an ASCII letter (0x40..0xFC).
bool IsCp932LeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

char FoldAsciiCase(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Names are equal ignoring ASCII letter case. A two-byte code page 932
// character is compared exactly, so that a trail byte such as 'A' in 0x83 0x41
// does not match 'a' in the different character 0x83 0x61.
bool NamesMatch(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (IsCp932LeadByte(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
    } else if (FoldAsciiCase(a[i]) != FoldAsciiCase(b[i])) {
      return false;
    }
  }
  return true;
}

// One line of the file, as offsets into its bytes.
struct Line {
  std::size_t begin = 0;
  std::size_t textEnd = 0;  // where the line end starts (end of file if none)
  std::size_t end = 0;      // just after the line end (end of file if none)
};

// A name or a value ends at a NUL byte, as a C string does.
std::string_view UpToNul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

// Steps through the lines of a file; the byte-order mark is not part of any.
class LineReader {
 public:
  explicit LineReader(std::string_view bytes) : bytes_(bytes) {
    if (bytes_.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) {
      next_ = kUtf8ByteOrderMark.size();
    }
  }

  bool Next(Line& line) {
    if (next_ >= bytes_.size()) return false;
    line.begin = next_;
    std::size_t i = next_;
    while (i < bytes_.size() && !IsLineEndByte(bytes_[i])) ++i;
    line.textEnd = i;
    if (i < bytes_.size()) {
      const bool crlf = bytes_[i] == '\r' && i + 1 < bytes_.size() && bytes_[i + 1] == '\n';
      i += crlf ? 2 : 1;
    }
    line.end = i;
    next_ = i;
    return true;
  }

 private:
  std::string_view bytes_;
  std::size_t next_ = 0;
};

// Where a key is in a file, or where it would go.
struct KeyPlace {
  bool sectionFound = false;
  bool keyFound = false;
  bool needsEquals = false;    // the key's line has no '=' yet
  std::size_t valueBegin = 0;  // the value without the blanks around it
  std::size_t valueEnd = 0;
  // Just after the section's last key line, or after its header line when it
  // has no keys: where a missing key is added.
  std::size_t keyInsertAt = 0;
};

KeyPlace FindKey(std::string_view bytes, std::string_view section, std::string_view key) {
  KeyPlace place;
  LineReader reader(bytes);
  Line line;
  while (reader.Next(line)) {
    const std::string_view text = Trim(bytes.substr(line.begin, line.textEnd - line.begin));
    if (text.empty() || text.front() == ';') continue;
    const std::size_t close = text.rfind(']');
    if (text.front() == '[' && close != std::string_view::npos) {
      // Only the first section of the name is searched: the next header ends it.
      if (place.sectionFound) break;
      if (NamesMatch(UpToNul(Trim(text.substr(1, close - 1))), section)) {
        place.sectionFound = true;
        place.keyInsertAt = line.end;
      }
      continue;
    }
    if (!place.sectionFound) continue;
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
      // The whole line is the key's name; writing gives it "=" and the value.
      if (!NamesMatch(UpToNul(text), key)) continue;
      place.keyFound = true;
      place.needsEquals = true;
      place.valueBegin = static_cast<std::size_t>(text.data() + text.size() - bytes.data());
      place.valueEnd = place.valueBegin;
      return place;
    }
    place.keyInsertAt = line.end;
    if (!NamesMatch(UpToNul(Trim(text.substr(0, equals))), key)) continue;
    const std::string_view afterEquals = text.substr(equals + 1);
    const std::string_view value = UpToNul(Trim(afterEquals));
    place.keyFound = true;
    // An empty value is replaced just after the '='.
    const char* valueStart = value.empty() ? afterEquals.data() : value.data();
    place.valueBegin = static_cast<std::size_t>(valueStart - bytes.data());
    place.valueEnd = place.valueBegin + value.size();
    return place;
  }
  return place;
}

// The value read as GetPrivateProfileIntA reads it: quotes around it dropped;
// empty gives the default; then blanks, an optional sign, "0x" for
// hexadecimal, "0o" for octal or "0b" for binary (lower case only, as
// RtlUnicodeStringToInteger takes them), and the digits of the base up to the
// first other character ("12abc" is 12, "abc" is 0, "0X1f" is 0). The number
// wraps modulo 2^32, computed unsigned.
int32_t ParseInteger(std::string_view value, int32_t defaultValue) {
  value = Trim(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  if (value.empty()) return defaultValue;
  std::size_t i = 0;
  while (i < value.size() && IsBlank(value[i])) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
    negative = value[i] == '-';
    ++i;
  }
  uint32_t base = 10;
  if (i + 1 < value.size() && value[i] == '0') {
    const char prefix = value[i + 1];
    base = prefix == 'x' ? 16 : prefix == 'o' ? 8 : prefix == 'b' ? 2 : 10;
    if (base != 10) i += 2;
  }
  uint32_t magnitude = 0;
  for (; i < value.size(); ++i) {
    const char c = value[i];
    uint32_t digit = base;  // not a digit
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    }
    if (digit >= base) break;
    magnitude = magnitude * base + digit;  // wraps modulo 2^32, as meant
  }
  if (negative) magnitude = 0u - magnitude;
  return static_cast<int32_t>(magnitude);  // modulo 2^32 (C++20)
}

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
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

// The bytes of a file, in pages mapped for the call and unmapped after it:
// the settings exports stay off the heap, as the modules' conversions do, and
// a file of any size fits.
class FileBytes {
 public:
  FileBytes() = default;
  ~FileBytes() {
    if (pages_ != nullptr) ::munmap(pages_, capacity_);
  }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  // Room for `size` bytes; false if the pages cannot be had.
  bool Reserve(std::size_t size) {
    if (size == 0) return true;
    void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return false;
    pages_ = static_cast<char*>(pages);
    capacity_ = size;
    return true;
  }
  char* data() { return pages_; }
  std::size_t capacity() const { return capacity_; }
  void SetSize(std::size_t size) { size_ = size; }
  std::string_view view() const { return {pages_ != nullptr ? pages_ : "", size_}; }

 private:
  char* pages_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

// Reads a regular file as it was when opened: its first st_size bytes (a
// file that grows meanwhile is read as it was, one that shrinks as what is
// left). Anything else (a directory, a FIFO, a device) is refused: opening
// without blocking, then checking, means that a FIFO in place of the file
// cannot hang the caller.
bool ReadRegularFile(const char* path, FileBytes& bytes, struct stat& info) {
  FileDescriptor fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return false;
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return false;
  if (!bytes.Reserve(static_cast<std::size_t>(info.st_size))) return false;
  std::size_t size = 0;
  while (size < bytes.capacity()) {
    const ssize_t got = ::read(fd.get(), bytes.data() + size, bytes.capacity() - size);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    size += static_cast<std::size_t>(got);
  }
  bytes.SetSize(size);
  return true;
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

// The line end to use for a line added at `at`: that of the line before it,
// so that an added line never joins its neighbours (a CR before an LF would
// read as one CRLF); at the end of a file with no final line end, the file's
// first line end; LF in a file that has none.
std::string_view LineEndFor(std::string_view bytes, std::size_t at) {
  if (at > 0 && bytes[at - 1] == '\n') {
    return (at > 1 && bytes[at - 2] == '\r') ? std::string_view("\r\n") : std::string_view("\n");
  }
  if (at > 0 && bytes[at - 1] == '\r') return "\r";
  const std::size_t first = bytes.find_first_of("\r\n");
  if (first == std::string_view::npos || bytes[first] == '\n') return "\n";
  return (first + 1 < bytes.size() && bytes[first + 1] == '\n') ? std::string_view("\r\n")
                                                                : std::string_view("\r");
}

// Whether text added at `at` must start on a new line: the bytes before it
// do not end with a line end (a byte-order mark alone counts as nothing).
bool NeedsLineBreakBefore(std::string_view bytes, std::size_t at) {
  if (at == 0 || IsLineEndByte(bytes[at - 1])) return false;
  return !(at == kUtf8ByteOrderMark.size() && bytes.substr(0, at) == kUtf8ByteOrderMark);
}

// The new file as the pieces to write one after another: the old bytes up to
// the change, what changes, and the old bytes after it.
struct Pieces {
  // Most for a new section: before, line break, "[", name, "]", line end,
  // key, "=", text, line end, after.
  std::string_view part[11];
  std::size_t count = 0;
  void Add(std::string_view piece) { part[count++] = piece; }
};

// The file's bytes with `key` set to `text` in `section`.
Pieces WithSetting(std::string_view bytes, std::string_view section, std::string_view key,
                   std::string_view text) {
  const KeyPlace place = FindKey(bytes, section, key);
  Pieces pieces;
  if (place.keyFound) {
    pieces.Add(bytes.substr(0, place.valueBegin));
    if (place.needsEquals) pieces.Add("=");
    pieces.Add(text);
    pieces.Add(bytes.substr(place.valueEnd));
    return pieces;
  }
  const std::size_t at = place.sectionFound ? place.keyInsertAt : bytes.size();
  const std::string_view lineEnd = LineEndFor(bytes, at);
  pieces.Add(bytes.substr(0, at));
  if (NeedsLineBreakBefore(bytes, at)) pieces.Add(lineEnd);
  if (!place.sectionFound) {
    pieces.Add("[");
    pieces.Add(section);
    pieces.Add("]");
    pieces.Add(lineEnd);
  }
  pieces.Add(key);
  pieces.Add("=");
  pieces.Add(text);
  pieces.Add(lineEnd);
  pieces.Add(bytes.substr(at));
  return pieces;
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

// Creates a new file in `folder` with a name no one uses, readable and
// writable only as `mode` and the umask allow.
int CreateTemporaryFile(std::string_view folder, std::string_view baseName, mode_t mode,
                        Path& tempPath) {
  static std::atomic<unsigned> counter{0};
  const int stem = static_cast<int>(std::min(baseName.size(), kTempNameStemBytes));
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    const int length = std::snprintf(
        tempPath.data(), Path::capacity(), "%.*s.%.*s.tmp%ld-%u", static_cast<int>(folder.size()),
        folder.data(), stem, baseName.data(), static_cast<long>(::getpid()), counter.fetch_add(1));
    if (length < 0 || static_cast<std::size_t>(length) >= Path::capacity()) return -1;
    const int fd =
        ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Writes `pieces` to a temporary file beside `path` and renames it over
// `path`. The temporary file is removed on every failure.
bool ReplaceFile(const Path& path, const Pieces& pieces, const struct stat* original) {
  const std::string_view folder = FolderOf(path.view());
  const std::string_view baseName = path.view().substr(folder.size());
  if (baseName.empty()) return false;
  Path tempPath;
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
    done = ::fchmod(fd.get(), original->st_mode & 07777) == 0;
  }
  for (std::size_t i = 0; done && i < pieces.count; ++i) done = WriteAll(fd.get(), pieces.part[i]);
  done = done && ::fsync(fd.get()) == 0;
  done = fd.Close() && done;
  done = done && ::rename(tempPath.c_str(), path.c_str()) == 0;
  if (!done) {
    ::unlink(tempPath.c_str());
    return false;
  }
  // Make the rename itself durable. The file is already replaced, whole, so a
  // folder that cannot be synced (some file systems refuse) is not a failure.
  Path folderPath;
  if (!folderPath.Assign(folder.empty() ? std::string_view(".") : folder)) return true;
  FileDescriptor folderFd(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.valid() && ::fsync(folderFd.get()) != 0) {
    // Nothing to undo; see above.
  }
  return true;
}

// A name or a value that would change the file's structure, and so could
// never be read back as written.
bool CanBeWritten(std::string_view section, std::string_view key, std::string_view text) {
  const auto hasLineEnd = [](std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
  };
  return !hasLineEnd(section) && !hasLineEnd(key) && !hasLineEnd(text) &&
         key.find('=') == std::string_view::npos && !key.empty() && key.front() != ';' &&
         key.front() != '[';
}

}  // namespace

int32_t ReadIntSetting(const char* section, const char* key, int32_t defaultValue,
                       const char* file) {
  if (section == nullptr || key == nullptr || file == nullptr) return defaultValue;
  FileBytes bytes;
  struct stat info;
  if (!ReadRegularFile(file, bytes, info)) return defaultValue;
  const KeyPlace place = FindKey(bytes.view(), Trim(section), Trim(key));
  if (!place.keyFound) return defaultValue;
  return ParseInteger(bytes.view().substr(place.valueBegin, place.valueEnd - place.valueBegin),
                      defaultValue);
}

// Deleting a key or a section (Windows' null text or key) is not offered:
// null arguments fail.
bool WriteTextSetting(const char* section, const char* key, const char* text, const char* file) {
  if (section == nullptr || key == nullptr || text == nullptr || file == nullptr) return false;
  const std::string_view sectionName = Trim(section);
  const std::string_view keyName = Trim(key);
  const std::string_view value = text;
  if (!CanBeWritten(sectionName, keyName, value)) return false;

  Path path;
  if (*file == '\0' || !ResolveLinks(file, path)) return false;
  FileBytes bytes;
  struct stat info;
  const bool exists = ::lstat(path.c_str(), &info) == 0;
  if (exists) {
    if (!S_ISREG(info.st_mode) || !MayReplace(path.c_str(), info)) return false;
    if (!ReadRegularFile(path.c_str(), bytes, info)) return false;
  } else if (errno != ENOENT) {
    return false;
  }
  return ReplaceFile(path, WithSetting(bytes.view(), sectionName, keyName, value),
                     exists ? &info : nullptr);
}

}  // namespace kcx::platform
