#include <windows.h>

#include "modules/library.h"
#include "modules/module_file.h"
#include "system/path_text.h"
#include "system/path_text_win32.h"

namespace kcx::host {

void* OpenLibrary(const std::string& path, std::string& error) {
  // No error boxes for a file that is not a DLL: the host reports it itself.
  UINT old = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryW(WideOf(path).c_str());
  SetErrorMode(old);
  if (module == nullptr) {
    const DWORD code = GetLastError();
    // A file of the wrong format: the error number tells nothing, the file's
    // own bytes tell what it is.
    ModuleFile file;
    std::string what;
    const bool read = code == ERROR_BAD_EXE_FORMAT && ReadModuleFile(path, file, what);
    if (read && (file.format != ModuleFile::kPe || file.is64Bit))
      what = (file.format == ModuleFile::kElf ? "an " : "a ") + file.description;
    if (code != ERROR_BAD_EXE_FORMAT || (read && what.empty()))
      error = "not a loadable module (error " + std::to_string(code) + ")";
    else
      error = "not a loadable module (not a 32-bit Windows DLL: " + what + ")";
  }
  return reinterpret_cast<void*>(module);
}
void* FindSymbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void CloseLibrary(void* handle) {
  FreeLibrary(static_cast<HMODULE>(handle));
}

}  // namespace kcx::host
