/*
 * Reads a whole module file into memory, picks a parser by its first bytes and fills a ModuleFile
 * from the tables it finds. ReadModuleFile does the loading and hands over to ReadElf or ReadPe,
 * whose reads of header fields and tables go through Bytes, so a cut-off or corrupt file ends in
 * an error and not in a read past the buffer. The ELF path walks the section headers, then the
 * dynamic symbol and dynamic sections; the PE path must first map image addresses to file offsets
 * through its section table. Both parsers fill the result as they go, so after a false return it
 * may be partly set. None of the module's code is run.
 */
#include "module_file.h"

#include <cstdint>
#include <fstream>

namespace kcx::host {
namespace {

// A module is small; a file much larger than this is not one.
constexpr std::uintmax_t kLargestFile = 256u << 20;
// More names than any module has, and enough to stop a corrupt count.
constexpr uint32_t kMostNames = 1u << 16;
// An exported name longer than this is garbage.
constexpr std::size_t kLongestName = 4096;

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
// Zero turns the machine comparison off: on such a host loadableHere rests on system, word size
// and, for ELF, byte order.
constexpr unsigned kElfMachine = 0;
constexpr unsigned kPeMachine = 0;
#endif

constexpr bool kHostIs64Bit = sizeof(void*) == 8;
#ifdef _WIN32
constexpr bool kIsWindows = true;
#else
constexpr bool kIsWindows = false;
#endif

// Looks at the first byte in memory of the 16-bit value 1: it is 0 when the high byte is stored
// first.
bool HostIsBigEndian() {
  const uint16_t probe = 1;
  return *reinterpret_cast<const unsigned char*>(&probe) == 0;
}

// The file's bytes, read with bounds checks in the file's byte order.
class Bytes {
 public:
  Bytes(const std::vector<unsigned char>& data, bool bigEndian)
      : data_(data), bigEndian_(bigEndian) {}

  bool Fits(uint64_t at, uint64_t size) const {
    // Written as a subtraction because at + size could wrap round: with at = 2^64 - 1 and size = 2
    // the sum is 1 and would seem to fit. The first test keeps the subtraction from going below
    // zero.
    return at <= data_.size() && size <= data_.size() - at;
  }
  bool Unsigned(uint64_t at, int size, uint64_t& value) const {
    // On failure `value` keeps what it had, so callers that ignore the result start it at 0.
    if (!Fits(at, static_cast<uint64_t>(size))) return false;
    value = 0;
    for (int i = 0; i < size; ++i) {
      // Takes the most significant byte first in either order. The little-endian bytes 34 12 are
      // read from the back: 0x12, then (0x12 << 8) | 0x34 = 0x1234.
      const uint64_t byte = data_[at + static_cast<uint64_t>(bigEndian_ ? i : size - 1 - i)];
      value = (value << 8) | byte;
    }
    return true;
  }
  bool U8(uint64_t at, uint64_t& value) const { return Unsigned(at, 1, value); }
  bool U16(uint64_t at, uint64_t& value) const { return Unsigned(at, 2, value); }
  bool U32(uint64_t at, uint64_t& value) const { return Unsigned(at, 4, value); }
  bool U64(uint64_t at, uint64_t& value) const { return Unsigned(at, 8, value); }
  // A word of the file's class: 4 bytes, or 8 for a 64-bit file.
  bool Word(uint64_t at, bool is64Bit, uint64_t& value) const {
    return Unsigned(at, is64Bit ? 8 : 4, value);
  }
  // A NUL-terminated name that lies wholly in the file, or in `end`.
  bool Name(uint64_t at, uint64_t end, std::string& name) const {
    name.clear();
    // `end` may come from the file; clamping it keeps the unchecked indexing below in bounds. If
    // `at` is at or past the end, the loop does not run and the result is false.
    if (end > data_.size()) end = data_.size();
    for (uint64_t i = at; i < end; ++i) {
      if (data_[i] == 0) return true;
      // Tested after the NUL, so a name of exactly 4096 characters still passes and one more
      // character fails.
      if (name.size() == kLongestName) return false;
      name += static_cast<char>(data_[i]);
    }
    return false;
  }

 private:
  // A reference, not a copy: the vector must outlive this object and must not change while it is
  // in use.
  const std::vector<unsigned char>& data_;
  bool bigEndian_;
};

// The section header fields read from the file, widened to 64 bits so that both classes share the
// code that follows.
struct Section {
  uint64_t type = 0, offset = 0, size = 0, link = 0, entrySize = 0;
};

constexpr uint64_t kShtDynamic = 6;
constexpr uint64_t kShtDynsym = 11;
constexpr uint64_t kDtNull = 0;
constexpr uint64_t kDtSoname = 14;

// Needs at least the 16 identification bytes, which ReadModuleFile has checked: data[4] and
// data[5] are read directly, before there is a Bytes to guard them.
bool ReadElf(const std::vector<unsigned char>& data, ModuleFile& file, std::string& error) {
  const bool is64Bit = data[4] == 2;
  if ((data[4] != 1 && data[4] != 2) || (data[5] != 1 && data[5] != 2)) {
    error = "an ELF file of an unknown class or byte order";
    return false;
  }
  file.format = ModuleFile::kElf;
  file.is64Bit = is64Bit;
  file.bigEndian = data[5] == 2;
  const Bytes bytes(data, file.bigEndian);
  uint64_t type = 0, machine = 0, sectionsAt = 0, entrySize = 0, count = 0;
  // Two words of the file's class precede this field, starting at offset 24: 24 + 2 * 8 = 40, or
  // 24 + 2 * 4 = 32.
  const uint64_t headerWords = is64Bit ? 40 : 32;  // e_shoff; the fields after it follow
  const uint64_t after = is64Bit ? 58 : 46;        // e_shentsize
  if (!bytes.U16(16, type) || !bytes.U16(18, machine) ||
      !bytes.Word(headerWords, is64Bit, sectionsAt) || !bytes.U16(after, entrySize) ||
      !bytes.U16(after + 2, count)) {
    error = "a cut-off ELF header";
    return false;
  }
  file.machine = static_cast<unsigned>(machine);
  file.description = std::string("ELF ") + (is64Bit ? "64" : "32") + "-bit " +
                     (file.bigEndian ? "big" : "little") + "-endian";
  constexpr uint64_t kEtDyn = 3;
  if (type != kEtDyn) {
    error = "an ELF file, but not a shared object";
    return false;
  }
  file.description += " shared object";
  if (count == 0) {
    error = "an ELF shared object with no section headers: its exports cannot be listed";
    return false;
  }
  std::vector<Section> sections;
  for (uint64_t i = 0; i < count; ++i) {
    // Steps by the entry size the header states. The number of turns is bounded, as `count` is a
    // 16-bit field.
    const uint64_t at = sectionsAt + i * entrySize;
    Section s;
    if (!bytes.U32(at + 4, s.type) || !bytes.Word(at + (is64Bit ? 24 : 16), is64Bit, s.offset) ||
        !bytes.Word(at + (is64Bit ? 32 : 20), is64Bit, s.size) ||
        !bytes.U32(at + (is64Bit ? 40 : 24), s.link) ||
        !bytes.Word(at + (is64Bit ? 56 : 36), is64Bit, s.entrySize)) {
      error = "cut-off ELF section headers";
      return false;
    }
    sections.push_back(s);
  }
  // Finds the string table a section links to and checks that it lies in the file, which the name
  // lookups below rely on. The pointer goes into `sections`, so that vector must not grow from
  // here on.
  auto stringsOf = [&](const Section& s, const Section*& strings) {
    strings = s.link < sections.size() ? &sections[s.link] : nullptr;
    return strings != nullptr && bytes.Fits(strings->offset, strings->size);
  };
  for (const Section& s : sections) {
    const Section* strings = nullptr;
    if (s.type == kShtDynsym) {
      const uint64_t symbolSize = is64Bit ? 24 : 16;
      if (!stringsOf(s, strings) || !bytes.Fits(s.offset, s.size)) {
        error = "a broken dynamic symbol table";
        return false;
      }
      // The Fits check above means that neither the sums here nor the four unchecked reads below
      // can leave the file. A trailing piece smaller than one symbol is passed over.
      for (uint64_t at = s.offset; at + symbolSize <= s.offset + s.size; at += symbolSize) {
        uint64_t nameAt = 0, info = 0, other = 0, index = 0;
        bytes.U32(at, nameAt);
        bytes.U8(at + (is64Bit ? 4 : 12), info);
        bytes.U8(at + (is64Bit ? 5 : 13), other);
        bytes.U16(at + (is64Bit ? 6 : 14), index);
        // The info byte packs two fields: 0x12 is binding 1 (global) and type 2 (function).
        const uint64_t binding = info >> 4;
        const uint64_t symbolType = info & 0xF;
        const uint64_t visibility = other & 0x3;
        // Defined, global, weak or unique, default or protected: what
        // another object can bind to. Section and file symbols are not.
        constexpr uint64_t kShnUndef = 0;
        const bool bindable = binding == 1 || binding == 2 || binding == 10;
        const bool visible = visibility == 0 || visibility == 3;
        if (index == kShnUndef || !bindable || !visible || symbolType == 3 || symbolType == 4)
          continue;
        std::string name;
        // The offset is compared with the table's size before it is added, so the name starts
        // inside the table; the end passed to Name keeps it from running on into the next section.
        if (nameAt >= strings->size ||
            !bytes.Name(strings->offset + nameAt, strings->offset + strings->size, name)) {
          error = "a broken dynamic string table";
          return false;
        }
        // Names are not compared with one another, so a name that has two symbols is listed twice.
        if (!name.empty()) file.exports.push_back(name);
      }
    } else if (s.type == kShtDynamic) {
      if (!stringsOf(s, strings) || !bytes.Fits(s.offset, s.size)) {
        error = "a broken dynamic section";
        return false;
      }
      const uint64_t entry = is64Bit ? 16 : 8;
      for (uint64_t at = s.offset; at + entry <= s.offset + s.size; at += entry) {
        uint64_t tag = 0, value = 0;
        bytes.Word(at, is64Bit, tag);
        bytes.Word(at + entry / 2, is64Bit, value);
        // The null tag ends the list even if the section has room for more entries.
        if (tag == kDtNull) break;
        if (tag == kDtSoname && value < strings->size) {
          bytes.Name(strings->offset + value, strings->offset + strings->size, file.libraryName);
        }
      }
    }
  }
  // Reached only once the sections have been read without error, so a broken file keeps the
  // default, false.
  file.loadableHere = !kIsWindows && is64Bit == kHostIs64Bit &&
                      file.bigEndian == HostIsBigEndian() &&
                      (kElfMachine == 0 || file.machine == kElfMachine);
  return true;
}

// Where a section lies in the loaded image and where its bytes lie in the file; offsetOf
// translates between the two.
struct PeSection {
  uint64_t address = 0, virtualSize = 0, rawSize = 0, rawAt = 0;
};

bool ReadPe(const std::vector<unsigned char>& data, ModuleFile& file, std::string& error) {
  const Bytes bytes(data, false);
  uint64_t peAt = 0, signature = 0;
  // The 32-bit field at 0x3C says where the PE header starts. That offset is the file's own claim,
  // so the signature read is bounds-checked as well.
  if (!bytes.U32(0x3C, peAt) || !bytes.U32(peAt, signature) || signature != 0x00004550u) {
    error = "an MS-DOS program, not a Windows DLL";
    return false;
  }
  const uint64_t header = peAt + 4;
  uint64_t machine = 0, sectionCount = 0, optionalSize = 0, characteristics = 0, magic = 0;
  // The signature takes 4 bytes and the file header 20; the optional header follows directly.
  const uint64_t optional = header + 20;
  if (!bytes.U16(header, machine) || !bytes.U16(header + 2, sectionCount) ||
      !bytes.U16(header + 16, optionalSize) || !bytes.U16(header + 18, characteristics) ||
      !bytes.U16(optional, magic)) {
    error = "a cut-off PE header";
    return false;
  }
  file.format = ModuleFile::kPe;
  file.machine = static_cast<unsigned>(machine);
  if (magic != 0x10B && magic != 0x20B) {
    error = "a PE file with an unknown optional header";
    return false;
  }
  // Decides the field offsets further down, so it must be set before the directory count is looked
  // up.
  file.is64Bit = magic == 0x20B;
  file.description = file.is64Bit ? "PE32+" : "PE32";
  constexpr uint64_t kImageFileDll = 0x2000;
  if ((characteristics & kImageFileDll) == 0) {
    error = file.description + " program, not a DLL";
    return false;
  }
  file.description += file.is64Bit ? " DLL (64-bit Windows)" : " DLL (32-bit Windows)";
  std::vector<PeSection> sections;
  // The section table starts after the optional header's stated size, which varies with the number
  // of data directories.
  const uint64_t table = optional + optionalSize;
  for (uint64_t i = 0; i < sectionCount; ++i) {
    const uint64_t at = table + i * 40;
    PeSection s;
    if (!bytes.U32(at + 8, s.virtualSize) || !bytes.U32(at + 12, s.address) ||
        !bytes.U32(at + 16, s.rawSize) || !bytes.U32(at + 20, s.rawAt)) {
      error = "cut-off PE section headers";
      return false;
    }
    sections.push_back(s);
  }
  // The file offset of an address in the loaded image.
  auto offsetOf = [&](uint64_t rva, uint64_t& offset) {
    for (const PeSection& s : sections) {
      // The larger of the two sizes is used to find the owning section, as either may exceed the
      // other.
      const uint64_t span = s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
      if (rva >= s.address && rva < s.address + span) {
        // With a section at address 0x2000 whose bytes start at 0x600 in the file, address 0x2010
        // becomes offset 0x610.
        offset = rva - s.address + s.rawAt;
        // An address past the raw bytes belongs to the section but has nothing in the file behind
        // it, so it counts as not found.
        return rva - s.address < s.rawSize;
      }
    }
    return false;
  };
  uint64_t directories = 0, exportRva = 0, exportSize = 0;
  const uint64_t countAt = optional + (file.is64Bit ? 108 : 92);
  if (!bytes.U32(countAt, directories)) {
    error = "a cut-off PE optional header";
    return false;
  }
  // Set before the exports are read, because a DLL without any returns early just below.
  file.loadableHere =
      kIsWindows && file.is64Bit == kHostIs64Bit && (kPeMachine == 0 || file.machine == kPeMachine);
  if (directories == 0 || !bytes.U32(countAt + 4, exportRva) ||
      !bytes.U32(countAt + 8, exportSize) || exportRva == 0) {
    return true;  // a DLL that exports nothing
  }
  uint64_t exportAt = 0, nameRva = 0, functionCount = 0, nameCount = 0, functionsRva = 0,
           namesRva = 0;
  if (!offsetOf(exportRva, exportAt) || !bytes.U32(exportAt + 12, nameRva) ||
      !bytes.U32(exportAt + 20, functionCount) || !bytes.U32(exportAt + 24, nameCount) ||
      !bytes.U32(exportAt + 28, functionsRva) || !bytes.U32(exportAt + 32, namesRva) ||
      nameCount > kMostNames || functionCount > kMostNames) {
    error = "a broken PE export directory";
    return false;
  }
  uint64_t at = 0;
  // The recorded name is optional: an address that maps to nothing in the file leaves it empty and
  // is no error.
  if (nameRva != 0 && offsetOf(nameRva, at)) bytes.Name(at, data.size(), file.libraryName);
  uint64_t namesAt = 0;
  if (nameCount > 0 && !offsetOf(namesRva, namesAt)) {
    error = "a broken PE export name table";
    return false;
  }
  for (uint64_t i = 0; i < nameCount; ++i) {
    uint64_t rva = 0, nameAt = 0;
    std::string name;
    // The table holds 4-byte image addresses, not text, so each entry is mapped to a file offset
    // before its name is read. One bad entry fails the whole file.
    if (!bytes.U32(namesAt + 4 * i, rva) || !offsetOf(rva, nameAt) ||
        !bytes.Name(nameAt, data.size(), name)) {
      error = "a broken PE export name table";
      return false;
    }
    file.exports.push_back(name);
  }
  uint64_t functionsAt = 0, used = 0;
  if (functionCount > 0 && offsetOf(functionsRva, functionsAt)) {
    for (uint64_t i = 0; i < functionCount; ++i) {
      uint64_t rva = 0;
      // A zero address marks an unused ordinal, a gap in the numbering, and is not an export.
      if (bytes.U32(functionsAt + 4 * i, rva) && rva != 0) ++used;
    }
  }
  // Ten used slots and seven names give three unnamed exports. Several names may share one slot,
  // so names can outnumber slots; the test keeps the unsigned subtraction from wrapping.
  file.unnamedExports = used > nameCount ? static_cast<unsigned>(used - nameCount) : 0;
  return true;
}

}  // namespace

bool ReadModuleFile(const std::string& path, ModuleFile& file, std::string& error) {
  // Clears what an earlier call left, so that lists do not grow and flags do not carry over when
  // the caller reuses the object.
  file = ModuleFile{};
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot be read";
    return false;
  }
  std::vector<unsigned char> data;
  char chunk[65536];
  // The last, short read sets the stream's fail state but still delivers bytes, which gcount
  // reports. A file of 100000 bytes comes as 65536, then 34464, then nothing.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    data.insert(data.end(), chunk, chunk + in.gcount());
    // Checked after each chunk, so an oversized file is given up at most one chunk past the limit
    // and is not read to its end.
    if (data.size() > kLargestFile) {
      error = "too large for a module";
      return false;
    }
  }
  if (data.size() >= 16 && data[0] == 0x7F && data[1] == 'E' && data[2] == 'L' && data[3] == 'F') {
    return ReadElf(data, file, error);
  }
  // 64 bytes are just enough to hold the 4-byte field at 0x3C that ReadPe reads first.
  if (data.size() >= 64 && data[0] == 'M' && data[1] == 'Z') return ReadPe(data, file, error);
  error = "neither an ELF shared object nor a Windows DLL";
  return false;
}

}  // namespace kcx::host
