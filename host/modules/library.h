// A shared library opened by its path, and its symbols found by name: the
// system's loader, one file per platform (library_posix.cpp,
// library_win32.cpp).
#ifndef KCX_HOST_LIBRARY_H
#define KCX_HOST_LIBRARY_H

#include <string>

namespace kcx::host {

// The library at `path`, or null with `error` saying why it would not load.
void* OpenLibrary(const std::string& path, std::string& error);
void* FindSymbol(void* handle, const char* name);
void CloseLibrary(void* handle);

}  // namespace kcx::host

#endif  // KCX_HOST_LIBRARY_H
