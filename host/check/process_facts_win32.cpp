// The check's child process on Windows: its handles and private bytes.
#define PSAPI_VERSION 2
#include <windows.h>
// (after windows.h)
#include <psapi.h>
// (the C library's streams and their handles)
#include <io.h>

#include <cstdio>

#include "check/process_facts.h"
#include "system/path_text.h"
#include "system/path_text_win32.h"

namespace kcx::host::check {

// Handle values are multiples of 4 from 4 up; a small process's stay far
// below this. Each is asked after in turn, since not every Windows (nor
// wine) counts them in GetProcessHandleCount.
constexpr uintptr_t kHighestHandle = 0x10000;

long OpenDescriptorCount() {
  long count = 0;
  for (uintptr_t value = 4; value < kHighestHandle; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

uint64_t MemoryInUse() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(),
                               reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                               sizeof counters)) {
    return 0;
  }
  if (counters.PrivateUsage != 0) return counters.PrivateUsage;
  return counters.PagefileUsage != 0 ? counters.PagefileUsage : counters.WorkingSetSize;
}

bool LeaveTerminal() {
  return false;
}

bool QuestionsShowOnScreen() {
  return true;
}

bool InSameImage(const void* address, const void* inModule) {
  // A module's image is one allocation of its own kind: its base says which.
  MEMORY_BASIC_INFORMATION module{};
  if (VirtualQuery(inModule, &module, sizeof module) == 0 || module.Type != MEM_IMAGE) return true;
  MEMORY_BASIC_INFORMATION found{};
  return VirtualQuery(address, &found, sizeof found) != 0 &&
         found.AllocationBase == module.AllocationBase;
}

bool OnThisThreadsStack(const void* address) {
  // A thread's stack is one reservation: the one that holds a local here.
  const volatile char here = 0;
  MEMORY_BASIC_INFORMATION stack{};
  MEMORY_BASIC_INFORMATION found{};
  if (VirtualQuery(const_cast<const char*>(&here), &stack, sizeof stack) == 0) return false;
  return VirtualQuery(address, &found, sizeof found) != 0 &&
         found.AllocationBase == stack.AllocationBase;
}

bool StandardErrorInto(const std::string& path) {
  // The C library's stream, and the handle the system gives a module that
  // asks for standard error.
  if (_wfreopen(WideOf(path).c_str(), L"wb", stderr) == nullptr) return false;
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  const intptr_t handle = _get_osfhandle(_fileno(stderr));
  if (handle != -1) SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(handle));
  return true;
}

void CatchInterrupts() {}

int Interruption() {
  return 0;
}

void EndWithInterruption() {
  ExitProcess(3);  // never called: nothing is caught
}

void DefaultSignals() {}

}  // namespace kcx::host::check
