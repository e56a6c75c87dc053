/*
 * Tells a module's format from its first bytes and hands it to the ELF or PE reader. A path is
 * first opened as a byte source, so files and memory take the same way through the size check and
 * the paged Window.
 */
#include "modules/module_file.h"

#include "modules/module_file_bytes.h"

namespace kcx::host {
namespace {

using file_reading::Window;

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
  // Four bytes were there but could not be read, which is a read error; a shorter file is merely
  // of the wrong kind, as is one with the right magic but too small for its header.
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
  const std::unique_ptr<ModuleBytes> source = OpenModuleBytes(path);
  if (source == nullptr) {
    error = "cannot be read";
    return false;
  }
  return ReadModuleBytes(*source, file, error, wanted);
}

}  // namespace kcx::host
