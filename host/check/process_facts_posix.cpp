// The check's child process on POSIX systems: descriptors from /proc/self/fd,
// anonymous memory from /proc/self/statm, and a session of its own.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "check/process_facts.h"
#include "system/child_process.h"
#include "system/signal_name.h"

namespace kcx::host::check {

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};
volatile std::sig_atomic_t interruption = 0;

void OnInterrupt(int signal) {
  interruption = signal;
  EndRunningChild();
}

}  // namespace

bool InSameImage(const void* address, const void* inModule) {
  Dl_info module{};
  if (dladdr(inModule, &module) == 0 || module.dli_fbase == nullptr) return true;
  Dl_info found{};
  return dladdr(address, &found) != 0 && found.dli_fbase == module.dli_fbase;
}

bool OnThisThreadsStack(const void* address) {
#if defined(__linux__)
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return false;
  void* low = nullptr;
  std::size_t size = 0;
  const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0;
  pthread_attr_destroy(&attributes);
  const auto at = reinterpret_cast<uintptr_t>(address);
  const auto from = reinterpret_cast<uintptr_t>(low);
  return known && at >= from && at - from < size;
#else
  (void)address;
  return false;
#endif
}

bool StandardErrorInto(const std::string& path) {
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0) return false;
  const bool moved = dup2(file, STDERR_FILENO) == STDERR_FILENO;
  close(file);
  return moved;
}

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signal : kInterrupts) sigaddset(&action.sa_mask, signal);
  for (int signal : kInterrupts) sigaction(signal, &action, nullptr);
}

int Interruption() {
  return interruption;
}

void EndWithInterruption() {
  const int signal = interruption;
  std::fflush(nullptr);
  RaiseUncaught(signal);
  _exit(128 + signal);  // not reached: the default action ends the process
}

void DefaultSignals() {
  for (int signal : kInterrupts) std::signal(signal, SIG_DFL);
}

long OpenDescriptorCount() {
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return -1;
  long count = 0;
  while (const dirent* entry = readdir(folder)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(folder);
  return count - 1;  // the folder's own descriptor
}

uint64_t MemoryInUse() {
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return 0;
  unsigned long size = 0;
  unsigned long resident = 0;
  unsigned long shared = 0;
  const int read = std::fscanf(file, "%lu %lu %lu", &size, &resident, &shared);
  std::fclose(file);
  if (read != 3 || shared > resident) return 0;
  // Only the anonymous pages: how many pages of a mapped file (this
  // program's own code) are resident depends on the page cache and on the
  // other processes faulting in the same file at the time, not on a module.
  return static_cast<uint64_t>(resident - shared) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

bool LeaveTerminal() {
  setsid();  // fails only in a process group leader, which a forked child is not
  const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) return true;
  close(terminal);
  return false;
}

bool QuestionsShowOnScreen() {
  return false;
}

}  // namespace kcx::host::check
