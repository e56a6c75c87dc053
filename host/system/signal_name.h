// What a signal that ended a call or a process means, in the words of the
// host's messages ("segmentation fault"), and how this process ends by one,
// on POSIX systems.
#ifndef KCX_HOST_SIGNAL_NAME_H
#define KCX_HOST_SIGNAL_NAME_H

#include <signal.h>

#include <csignal>
#include <string>

namespace kcx::host {

inline std::string SignalName(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "segmentation fault";
    case SIGBUS:
      return "bus error";
    case SIGFPE:
      return "arithmetic fault";
    case SIGILL:
      return "illegal instruction";
    case SIGABRT:
      return "abort";
    default:
      return "signal " + std::to_string(signal);
  }
}

// Ends this process by `signal` as if nothing caught it: its default action
// put back and the signal let through, for a handler that has done its part.
inline void RaiseUncaught(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
}

}  // namespace kcx::host

#endif  // KCX_HOST_SIGNAL_NAME_H
