#include <dlfcn.h>

#include "modules/library.h"

namespace kcx::host {

void* OpenLibrary(const std::string& path, std::string& error) {
  // dlopen searches the library path for a bare name; a module is a file.
  std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* failure = dlerror();
    std::string reason = failure != nullptr ? failure : "";
    // dlerror names the file first; the caller names it already.
    if (reason.rfind(file + ": ", 0) == 0) reason.erase(0, file.size() + 2);
    error = "not a loadable module";
    if (!reason.empty()) error += " (" + reason + ")";
  }
  return handle;
}
void* FindSymbol(void* handle, const char* name) {
  return dlsym(handle, name);
}
void CloseLibrary(void* handle) {
  dlclose(handle);
}

}  // namespace kcx::host
