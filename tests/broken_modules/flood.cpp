// FLOOD.KCX: the first PluginInfo writes without end to every descriptor it
// has (on Windows every pipe handle), whoever's they are.
#include <cstring>

#include "broken_module.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

const char kText[] = "FAIL\tprinted by the module into a descriptor it does not own\n";

// The text again and again, so that each write is a large one.
char block[1 << 16];

[[noreturn]] void Flood() {
  for (std::size_t i = 0; i < sizeof block; ++i) block[i] = kText[i % (sizeof kText - 1)];
  for (;;) {
#ifdef _WIN32
    for (uintptr_t value = 4; value < 4096; value += 4) {
      HANDLE handle = reinterpret_cast<HANDLE>(value);
      DWORD put = 0;
      if (GetFileType(handle) == FILE_TYPE_PIPE)
        WriteFile(handle, block, sizeof block, &put, nullptr);
    }
#else
    for (int fd = 1; fd < 1024; ++fd) {
      if (write(fd, block, sizeof block) < 0) continue;
    }
#endif
  }
}

}  // namespace

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord*) {
  Flood();
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  return kcx::broken::Complement(color, value);
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  return kcx::broken::Restore(value, color);
}

}  // extern "C"
