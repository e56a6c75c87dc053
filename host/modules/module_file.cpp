#include "modules/module_file.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "modules/module_file_bytes.h"
#include "system/path_text.h"

namespace kcx::host {
namespace {

using file_reading::Window;

#ifdef _WIN32

class FileBytes : public ModuleBytes {
 public:
  explicit FileBytes(const std::string& path) {
    handle_ = CreateFileW(WideOf(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size{};
    if (handle_ != INVALID_HANDLE_VALUE && GetFileSizeEx(handle_, &size)) {
      size_ = static_cast<uint64_t>(size.QuadPart);
      open_ = true;
    }
  }
  ~FileBytes() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  bool open() const { return open_; }
  uint64_t size() const override { return size_; }
  bool ReadAt(uint64_t at, unsigned char* buffer, std::size_t count) override {
    while (count > 0) {
      OVERLAPPED where{};
      where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
      where.OffsetHigh = static_cast<DWORD>(at >> 32);
      DWORD got = 0;
      if (!ReadFile(handle_, buffer, static_cast<DWORD>(count), &got, &where) || got == 0)
        return false;
      buffer += got;
      at += got;
      count -= got;
    }
    return true;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  uint64_t size_ = 0;
  bool open_ = false;
};

#else

class FileBytes : public ModuleBytes {
 public:
  explicit FileBytes(const std::string& path) {
    descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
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
      const ssize_t got = pread(descriptor_, buffer, count, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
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

#endif

}  // namespace

bool ReadModuleBytes(ModuleBytes& source, ModuleFile& file, std::string& error,
                     std::span<const std::string_view> wanted) {
  file = ModuleFile{};
  if (source.size() > kLargestModuleFile) {
    error = "too large for a module";
    return false;
  }
  Window bytes(source);
  unsigned char magic[4] = {0, 0, 0, 0};
  const bool hasMagic = bytes.Read(0, magic, sizeof magic);
  if (hasMagic && bytes.size() >= 16 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' &&
      magic[3] == 'F') {
    return file_reading::ReadElf(bytes, file, error, wanted);
  }
  if (hasMagic && bytes.size() >= 64 && magic[0] == 'M' && magic[1] == 'Z')
    return file_reading::ReadPe(bytes, file, error, wanted);
  if (!hasMagic && bytes.size() >= sizeof magic) {
    error = "cannot be read";
    return false;
  }
  error = "neither an ELF shared object nor a Windows DLL";
  return false;
}

bool ReadModuleFile(const std::string& path, ModuleFile& file, std::string& error,
                    std::span<const std::string_view> wanted) {
  file = ModuleFile{};
  FileBytes source(path);
  if (!source.open()) {
    error = "cannot be read";
    return false;
  }
  return ReadModuleBytes(source, file, error, wanted);
}

}  // namespace kcx::host
