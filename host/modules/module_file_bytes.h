// What the module-file readers share: the file's bytes read through a few
// small pages (Window), the collecting of export names, the facts of the
// machine this program runs on, and the two readers, one per format
// (elf_reader.cpp, pe_reader.cpp). Internal to module_file.cpp's readers.
#ifndef KCX_HOST_MODULE_FILE_BYTES_H
#define KCX_HOST_MODULE_FILE_BYTES_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "modules/module_file.h"

namespace kcx::host::file_reading {

// The machine this program runs on, as ELF and PE number it (0: unknown).
#if defined(__x86_64__) || defined(_M_X64)
inline constexpr unsigned kElfMachine = 62;     // EM_X86_64
inline constexpr unsigned kPeMachine = 0x8664;  // IMAGE_FILE_MACHINE_AMD64
#elif defined(__i386__) || defined(_M_IX86)
inline constexpr unsigned kElfMachine = 3;     // EM_386
inline constexpr unsigned kPeMachine = 0x14C;  // IMAGE_FILE_MACHINE_I386
#elif defined(__aarch64__) || defined(_M_ARM64)
inline constexpr unsigned kElfMachine = 183;    // EM_AARCH64
inline constexpr unsigned kPeMachine = 0xAA64;  // IMAGE_FILE_MACHINE_ARM64
#else
inline constexpr unsigned kElfMachine = 0;
inline constexpr unsigned kPeMachine = 0;
#endif

inline constexpr bool kHostIs64Bit = sizeof(void*) == 8;

inline bool HostIsBigEndian() {
  const uint16_t probe = 1;
  return *reinterpret_cast<const unsigned char*>(&probe) == 0;
}

// The file's bytes through a few small pages read on demand, with bounds
// checks, in the file's byte order: reading a table entry by entry costs one
// read of the file per page, and memory stays at the pages'.
class Window {
 public:
  explicit Window(ModuleBytes& source) : source_(source), size_(source.size()) {}
  void SetBigEndian(bool bigEndian) { bigEndian_ = bigEndian; }
  uint64_t size() const { return size_; }

  bool Fits(uint64_t at, uint64_t count) const { return at <= size_ && count <= size_ - at; }

  // Copies `count` bytes at `at`; false if they are not all in the file.
  bool Read(uint64_t at, unsigned char* out, std::size_t count) {
    if (!Fits(at, count)) return false;
    while (count > 0) {
      const Page* page = PageOf(at);
      if (page == nullptr) return false;
      const std::size_t offset = static_cast<std::size_t>(at - page->start);
      const std::size_t part = std::min(count, page->length - offset);
      std::memcpy(out, page->bytes.data() + offset, part);
      out += part;
      at += part;
      count -= part;
    }
    return true;
  }
  bool Unsigned(uint64_t at, int count, uint64_t& value) {
    unsigned char bytes[8];
    if (!Read(at, bytes, static_cast<std::size_t>(count))) return false;
    value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[bigEndian_ ? i : count - 1 - i];
    return true;
  }
  bool U8(uint64_t at, uint64_t& value) { return Unsigned(at, 1, value); }
  bool U16(uint64_t at, uint64_t& value) { return Unsigned(at, 2, value); }
  bool U32(uint64_t at, uint64_t& value) { return Unsigned(at, 4, value); }
  // A word of the file's class: 4 bytes, or 8 for a 64-bit file.
  bool Word(uint64_t at, bool is64Bit, uint64_t& value) {
    return Unsigned(at, is64Bit ? 8 : 4, value);
  }
  // The NUL-terminated name at `at`, which must end before `end` and within
  // `longest` bytes. With `cut`, a name longer than `longest` is not an
  // error: `name` holds its first `longest` bytes and `whole` is false.
  bool Name(uint64_t at, uint64_t end, std::size_t longest, std::string& name, bool cut = false,
            bool* whole = nullptr) {
    name.clear();
    if (whole != nullptr) *whole = true;
    end = std::min(end, size_);
    while (at < end) {
      const Page* page = PageOf(at);
      if (page == nullptr) return false;
      const std::size_t offset = static_cast<std::size_t>(at - page->start);
      const std::size_t part =
          static_cast<std::size_t>(std::min<uint64_t>(page->length - offset, end - at));
      const unsigned char* from = page->bytes.data() + offset;
      const void* nul = std::memchr(from, 0, part);
      const std::size_t length =
          nul != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - from)
                         : part;
      if (name.size() + length > longest) {
        name.append(reinterpret_cast<const char*>(from), longest - name.size());
        if (whole != nullptr) *whole = false;
        return cut;
      }
      name.append(reinterpret_cast<const char*>(from), length);
      if (nul != nullptr) return true;
      at += part;
    }
    return false;
  }

 private:
  static constexpr std::size_t kPageSize = 4096;
  static constexpr std::size_t kPages = 16;
  struct Page {
    uint64_t start = 0;
    std::size_t length = 0;  // 0: holds nothing yet
    uint64_t used = 0;
    std::array<unsigned char, kPageSize> bytes{};
  };

  const Page* PageOf(uint64_t at) {
    const uint64_t start = at - at % kPageSize;
    Page* oldest = &pages_[0];
    for (Page& page : pages_) {
      if (page.length > 0 && page.start == start) {
        page.used = ++clock_;
        return &page;
      }
      if (page.used < oldest->used) oldest = &page;
    }
    const std::size_t length =
        static_cast<std::size_t>(std::min<uint64_t>(kPageSize, size_ - start));
    oldest->length = 0;
    if (!source_.ReadAt(start, oldest->bytes.data(), length)) return nullptr;
    oldest->start = start;
    oldest->length = length;
    oldest->used = ++clock_;
    return oldest;
  }

  ModuleBytes& source_;
  uint64_t size_;
  bool bigEndian_ = false;
  uint64_t clock_ = 0;
  std::array<Page, kPages> pages_;
};

// Collects the exported names: the first kMostExportsKept in full, and past
// those only the wanted ones, read just far enough to tell.
class ExportNames {
 public:
  ExportNames(ModuleFile& file, std::span<const std::string_view> wanted)
      : file_(file), wanted_(wanted) {
    for (std::string_view name : wanted) longestWanted_ = std::max(longestWanted_, name.size());
  }
  // The name at `at` (ending before `end`). False if it is broken.
  bool Add(Window& window, uint64_t at, uint64_t end, bool keepEmpty) {
    std::string name;
    if (file_.exports.size() < kMostExportsKept) {
      if (!window.Name(at, end, kLongestExportName, name)) return false;
      if (name.empty() && !keepEmpty) return true;
      ++file_.exportCount;
      file_.exports.push_back(std::move(name));
      return true;
    }
    bool whole = true;
    window.Name(at, end, longestWanted_ + 1, name, true, &whole);
    if (name.empty() && whole && !keepEmpty) return true;
    ++file_.exportCount;
    if (whole && std::find(wanted_.begin(), wanted_.end(), name) != wanted_.end() &&
        std::find(file_.exports.begin(), file_.exports.end(), name) == file_.exports.end()) {
      file_.exports.push_back(std::move(name));
    }
    return true;
  }

 private:
  ModuleFile& file_;
  std::span<const std::string_view> wanted_;
  std::size_t longestWanted_ = 0;
};

// Reads the ELF shared object or the PE DLL in `bytes` into `file`; false,
// with `error` one line, if it is not one that loads.
bool ReadElf(Window& bytes, ModuleFile& file, std::string& error,
             std::span<const std::string_view> wanted);
bool ReadPe(Window& bytes, ModuleFile& file, std::string& error,
            std::span<const std::string_view> wanted);

}  // namespace kcx::host::file_reading

#endif  // KCX_HOST_MODULE_FILE_BYTES_H
