// Writing pictures as PNG files, with libpng where the build found it.
#ifndef KCX_HOST_PNG_WRITER_H
#define KCX_HOST_PNG_WRITER_H

#include <string>

#include "commands/picture.h"

namespace kcx::host {

// Writes `picture` as a PNG file, or to standard output for "-". False,
// with `error` one line, if it cannot.
bool WritePng(const std::string& path, const Picture& picture, std::string& error);

// Whether this kcxhost was built with a PNG library.
bool CanWritePng();

}  // namespace kcx::host

#endif  // KCX_HOST_PNG_WRITER_H
