// What a module file says about itself before any of its code runs: its
// format, the library name recorded in it and the names it exports. Read
// from the file's bytes, for ELF shared objects and for Windows DLLs alike,
// so that either can be looked at on any system.
//
// The file may be anything a user points the check at, so the reader is
// bounded: it reads small windows of the file (never the whole of it), keeps
// at most kMostExportsKept names of at most kLongestExportName bytes, and
// refuses a table the formats do not allow. Memory and time stay small
// whatever the file holds.
#ifndef KCX_HOST_MODULE_FILE_H
#define KCX_HOST_MODULE_FILE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kcx::host {

// The names kept of the exports: far more than any module has.
inline constexpr std::size_t kMostExportsKept = 256;
// An exported name longer than this is garbage, and the file is refused.
inline constexpr std::size_t kLongestExportName = 4096;
// A module is small; a file larger than this is not one.
inline constexpr uint64_t kLargestModuleFile = 256u << 20;

struct ModuleFile {
  enum Format { kElf, kPe };
  Format format = kElf;
  bool is64Bit = false;
  bool bigEndian = false;            // ELF only; PE is always little-endian
  unsigned machine = 0;              // e_machine, or the PE file header's Machine
  std::string description;           // "ELF 64-bit shared object", "PE32 DLL (32-bit Windows)"
  std::string libraryName;           // DT_SONAME, or the export directory's name; "" if none
  std::vector<std::string> exports;  // the exported names in the file's order, the first
                                     // kMostExportsKept of them and every one asked for
  uint64_t exportCount = 0;          // every exported name, also those not kept
  unsigned unnamedExports = 0;       // PE exports by ordinal only
  // Whether this program can load it: same format, word size, byte order
  // and machine as itself.
  bool loadableHere = false;
};

// Where the reader gets the file's bytes from: a file, or memory (the
// fuzzer's input).
class ModuleBytes {
 public:
  virtual ~ModuleBytes() = default;
  virtual uint64_t size() const = 0;
  // Copies `count` bytes at `at` into `buffer`; false unless all of them.
  virtual bool ReadAt(uint64_t at, unsigned char* buffer, std::size_t count) = 0;
};

// The bytes of the file `path` names, or null if it cannot be opened for
// reading or is no regular file. One file per platform: module_file_posix.cpp,
// module_file_win32.cpp, with the two below.
std::unique_ptr<ModuleBytes> OpenModuleBytes(const std::string& path);

// The format of the modules this system loads (ELF, or PE on Windows), and
// this program's own as messages name it ("ELF 64-bit").
ModuleFile::Format NativeModuleFormat();
std::string NativeModuleDescription();

// Reads `path`. False, with `error` one line, if it cannot be read or is
// neither an ELF shared object nor a PE DLL. Exports named in `wanted` are
// kept wherever they come in the table, also past the first ones kept.
bool ReadModuleFile(const std::string& path, ModuleFile& file, std::string& error,
                    std::span<const std::string_view> wanted = {});

// The same, from any source of the file's bytes.
bool ReadModuleBytes(ModuleBytes& bytes, ModuleFile& file, std::string& error,
                     std::span<const std::string_view> wanted = {});

}  // namespace kcx::host

#endif  // KCX_HOST_MODULE_FILE_H
