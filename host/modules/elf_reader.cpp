// An ELF shared object's exports and library name, read as the loader
// would see them.
#include <string>

#include "modules/module_file_bytes.h"

namespace kcx::host::file_reading {
namespace {

// More entries in the dynamic symbol table than any module has: a table
// this large is not a module's, and reading it would take long.
constexpr uint64_t kMostSymbols = 1u << 16;
// The dynamic section is read up to its end marker, or this many entries.
constexpr uint64_t kMostDynamicEntries = 4096;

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
    file_.loadableHere = NativeModuleFormat() == ModuleFile::kElf && is64Bit_ == kHostIs64Bit &&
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

}  // namespace

bool ReadElf(Window& bytes, ModuleFile& file, std::string& error,
             std::span<const std::string_view> wanted) {
  return ElfReader(bytes, file, error, wanted).Read();
}

}  // namespace kcx::host::file_reading
