// A PE DLL's exports and library name, read as the Windows loader would see
// them.
#include <string>
#include <vector>

#include "modules/module_file_bytes.h"

namespace kcx::host::file_reading {
namespace {

// More names or functions in a PE export directory than any module has.
constexpr uint64_t kMostPeNames = 1u << 16;
// The Windows loader refuses a DLL of more sections than this.
constexpr uint64_t kMostPeSections = 96;

// A section's place in the loaded image (address, virtualSize) and in the file (rawAt, rawSize).
// The file holds 32-bit numbers; 64 bits here keep their sums from wrapping.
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
    // The count of data directories sits 16 bytes later in PE32+, whose optional header has wider
    // fields. The export directory's address and size follow it directly.
    const uint64_t countAt = optional_ + (file_.is64Bit ? 108 : 92);
    if (!bytes_.U32(countAt, directories)) return Fail("a cut-off PE optional header");
    // Settled before the exports are looked at, so a DLL without exports gets it too. A kPeMachine
    // of 0 leaves the machine type out of the test.
    file_.loadableHere = NativeModuleFormat() == ModuleFile::kPe && file_.is64Bit == kHostIs64Bit &&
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
    // The file header is 20 bytes after the 4-byte signature: with peAt 0x80, header is 0x84 and
    // optional_ 0x98.
    optional_ = header + 20;
    if (!bytes_.U16(header, machine) || !bytes_.U16(header + 2, sectionCount_) ||
        !bytes_.U16(header + 16, optionalSize_) || !bytes_.U16(header + 18, characteristics) ||
        !bytes_.U16(optional_, magic)) {
      return Fail("a cut-off PE header");
    }
    // Format and machine are stored before the tests below, so the caller has them even when the
    // file is then refused.
    file_.format = ModuleFile::kPe;
    file_.machine = static_cast<unsigned>(machine);
    if (magic != 0x10B && magic != 0x20B) return Fail("a PE file with an unknown optional header");
    file_.is64Bit = magic == 0x20B;
    file_.description = file_.is64Bit ? "PE32+" : "PE32";
    constexpr uint64_t kImageFileDll = 0x2000;
    // Must come before " DLL" is added to the description, which the message uses as it stands.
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
    // The table follows the optional header at the size the file states, not a fixed one: 0x98 +
    // 0xF0 puts it at 0x188. Each entry takes 40 bytes.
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
        // For address 0x1000, virtualSize 0x300, rawSize 0x200 and rawAt 0x400, rva 0x1010 gives
        // offset 0x410. Rva 0x1250 lies in the section but past its file data, where the loader
        // supplies zeros, so there is no offset and the result is false. The first section that
        // holds the address decides.
        return rva - s.address < s.rawSize;
      }
    }
    return false;
  }

  bool Exports(uint64_t exportRva) {
    uint64_t exportAt = 0, nameRva = 0, functionCount = 0, nameCount = 0, functionsRva = 0,
             namesRva = 0;
    // Both counts are capped here because the loops below run as long as they say.
    if (!OffsetOf(exportRva, exportAt) || !bytes_.U32(exportAt + 12, nameRva) ||
        !bytes_.U32(exportAt + 20, functionCount) || !bytes_.U32(exportAt + 24, nameCount) ||
        !bytes_.U32(exportAt + 28, functionsRva) || !bytes_.U32(exportAt + 32, namesRva) ||
        nameCount > kMostPeNames || functionCount > kMostPeNames) {
      return Fail("a broken PE export directory");
    }
    uint64_t at = 0;
    // An unreadable library name is left empty and is no error; the exports are still read.
    if (nameRva != 0 && OffsetOf(nameRva, at) &&
        !bytes_.Name(at, bytes_.size(), kLongestExportName, file_.libraryName)) {
      file_.libraryName.clear();
    }
    if (!ExportNamesOf(namesRva, nameCount)) return false;
    const uint64_t used = UsedFunctions(functionsRva, functionCount);
    // With 10 functions in use and 7 names, 3 are unnamed. Several names may share one function,
    // so names can outnumber functions; the test then gives 0 instead of a wrapped difference.
    file_.unnamedExports = used > nameCount ? static_cast<unsigned>(used - nameCount) : 0;
    return true;
  }

  bool ExportNamesOf(uint64_t namesRva, uint64_t nameCount) {
    uint64_t namesAt = 0;
    if (nameCount > 0 && !OffsetOf(namesRva, namesAt)) return Fail("a broken PE export name table");
    ExportNames names(file_, wanted_);
    for (uint64_t i = 0; i < nameCount; ++i) {
      uint64_t rva = 0, nameAt = 0;
      // The table holds addresses, not names, so each entry needs its own translation to a file
      // offset. One bad entry fails the whole file.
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
    // A table that cannot be located counts as no functions and an unreadable entry as unused;
    // unlike the name table, neither fails the file.
    if (functionCount > 0 && OffsetOf(functionsRva, functionsAt)) {
      for (uint64_t i = 0; i < functionCount; ++i) {
        uint64_t rva = 0;
        if (bytes_.U32(functionsAt + 4 * i, rva) && rva != 0) ++used;
      }
    }
    return used;
  }

  // The reader only borrows what it is given and writes results straight into file_ and error_;
  // ReadPe uses it within a single expression.
  Window& bytes_;
  ModuleFile& file_;
  std::string& error_;
  std::span<const std::string_view> wanted_;
  uint64_t optional_ = 0;
  uint64_t sectionCount_ = 0;
  uint64_t optionalSize_ = 0;
  std::vector<PeSection> sections_;
};

}  // namespace

bool ReadPe(Window& bytes, ModuleFile& file, std::string& error,
            std::span<const std::string_view> wanted) {
  return PeReader(bytes, file, error, wanted).Read();
}

}  // namespace kcx::host::file_reading
