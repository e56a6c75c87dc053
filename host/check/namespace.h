// Where the module's part of `kcxhost check` runs: on Linux, alone in a PID
// namespace of its own where the system allows it, so that a module can
// neither see nor signal (end, stop) the check; elsewhere, in the check's
// child itself. One file per platform: namespace_posix.cpp,
// namespace_win32.cpp.
#ifndef KCX_HOST_CHECK_NAMESPACE_H
#define KCX_HOST_CHECK_NAMESPACE_H

#include <functional>
#include <string>

namespace kcx::host::check {

// Set (to anything), the module runs without a namespace of its own, as
// where the system has none: for the tests of that path.
inline constexpr char kNoNamespaceVariable[] = "KCX_CHECK_NO_NAMESPACE";

// Runs `work` in a new PID namespace (in a new user namespace, mapped to
// the same user, so that no privilege is needed and files look the same),
// as the second process under a minimal init, or where that cannot be, in
// this process. `work` is told why not ("" when it is alone). Returns what
// `work` returned; a `work` ended by a signal ends this process with the
// same signal, so that every verdict is as without the namespace. Processes
// `work` leaves running in the namespace are killed, and counted to
// `leftRunning` before this returns or ends. For a single-threaded process.
int RunIsolated(const std::function<int(const std::string& notIsolated)>& work,
                const std::function<void(unsigned leftRunning)>& leftRunning);

// The same for a module worker, whose module is to leave nothing running
// behind it: `work` (the worker's own) runs as the second process of a PID
// namespace of its own, which ends with this process however it ends. The
// worker keeps its session and its terminal (a module may ask on it); set,
// kWorkerNoNamespaceVariable leaves it without the namespace, for the tests
// of the host's own way of ending what a module leaves. POSIX only.
inline constexpr char kWorkerNoNamespaceVariable[] = "KCX_WORKER_NO_NAMESPACE";
int RunWorkerIsolated(const std::function<int()>& work);

}  // namespace kcx::host::check

#endif  // KCX_HOST_CHECK_NAMESPACE_H
