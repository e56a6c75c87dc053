// DAEMON.KCX: the first PluginInfo starts a process that keeps running after
// the module's host has ended: on Linux a daemon (two forks and a session of
// its own), on Windows a suspended copy of the host. It writes its process
// id into the file KCX_TEST_PID_FILE names, if set, for the test to look for.
#include <cstdio>
#include <cstdlib>

#include "broken_module.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

void WritePid(unsigned long pid) {
  const char* path = std::getenv("KCX_TEST_PID_FILE");
  if (path == nullptr) return;
  if (std::FILE* file = std::fopen(path, "w")) {
    std::fprintf(file, "%lu\n", pid);
    std::fclose(file);
  }
}

#ifndef _WIN32
// This process's id as the test sees it, also from inside a PID namespace:
// the first of the ids /proc/self/status lists, one per namespace.
unsigned long OutermostPid() {
  unsigned long pid = static_cast<unsigned long>(getpid());
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      if (std::sscanf(line, "NSpid: %lu", &pid) == 1) break;
    }
    std::fclose(status);
  }
  return pid;
}
#endif

void StartDaemon() {
#ifdef _WIN32
  char self[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  char command[] = "kcxhost --version";
  if (CreateProcessA(self, command, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                     &startup, &process)) {
    WritePid(process.dwProcessId);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
#else
  // The module goes on only once the process has said where it is, so that
  // however busy the machine, the test finds its id.
  int ready[2];
  if (pipe(ready) != 0) return;
  const pid_t middle = fork();
  if (middle == 0) {
    setsid();
    if (fork() == 0) {
      WritePid(OutermostPid());
      const char written = 1;
      (void)!write(ready[1], &written, 1);
      for (;;) pause();
    }
    _exit(0);
  }
  close(ready[1]);
  if (middle > 0) {
    waitpid(middle, nullptr, 0);
    char written = 0;
    (void)!read(ready[0], &written, 1);
  }
  close(ready[0]);
#endif
}

}  // namespace

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  static bool started = false;
  if (!started) {
    started = true;
    StartDaemon();
  }
  return kcx::broken::Identify(info, "DAEMON");
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  return kcx::broken::Complement(color, value);
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  return kcx::broken::Restore(value, color);
}

}  // extern "C"
