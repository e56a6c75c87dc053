// A module file's bytes and the format this system loads, on Windows.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "modules/module_file_bytes.h"
#include "system/path_text.h"
#include "system/path_text_win32.h"

namespace kcx::host {
namespace {

class FileBytes : public ModuleBytes {
 public:
  explicit FileBytes(const std::string& path) {
    // Others may hold the file open for reading or writing meanwhile, but not for deleting, which
    // the share flags leave out.
    handle_ = CreateFileW(WideOf(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size{};
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null, so that value also marks
    // "nothing to close" for the destructor.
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
      // The handle is opened without FILE_FLAG_OVERLAPPED, so the read still waits for its data
      // and only takes its start from here. The 64-bit offset goes in two halves: 0x100000010
      // becomes Offset 0x10 and OffsetHigh 1.
      OVERLAPPED where{};
      where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
      where.OffsetHigh = static_cast<DWORD>(at >> 32);
      DWORD got = 0;
      // No bytes means the end of the file, so a range reaching past it fails.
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

}  // namespace

std::unique_ptr<ModuleBytes> OpenModuleBytes(const std::string& path) {
  auto bytes = std::make_unique<FileBytes>(path);
  if (!bytes->open()) return nullptr;
  return bytes;
}

ModuleFile::Format NativeModuleFormat() {
  return ModuleFile::kPe;
}

std::string NativeModuleDescription() {
  // The pointer size is that of this build of the host.
  return sizeof(void*) == 8 ? "PE32+ (64-bit Windows)" : "PE32 (32-bit Windows)";
}

}  // namespace kcx::host
