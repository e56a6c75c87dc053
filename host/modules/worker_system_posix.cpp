// On POSIX a module's fault ends its worker with its signal, whoever runs
// the module's code: nothing to watch.
#include <sys/stat.h>

#include <csignal>

#include "modules/worker_system.h"
#include "system/pid_namespace.h"

namespace kcx::host {

int RunWorker(ChildLink&, const std::function<int()>& serve) {
  // A fault ends the worker with its own signal, which the host names; not a
  // sanitizer's report of it, which would end it with an exit status.
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(signal, SIG_DFL);
  return RunWorkerIsolated(serve);
}

uint64_t ChannelIdentity(intptr_t channel) {
  struct stat file;
  if (fstat(static_cast<int>(channel), &file) != 0) return ~uint64_t{0};
  return (static_cast<uint64_t>(file.st_dev) << 32) ^ static_cast<uint64_t>(file.st_ino);
}

void WatchLoaderFaults() {}

void WatchModuleFaults(ChildLink&) {}

void BeginLoaderCall() {}

void EndLoaderCall(bool) {}

}  // namespace kcx::host
