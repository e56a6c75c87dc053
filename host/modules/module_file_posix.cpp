// A module file's bytes and the format this system loads, on POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "modules/module_file_bytes.h"

namespace kcx::host {
namespace {

// open() tells whether the constructor succeeded; OpenModuleBytes asks it before handing the
// object out.
class FileBytes : public ModuleBytes {
 public:
  explicit FileBytes(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path names a FIFO, which the
    // S_ISREG test below then turns away.
    descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    // A directory opens read-only as well, so only a regular file sets open_; the destructor
    // closes the descriptor either way.
    if (descriptor_ >= 0 && fstat(descriptor_, &info) == 0 && S_ISREG(info.st_mode)) {
      size_ = static_cast<uint64_t>(info.st_size);
      open_ = true;
    }
  }
  ~FileBytes() override {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  bool open() const { return open_; }
  uint64_t size() const override { return size_; }
  bool ReadAt(uint64_t at, unsigned char* buffer, std::size_t count) override {
    while (count > 0) {
      // pread may give fewer bytes than asked, so the loop moves on by what came.
      const ssize_t got = pread(descriptor_, buffer, count, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      // Zero means the end of the file: a range running past it fails, though buffer may already
      // hold its first part.
      if (got <= 0) return false;
      buffer += got;
      at += static_cast<uint64_t>(got);
      count -= static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  int descriptor_ = -1;
  uint64_t size_ = 0;
  bool open_ = false;
};

}  // namespace

std::unique_ptr<ModuleBytes> OpenModuleBytes(const std::string& path) {
  auto bytes = std::make_unique<FileBytes>(path);
  if (!bytes->open()) return nullptr;
  return bytes;
}

ModuleFile::Format NativeModuleFormat() {
  return ModuleFile::kElf;
}

std::string NativeModuleDescription() {
  return std::string("ELF ") + (sizeof(void*) == 8 ? "64" : "32") + "-bit";
}

}  // namespace kcx::host
