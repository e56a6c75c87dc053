// The platform layer on Windows: the system functions themselves, called with
// the arguments the modules pass and nothing added.
#include <windows.h>

#include <cstdarg>

#include "platform.h"

namespace kcx::platform {

int32_t ReadIntSetting(const char* section, const char* key, int32_t defaultValue,
                       const char* file) {
  // The UINT result is the 32-bit value read; a stored -5 comes back as -5.
  return static_cast<int32_t>(GetPrivateProfileIntA(section, key, defaultValue, file));
}

bool WriteTextSetting(const char* section, const char* key, const char* text, const char* file) {
  return WritePrivateProfileStringA(section, key, text, file) != FALSE;
}

bool AskYesNo(void* ownerWindow, const char* question, const char* caption) {
  // Without a desktop the box cannot be shown and the result is 0 or -1: No.
  return MessageBoxA(static_cast<HWND>(ownerWindow), question, caption, MB_YESNO) == IDYES;
}

int FormatDecimal(char* buffer, std::size_t capacity, const char* format, ...) {
  // wvsprintfA writes at most 1024 characters and knows no capacity, so it
  // writes into a buffer of its own limit and the result is cut to ours.
  char whole[1025];
  va_list numbers;
  va_start(numbers, format);
  wvsprintfA(whole, format, numbers);
  va_end(numbers);
  lstrcpynA(buffer, whole, static_cast<int>(capacity));
  return lstrlenA(buffer);
}

}  // namespace kcx::platform
