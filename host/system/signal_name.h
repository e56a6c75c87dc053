// What a signal that ended a call or a process means, in the words of the
// host's messages ("segmentation fault"), on POSIX systems.
#ifndef KCX_HOST_SIGNAL_NAME_H
#define KCX_HOST_SIGNAL_NAME_H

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

}  // namespace kcx::host

#endif  // KCX_HOST_SIGNAL_NAME_H
