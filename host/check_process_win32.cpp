// The check's child process on Windows: its handle count and private bytes.
#define PSAPI_VERSION 2
#include <windows.h>
// (after windows.h)
#include <psapi.h>

#include "check_process.h"

namespace kcx::host::check {

long OpenDescriptorCount() {
  DWORD count = 0;
  if (!GetProcessHandleCount(GetCurrentProcess(), &count)) return -1;
  return static_cast<long>(count);
}

uint64_t MemoryInUse() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(),
                               reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                               sizeof counters)) {
    return 0;
  }
  return counters.PrivateUsage;
}

bool LeaveTerminal() {
  return false;
}

bool QuestionsShowOnScreen() {
  return true;
}

}  // namespace kcx::host::check
