#include "modules/module_file.h"

#include <algorithm>
#include <array>
#include <cstring>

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

namespace kcx::host {
namespace {

// More entries in the dynamic symbol table than any module has: a table
// this large is not a module's, and reading it would take long.
constexpr uint64_t kMostSymbols = 1u << 16;
// The dynamic section is read up to its end marker, or this many entries.
constexpr uint64_t kMostDynamicEntries = 4096;
// More names or functions in a PE export directory than any module has.
constexpr uint64_t kMostPeNames = 1u << 16;
// The Windows loader refuses a DLL of more sections than this.
constexpr uint64_t kMostPeSections = 96;

// The machine this program runs on, as ELF and PE number it (0: unknown).
#if defined(__x86_64__) || defined(_M_X64)
constexpr unsigned kElfMachine = 62;     // EM_X86_64
constexpr unsigned kPeMachine = 0x8664;  // IMAGE_FILE_MACHINE_AMD64
#elif defined(__i386__) || defined(_M_IX86)
constexpr unsigned kElfMachine = 3;     // EM_386
constexpr unsigned kPeMachine = 0x14C;  // IMAGE_FILE_MACHINE_I386
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr unsigned kElfMachine = 183;    // EM_AARCH64
constexpr unsigned kPeMachine = 0xAA64;  // IMAGE_FILE_MACHINE_ARM64
#else
constexpr unsigned kElfMachine = 0;
constexpr unsigned kPeMachine = 0;
#endif

constexpr bool kHostIs64Bit = sizeof(void*) == 8;
#ifdef _WIN32
constexpr bool kIsWindows = true;
#else
constexpr bool kIsWindows = false;
#endif

bool HostIsBigEndian() {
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

struct Section {
  uint64_t type = 0, offset = 0, size = 0, link = 0;
};

constexpr uint64_t kShtDynamic = 6;
constexpr uint64_t kShtDynsym = 11;
constexpr uint64_t kDtNull = 0;
constexpr uint64_t kDtSoname = 14;

// An ELF shared object read as the loader would see it: the header, the
// section headers, then the dynamic symbol table's names and the dynamic
// section's library name. Each step sets `error` when it fails.
class ElfReader {
 public:
  ElfReader(Window& bytes, ModuleFile& file, std::string& error,
            std::span<const std::string_view> wanted)
      : bytes_(bytes), file_(file), error_(error), wanted_(wanted) {}

  bool Read() {
    if (!Header() || !SectionTable()) return false;
    // The format allows one dynamic symbol table and one dynamic section.
    uint64_t symbolsIndex = count_, dynamicIndex = count_;
    if (!FindDynamic(symbolsIndex, dynamicIndex)) return false;
    if (symbolsIndex != count_ && !Symbols(symbolsIndex)) return false;
    if (dynamicIndex != count_ && !LibraryName(dynamicIndex)) return false;
    file_.loadableHere = !kIsWindows && is64Bit_ == kHostIs64Bit &&
                         file_.bigEndian == HostIsBigEndian() &&
                         (kElfMachine == 0 || file_.machine == kElfMachine);
    return true;
  }

 private:
  bool Fail(std::string what) {
    error_ = std::move(what);
    return false;
  }

  // The identification and the file header, up to the section table's place.
  bool Header() {
    unsigned char ident[6];
    bytes_.Read(0, ident, sizeof ident);
    is64Bit_ = ident[4] == 2;
    if ((ident[4] != 1 && ident[4] != 2) || (ident[5] != 1 && ident[5] != 2)) {
      return Fail("an ELF file of an unknown class or byte order");
    }
    file_.format = ModuleFile::kElf;
    file_.is64Bit = is64Bit_;
    file_.bigEndian = ident[5] == 2;
    bytes_.SetBigEndian(file_.bigEndian);
    uint64_t type = 0, machine = 0;
    const uint64_t headerWords = is64Bit_ ? 40 : 32;  // e_shoff; the fields after it follow
    const uint64_t after = is64Bit_ ? 58 : 46;        // e_shentsize
    if (!bytes_.U16(16, type) || !bytes_.U16(18, machine) ||
        !bytes_.Word(headerWords, is64Bit_, sectionsAt_) || !bytes_.U16(after, entrySize_) ||
        !bytes_.U16(after + 2, count_)) {
      return Fail("a cut-off ELF header");
    }
    file_.machine = static_cast<unsigned>(machine);
    file_.description = std::string("ELF ") + (is64Bit_ ? "64" : "32") + "-bit " +
                        (file_.bigEndian ? "big" : "little") + "-endian";
    constexpr uint64_t kEtDyn = 3;
    if (type != kEtDyn) return Fail("an ELF file, but not a shared object");
    file_.description += " shared object";
    return true;
  }

  bool SectionTable() {
    if (count_ == 0) {
      return Fail("an ELF shared object with no section headers: its exports cannot be listed");
    }
    // The format fixes the size of a section header for each class.
    headerSize_ = is64Bit_ ? 64 : 40;
    if (entrySize_ != headerSize_) {
      return Fail("an ELF shared object whose section headers are " + std::to_string(entrySize_) +
                  " bytes each, not " + std::to_string(headerSize_));
    }
    if (!bytes_.Fits(sectionsAt_, count_ * headerSize_)) return Fail("cut-off ELF section headers");
    return true;
  }

  bool FindDynamic(uint64_t& symbolsIndex, uint64_t& dynamicIndex) {
    for (uint64_t i = 0; i < count_; ++i) {
      uint64_t sectionType = 0;
      bytes_.U32(sectionsAt_ + i * headerSize_ + 4, sectionType);
      uint64_t* index = sectionType == kShtDynsym    ? &symbolsIndex
                        : sectionType == kShtDynamic ? &dynamicIndex
                                                     : nullptr;
      if (index == nullptr) continue;
      if (*index != count_) {
        return Fail(sectionType == kShtDynsym
                        ? "an ELF shared object with more than one dynamic symbol table"
                        : "an ELF shared object with more than one dynamic section");
      }
      *index = i;
    }
    return true;
  }

  bool SectionAt(uint64_t index, Section& s) {
    const uint64_t at = sectionsAt_ + index * headerSize_;
    return bytes_.U32(at + 4, s.type) &&
           bytes_.Word(at + (is64Bit_ ? 24 : 16), is64Bit_, s.offset) &&
           bytes_.Word(at + (is64Bit_ ? 32 : 20), is64Bit_, s.size) &&
           bytes_.U32(at + (is64Bit_ ? 40 : 24), s.link);
  }

  // A section and the string table its link names, both in the file.
  bool WithStrings(uint64_t index, Section& s, Section& strings) {
    return SectionAt(index, s) && bytes_.Fits(s.offset, s.size) && s.link < count_ &&
           SectionAt(s.link, strings) && bytes_.Fits(strings.offset, strings.size);
  }

  bool Symbols(uint64_t symbolsIndex) {
    Section s, strings;
    if (!WithStrings(symbolsIndex, s, strings)) return Fail("a broken dynamic symbol table");
    const uint64_t symbolSize = is64Bit_ ? 24 : 16;
    if (s.size / symbolSize > kMostSymbols) {
      return Fail("a dynamic symbol table of " + std::to_string(s.size / symbolSize) +
                  " entries, more than a module has");
    }
    ExportNames names(file_, wanted_);
    for (uint64_t at = s.offset; at + symbolSize <= s.offset + s.size; at += symbolSize) {
      if (!Bindable(at)) continue;
      uint64_t nameAt = 0;
      bytes_.U32(at, nameAt);
      if (nameAt >= strings.size ||
          !names.Add(bytes_, strings.offset + nameAt, strings.offset + strings.size, false)) {
        return Fail("a broken dynamic string table");
      }
    }
    return true;
  }

  // Whether the symbol at `at` is defined, global, weak or unique, default or
  // protected: what another object can bind to. Section and file symbols are
  // not.
  bool Bindable(uint64_t at) {
    uint64_t info = 0, other = 0, index = 0;
    bytes_.U8(at + (is64Bit_ ? 4 : 12), info);
    bytes_.U8(at + (is64Bit_ ? 5 : 13), other);
    bytes_.U16(at + (is64Bit_ ? 6 : 14), index);
    const uint64_t binding = info >> 4;
    const uint64_t symbolType = info & 0xF;
    const uint64_t visibility = other & 0x3;
    constexpr uint64_t kShnUndef = 0;
    const bool bindable = binding == 1 || binding == 2 || binding == 10;
    const bool visible = visibility == 0 || visibility == 3;
    return index != kShnUndef && bindable && visible && symbolType != 3 && symbolType != 4;
  }

  bool LibraryName(uint64_t dynamicIndex) {
    Section s, strings;
    if (!WithStrings(dynamicIndex, s, strings)) return Fail("a broken dynamic section");
    const uint64_t entry = is64Bit_ ? 16 : 8;
    const uint64_t entries = std::min(s.size / entry, kMostDynamicEntries);
    for (uint64_t i = 0; i < entries; ++i) {
      const uint64_t at = s.offset + i * entry;
      uint64_t tag = 0, value = 0;
      bytes_.Word(at, is64Bit_, tag);
      bytes_.Word(at + entry / 2, is64Bit_, value);
      if (tag == kDtNull) break;
      if (tag == kDtSoname && value < strings.size &&
          !bytes_.Name(strings.offset + value, strings.offset + strings.size, kLongestExportName,
                       file_.libraryName)) {
        file_.libraryName.clear();
      }
    }
    return true;
  }

  Window& bytes_;
  ModuleFile& file_;
  std::string& error_;
  std::span<const std::string_view> wanted_;
  bool is64Bit_ = false;
  uint64_t sectionsAt_ = 0;
  uint64_t entrySize_ = 0;
  uint64_t count_ = 0;
  uint64_t headerSize_ = 0;
};

struct PeSection {
  uint64_t address = 0, virtualSize = 0, rawSize = 0, rawAt = 0;
};

// A PE DLL read as the loader would see it: the headers, the section table,
// then the export directory's names.
class PeReader {
 public:
  PeReader(Window& bytes, ModuleFile& file, std::string& error,
           std::span<const std::string_view> wanted)
      : bytes_(bytes), file_(file), error_(error), wanted_(wanted) {}

  bool Read() {
    if (!Headers() || !SectionTable()) return false;
    uint64_t directories = 0, exportRva = 0, exportSize = 0;
    const uint64_t countAt = optional_ + (file_.is64Bit ? 108 : 92);
    if (!bytes_.U32(countAt, directories)) return Fail("a cut-off PE optional header");
    file_.loadableHere = kIsWindows && file_.is64Bit == kHostIs64Bit &&
                         (kPeMachine == 0 || file_.machine == kPeMachine);
    if (directories == 0 || !bytes_.U32(countAt + 4, exportRva) ||
        !bytes_.U32(countAt + 8, exportSize) || exportRva == 0) {
      return true;  // a DLL that exports nothing
    }
    return Exports(exportRva);
  }

 private:
  bool Fail(std::string what) {
    error_ = std::move(what);
    return false;
  }

  // The signature, the file header and the optional header's kind.
  bool Headers() {
    uint64_t peAt = 0, signature = 0;
    if (!bytes_.U32(0x3C, peAt) || !bytes_.U32(peAt, signature) || signature != 0x00004550u) {
      return Fail("an MS-DOS program, not a Windows DLL");
    }
    const uint64_t header = peAt + 4;
    uint64_t machine = 0, characteristics = 0, magic = 0;
    optional_ = header + 20;
    if (!bytes_.U16(header, machine) || !bytes_.U16(header + 2, sectionCount_) ||
        !bytes_.U16(header + 16, optionalSize_) || !bytes_.U16(header + 18, characteristics) ||
        !bytes_.U16(optional_, magic)) {
      return Fail("a cut-off PE header");
    }
    file_.format = ModuleFile::kPe;
    file_.machine = static_cast<unsigned>(machine);
    if (magic != 0x10B && magic != 0x20B) return Fail("a PE file with an unknown optional header");
    file_.is64Bit = magic == 0x20B;
    file_.description = file_.is64Bit ? "PE32+" : "PE32";
    constexpr uint64_t kImageFileDll = 0x2000;
    if ((characteristics & kImageFileDll) == 0)
      return Fail(file_.description + " program, not a DLL");
    file_.description += file_.is64Bit ? " DLL (64-bit Windows)" : " DLL (32-bit Windows)";
    return true;
  }

  bool SectionTable() {
    if (sectionCount_ > kMostPeSections) {
      return Fail(file_.description + " of " + std::to_string(sectionCount_) +
                  " sections, more than Windows loads (" + std::to_string(kMostPeSections) + ")");
    }
    const uint64_t table = optional_ + optionalSize_;
    for (uint64_t i = 0; i < sectionCount_; ++i) {
      const uint64_t at = table + i * 40;
      PeSection s;
      if (!bytes_.U32(at + 8, s.virtualSize) || !bytes_.U32(at + 12, s.address) ||
          !bytes_.U32(at + 16, s.rawSize) || !bytes_.U32(at + 20, s.rawAt)) {
        return Fail("cut-off PE section headers");
      }
      sections_.push_back(s);
    }
    return true;
  }

  // The file offset of an address in the loaded image.
  bool OffsetOf(uint64_t rva, uint64_t& offset) const {
    for (const PeSection& s : sections_) {
      const uint64_t span = s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
      if (rva >= s.address && rva < s.address + span) {
        offset = rva - s.address + s.rawAt;
        return rva - s.address < s.rawSize;
      }
    }
    return false;
  }

  bool Exports(uint64_t exportRva) {
    uint64_t exportAt = 0, nameRva = 0, functionCount = 0, nameCount = 0, functionsRva = 0,
             namesRva = 0;
    if (!OffsetOf(exportRva, exportAt) || !bytes_.U32(exportAt + 12, nameRva) ||
        !bytes_.U32(exportAt + 20, functionCount) || !bytes_.U32(exportAt + 24, nameCount) ||
        !bytes_.U32(exportAt + 28, functionsRva) || !bytes_.U32(exportAt + 32, namesRva) ||
        nameCount > kMostPeNames || functionCount > kMostPeNames) {
      return Fail("a broken PE export directory");
    }
    uint64_t at = 0;
    if (nameRva != 0 && OffsetOf(nameRva, at) &&
        !bytes_.Name(at, bytes_.size(), kLongestExportName, file_.libraryName)) {
      file_.libraryName.clear();
    }
    if (!ExportNamesOf(namesRva, nameCount)) return false;
    const uint64_t used = UsedFunctions(functionsRva, functionCount);
    file_.unnamedExports = used > nameCount ? static_cast<unsigned>(used - nameCount) : 0;
    return true;
  }

  bool ExportNamesOf(uint64_t namesRva, uint64_t nameCount) {
    uint64_t namesAt = 0;
    if (nameCount > 0 && !OffsetOf(namesRva, namesAt)) return Fail("a broken PE export name table");
    ExportNames names(file_, wanted_);
    for (uint64_t i = 0; i < nameCount; ++i) {
      uint64_t rva = 0, nameAt = 0;
      if (!bytes_.U32(namesAt + 4 * i, rva) || !OffsetOf(rva, nameAt) ||
          !names.Add(bytes_, nameAt, bytes_.size(), true)) {
        return Fail("a broken PE export name table");
      }
    }
    return true;
  }

  // The functions of the export address table that are there (not zero).
  uint64_t UsedFunctions(uint64_t functionsRva, uint64_t functionCount) const {
    uint64_t functionsAt = 0, used = 0;
    if (functionCount > 0 && OffsetOf(functionsRva, functionsAt)) {
      for (uint64_t i = 0; i < functionCount; ++i) {
        uint64_t rva = 0;
        if (bytes_.U32(functionsAt + 4 * i, rva) && rva != 0) ++used;
      }
    }
    return used;
  }

  Window& bytes_;
  ModuleFile& file_;
  std::string& error_;
  std::span<const std::string_view> wanted_;
  uint64_t optional_ = 0;
  uint64_t sectionCount_ = 0;
  uint64_t optionalSize_ = 0;
  std::vector<PeSection> sections_;
};

#ifdef _WIN32

class FileBytes : public ModuleBytes {
 public:
  explicit FileBytes(const std::string& path) {
    handle_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    return ElfReader(bytes, file, error, wanted).Read();
  }
  if (hasMagic && bytes.size() >= 64 && magic[0] == 'M' && magic[1] == 'Z')
    return PeReader(bytes, file, error, wanted).Read();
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
