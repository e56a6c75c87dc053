// What a module file says about itself before any of its code runs: its
// format, the library name recorded in it and the names it exports. Read
// from the file's bytes, for ELF shared objects and for Windows DLLs alike,
// so that either can be looked at on any system.
#ifndef KCX_HOST_MODULE_FILE_H
#define KCX_HOST_MODULE_FILE_H

#include <string>
#include <vector>

namespace kcx::host {

struct ModuleFile {
  enum Format { kElf, kPe };
  Format format = kElf;
  bool is64Bit = false;
  bool bigEndian = false;            // ELF only; PE is always little-endian
  unsigned machine = 0;              // e_machine, or the PE file header's Machine
  std::string description;           // "ELF 64-bit shared object", "PE32 DLL (32-bit Windows)"
  std::string libraryName;           // DT_SONAME, or the export directory's name; "" if none
  std::vector<std::string> exports;  // every exported name, in the file's order
  unsigned unnamedExports = 0;       // PE exports by ordinal only
  // Whether this program can load it: same format, word size, byte order
  // and machine as itself.
  bool loadableHere = false;
};

// Reads `path`. False, with `error` one line, if it cannot be read or is
// neither an ELF shared object nor a PE DLL.
bool ReadModuleFile(const std::string& path, ModuleFile& file, std::string& error);

}  // namespace kcx::host

#endif  // KCX_HOST_MODULE_FILE_H
