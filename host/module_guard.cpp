#include "module_guard.h"

#ifdef _WIN32

namespace kcx::host {

bool CallGuarded(void (*call)(void*), void* context, int& /*signal*/) {
  call(context);
  return true;
}

std::string DescribeSignal(int signal) {
  return "signal " + std::to_string(signal);
}

}  // namespace kcx::host

#else

#include <setjmp.h>
#include <signal.h>

#include <array>

namespace kcx::host {
namespace {

// The signals a fault in a call raises.
constexpr std::array<int, 4> kFaultSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// The handlers there were before ours, for faults outside guarded calls.
struct sigaction previousActions[kFaultSignals.size()];

// Where a fault in the guarded call of this thread returns to; null outside
// one. The host's code is linked into programs, never into a library loaded
// later, so the variable is in the program's own thread-local block: one
// load away, and safe to read in a signal handler.
__attribute__((tls_model("initial-exec"))) thread_local sigjmp_buf* guardedCall = nullptr;

// The handler runs on a stack of its own, so that a call that ran out of
// stack can be caught too.
constexpr std::size_t kFaultStackBytes = 64 * 1024;
alignas(16) char faultStack[kFaultStackBytes];

void OnFault(int signal, siginfo_t* info, void* /*context*/) {
  if (sigjmp_buf* call = guardedCall) {
    guardedCall = nullptr;
    siglongjmp(*call, signal);
  }
  // Not ours: put back the handler there was and let the fault happen again
  // under it, as the faulting instruction runs again on return. A signal that
  // was sent rather than raised by a fault is sent again.
  for (std::size_t i = 0; i < kFaultSignals.size(); ++i) {
    if (kFaultSignals[i] == signal) sigaction(signal, &previousActions[i], nullptr);
  }
  if (info == nullptr || info->si_code <= 0) raise(signal);
}

void InstallHandlers() {
  // A stack for the handler, unless the thread has one already (a
  // sanitizer's runtime sets one up).
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t ours{};
    ours.ss_sp = faultStack;
    ours.ss_size = sizeof faultStack;
    sigaltstack(&ours, nullptr);
  }
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  // SA_NODEFER: the signal is not blocked while the handler runs, so that
  // leaving it by siglongjmp (which here restores no signal mask, a system
  // call saved on every guarded call) leaves it unblocked for the next fault.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kFaultSignals.size(); ++i) {
    sigaction(kFaultSignals[i], &action, &previousActions[i]);
  }
}

}  // namespace

bool CallGuarded(void (*call)(void*), void* context, int& signal) {
  // Once, on the first call; after it a single load (std::call_once costs a
  // function call each time).
  static const bool installed = (InstallHandlers(), true);
  static_cast<void>(installed);
  sigjmp_buf here;
  sigjmp_buf* const outer = guardedCall;
  const int caught = sigsetjmp(here, 0);
  if (caught != 0) {
    guardedCall = outer;
    signal = caught;
    return false;
  }
  guardedCall = &here;
  call(context);
  guardedCall = outer;
  return true;
}

std::string DescribeSignal(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "segmentation fault";
    case SIGBUS:
      return "bus error";
    case SIGFPE:
      return "arithmetic fault";
    case SIGILL:
      return "illegal instruction";
    default:
      return "signal " + std::to_string(signal);
  }
}

}  // namespace kcx::host

#endif
