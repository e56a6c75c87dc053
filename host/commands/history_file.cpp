#include "commands/history_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "file_replace.h"
#include "write_all.h"

namespace kcx::host {
namespace {

constexpr std::string_view kCookie = "_HiStOrY_V2_";

// What a session reads from the end of the file at most: a thousand lines of
// a kilobyte each, so that a huge file costs no more than a short one.
constexpr uint64_t kReadTailBytes = uint64_t{1} << 20;

// How far back an append looks for the lines that tell it to cut the file. A
// file whose last lines are longer than that is left as it is, as it is not
// one these writes made.
constexpr uint64_t kTrimScanBytes = uint64_t{8} << 20;

// The block a file is read backwards in.
constexpr std::size_t kBlockBytes = 1 << 16;

// How long an append waits for another session's lock, in all.
constexpr long kLockWaitMilliseconds = 1000;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Where the last `lines` lines of a file of `size` bytes start, looking back
// `budget` bytes at most. `found` is how many line starts were seen before
// `start`'s line (the last line's own end does not count); `whole` tells
// that the scan reached the file's first byte.
struct Tail {
  uint64_t start = 0;
  std::size_t found = 0;
  bool whole = false;
};
bool FindTail(int fd, uint64_t size, std::size_t lines, uint64_t budget, Tail& tail) {
  char block[kBlockBytes];
  // The last byte is the last line's end, or the middle of an unended line.
  uint64_t end = size > 0 ? size - 1 : 0;
  const uint64_t floor = size > budget ? size - budget : 0;
  tail.start = size;
  tail.found = 0;
  tail.whole = false;
  while (end > floor) {
    const uint64_t begin = std::max(floor, end >= kBlockBytes ? end - kBlockBytes : 0);
    const auto want = static_cast<std::size_t>(end - begin);
    ssize_t got;
    do {
      got = ::pread(fd, block, want, static_cast<off_t>(begin));
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(want)) return false;
    std::size_t left = want;
    while (const void* found = ::memrchr(block, '\n', left)) {
      left = static_cast<std::size_t>(static_cast<const char*>(found) - block);
      tail.start = begin + left + 1;
      if (++tail.found == lines) return true;
    }
    end = begin;
  }
  if (floor == 0) {
    tail.start = 0;
    tail.whole = true;
  }
  return true;
}

bool ReadAt(int fd, uint64_t at, std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got =
        ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

long MillisecondsNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool Lock(int fd) {
  const long deadline = MillisecondsNow() + kLockWaitMilliseconds;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if ((errno != EWOULDBLOCK && errno != EINTR) || MillisecondsNow() >= deadline) return false;
    const timespec nap{0, 5 * 1000000};
    ::nanosleep(&nap, nullptr);
  }
}

// Cuts the locked file back to its last `keep` lines once it holds more than
// twice as many. A file that cannot be cut is kept whole: it only grows.
void TrimLocked(const std::string& path, int fd, uint64_t size, std::size_t keep) {
  Tail tail;
  if (!FindTail(fd, size, 2 * keep + 1, kTrimScanBytes, tail) || tail.found <= 2 * keep) return;
  if (!FindTail(fd, size, keep, kTrimScanBytes, tail)) return;
  const std::string head = std::string(kCookie) + "\n";
  if (!kcx::platform::ReplaceWithTail(path.c_str(), fd, head, tail.start)) {
    // Kept whole; the next line tries again.
  }
}

}  // namespace

std::string EncodeHistoryLine(std::string_view line) {
  std::string encoded;
  encoded.reserve(line.size());
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      encoded += "\\\\";
    } else if (c == ' ' || c == '\t' || c == '\n') {
      const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                            static_cast<char>('0' + ((byte >> 3) & 7)),
                            static_cast<char>('0' + (byte & 7))};
      encoded.append(octal, sizeof octal);
    } else if (byte < 0x20 || byte == 0x7F) {
      encoded += "\\^";
      encoded += byte == 0x7F ? '?' : static_cast<char>(byte + '@');
    } else {
      encoded += c;  // bytes of 0x80 and up as they are, as libedit keeps UTF-8
    }
  }
  return encoded;
}

// strunvis: every form strvis writes, whatever its flags.
std::string DecodeHistoryLine(std::string_view encoded) {
  std::string line;
  line.reserve(encoded.size());
  const auto control = [](char c) { return c == '?' ? '\x7F' : static_cast<char>(c & 0x1F); };
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '\\' || i + 1 == encoded.size()) {
      line += encoded[i];
      continue;
    }
    const char c = encoded[++i];
    const std::string_view rest = encoded.substr(i + 1);
    if (c >= '0' && c <= '7') {
      unsigned value = static_cast<unsigned>(c - '0');
      for (int digit = 0;
           digit < 2 && i + 1 < encoded.size() && encoded[i + 1] >= '0' && encoded[i + 1] <= '7';
           ++digit) {
        value = value * 8 + static_cast<unsigned>(encoded[++i] - '0');
      }
      line += static_cast<char>(value & 0xFF);
    } else if (c == 'M' && rest.size() >= 2 && rest[0] == '-') {
      line += static_cast<char>(static_cast<unsigned char>(rest[1]) | 0x80);
      i += 2;
    } else if (c == 'M' && rest.size() >= 2 && rest[0] == '^') {
      line += static_cast<char>(static_cast<unsigned char>(control(rest[1])) | 0x80);
      i += 2;
    } else if (c == '^' && !rest.empty()) {
      line += control(rest[0]);
      i += 1;
    } else if (c == '$' || c == '\n') {
      // A hidden marker and an escaped line end stand for nothing.
    } else {
      constexpr std::string_view kLetters = "ntrbavfsE";
      constexpr std::string_view kMeans = "\n\t\r\b\a\v\f \x1B";
      const std::size_t at = kLetters.find(c);
      line += at != std::string_view::npos ? kMeans[at] : c;
    }
  }
  return line;
}

std::vector<std::string> ReadHistory(const std::string& path, std::size_t keep,
                                     std::string& problem) {
  std::vector<std::string> lines;
  // Without blocking: a FIFO in its place must not hold up the prompt.
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    if (errno != ENOENT) problem = std::strerror(errno);
    return lines;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    problem = kNotARegularFile;
    return lines;
  }
  const auto size = static_cast<uint64_t>(info.st_size);
  Tail tail;
  if (!FindTail(fd.get(), size, keep, kReadTailBytes, tail)) {
    problem = std::strerror(errno);
    return lines;
  }
  std::string bytes(static_cast<std::size_t>(size - tail.start), '\0');
  if (!ReadAt(fd.get(), tail.start, bytes)) {
    problem = "cannot be read";
    return lines;
  }
  std::string_view rest = bytes;
  if (tail.whole && rest.starts_with(kCookie)) {
    rest.remove_prefix(std::min(rest.find('\n'), rest.size() - 1) + 1);
  }
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string line = DecodeHistoryLine(rest.substr(0, end));
    // What a line mode would refuse to take is not brought back either.
    if (!line.empty() && line.find('\0') == std::string::npos) lines.push_back(std::move(line));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  if (lines.size() > keep) lines.erase(lines.begin(), lines.end() - static_cast<long>(keep));
  return lines;
}

bool AppendHistory(const std::string& path, std::string_view line, std::size_t keep,
                   std::string& problem) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const Descriptor fd(::open(
        path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600));
    if (fd.get() < 0) {
      problem = std::strerror(errno);
      return false;
    }
    struct stat locked {};
    if (::fstat(fd.get(), &locked) != 0 || !S_ISREG(locked.st_mode)) {
      problem = kNotARegularFile;
      return false;
    }
    if (!Lock(fd.get())) {
      problem = "another program holds a lock on it";
      return false;
    }
    // Cut back by another session while this one waited: append to the new
    // file instead.
    struct stat named {};
    if (::fstat(fd.get(), &locked) != 0 || ::stat(path.c_str(), &named) != 0 ||
        locked.st_dev != named.st_dev || locked.st_ino != named.st_ino) {
      continue;
    }
    std::string record = locked.st_size == 0 ? std::string(kCookie) + "\n" : std::string();
    // A file that does not end a line (another program's, or cut off) gets
    // one, so that this line is a line of its own.
    char last = '\n';
    if (locked.st_size > 0 && ::pread(fd.get(), &last, 1, locked.st_size - 1) == 1 &&
        last != '\n') {
      record += '\n';
    }
    record += EncodeHistoryLine(line);
    record += '\n';
    if (!kcx::platform::WriteAll(fd.get(), record)) {
      problem = std::strerror(errno);
      return false;
    }
    TrimLocked(path, fd.get(), static_cast<uint64_t>(locked.st_size) + record.size(), keep);
    return true;
  }
  problem = "replaced again and again while this session waited";
  return false;
}

}  // namespace kcx::host
