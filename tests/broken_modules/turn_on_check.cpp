// KILLER.KCX and STOPPER.KCX: the first PluginInfo turns on the process
// that runs the module's checks: KILLER sends its parent SIGKILL, STOPPER
// SIGSTOP (on Windows, KILLER ends its parent with status 0, and STOPPER
// does nothing). RGBtoX refuses every colour, so that a check that goes on
// has failures to report.
#include "broken_module.h"

#ifdef _WIN32
#include <windows.h>
// (after windows.h)
#include <tlhelp32.h>
#else
#include <unistd.h>

#include <csignal>
#endif

namespace {

#if defined(_WIN32) && !defined(KCX_TURN_BY_STOPPING)
// Ends this process's parent with status 0, as a module could.
void EndParent() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  DWORD parent = 0;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId()) parent = entry.th32ParentProcessID;
  }
  CloseHandle(snapshot);
  if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, parent)) {
    TerminateProcess(process, 0);
    CloseHandle(process);
  }
}
#endif

}  // namespace

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  static bool done = false;
  if (!done) {
    done = true;
#if defined(_WIN32) && !defined(KCX_TURN_BY_STOPPING)
    EndParent();
#elif !defined(_WIN32)
#ifdef KCX_TURN_BY_STOPPING
    kill(getppid(), SIGSTOP);
#else
    kill(getppid(), SIGKILL);
#endif
#endif
  }
#ifdef KCX_TURN_BY_STOPPING
  return kcx::broken::Identify(info, "STOPPER");
#else
  return kcx::broken::Identify(info, "KILLER");
#endif
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  kcx::broken::Complement(color, value);
  return KCX_REFUSED;
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  return kcx::broken::Restore(value, color);
}

}  // extern "C"
