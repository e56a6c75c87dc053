// The platform layer on Windows, the settings: the system functions
// themselves, called with the arguments the modules pass. The question and
// the formatting, which need user32, are in ask_win32.cpp: a program that
// only reads and writes settings does not load user32, whose start-up costs
// every new process under wine about 45 ms.
#include <windows.h>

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

}  // namespace kcx::platform
