#include "commands/png_writer.h"

#include <cstdio>
#include <string>

#ifdef KCX_HAVE_PNG
#include <png.h>

#include <cerrno>
#include <cstring>
#include <vector>
#endif

#include "system/path_text.h"
#include "system/terminal.h"

namespace kcx::host {

#ifdef KCX_HAVE_PNG

namespace {

// libpng reports an error by jumping back to the setjmp in WriteRows, so
// that function keeps nothing that needs destroying between its setjmp and
// its end.
void OnPngWarning(png_structp, png_const_charp) {}

// libpng's message goes into the caller's reason, not to standard error.
struct PngReason {
  char* text;
  std::size_t size;
};
[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  const auto* reason = static_cast<const PngReason*>(png_get_error_ptr(png));
  if (reason != nullptr) std::snprintf(reason->text, reason->size, "%s", message);
  png_longjmp(png, 1);
}

bool WriteRows(std::FILE* file, const Picture& picture, png_bytep* rows, char* reason,
               std::size_t reasonSize) {
  PngReason told{reason, reasonSize};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &told, OnPngError, OnPngWarning);
  if (png == nullptr) {
    std::snprintf(reason, reasonSize, "libpng cannot start");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (reason[0] == '\0') std::snprintf(reason, reasonSize, "libpng failed");
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool CanWritePng() {
  return true;
}

bool WritePng(const std::string& path, const Picture& picture, std::string& error) {
  const bool toStdout = path == "-";
  if (toStdout) StandardOutputTakesBytes();
  std::FILE* file = toStdout ? stdout : OpenFile(path, "wb");
  if (file == nullptr) {
    error = path + ": cannot write (" + std::strerror(errno) + ")";
    return false;
  }
  std::vector<png_bytep> rows(picture.height);
  for (uint32_t y = 0; y < picture.height; ++y) {
    // libpng's row pointers are not const; it only reads through them.
    rows[y] = const_cast<png_bytep>(picture.pixels.data() +
                                    static_cast<std::size_t>(y) * picture.width * 3);
  }
  char reason[128] = "";
  const bool written = WriteRows(file, picture, rows.data(), reason, sizeof reason);
  const bool closed =
      toStdout ? std::fflush(file) == 0 && std::ferror(file) == 0 : std::fclose(file) == 0;
  if (!written || !closed) {
    // A write error is told by libpng as "Write Error": the system's reason
    // says more.
    const std::string why = written || errno != 0 ? std::strerror(errno) : reason;
    error = (toStdout ? std::string("standard output") : path) + ": cannot write (" + why + ")";
    if (!toStdout) std::remove(path.c_str());
    return false;
  }
  return true;
}

#else

bool CanWritePng() {
  return false;
}

bool WritePng(const std::string&, const Picture&, std::string& error) {
  error = "this kcxhost was built without a PNG library";
  return false;
}

#endif

}  // namespace kcx::host
