// What a module worker does about the faults of a module that the system
// would keep from the host: on Windows the loader catches a fault in a
// module's DllMain (while it is loaded or unloaded) and goes on, and a C++
// exception that leaves a module ends in its own runtime's abort. One file
// per platform: worker_system_win32.cpp, worker_system_posix.cpp (where the
// system hides nothing: a fault ends the worker with its signal).
#ifndef KCX_HOST_WORKER_SYSTEM_H
#define KCX_HOST_WORKER_SYSTEM_H

#include <cstdint>
#include <functional>

#include "system/child_process.h"

namespace kcx::host {

// Runs `serve`, a worker's loop over the host's requests on `link`, as this
// system wants a worker run: on POSIX with the default action for the
// signals of a fault, alone in a PID namespace of its own where the system
// allows it (what the module starts ends with the worker); on Windows with
// the module's faults watched (WatchModuleFaults). Returns its exit code.
int RunWorker(ChildLink& link, const std::function<int()>& serve);

// What the channel `channel` is (its device and inode), to tell it from
// another put in its place by the module; 0 where that cannot be told.
uint64_t ChannelIdentity(intptr_t channel);

// Once in a process that runs a module for the host (a worker, the check's
// child), before the module is first loaded: the faults of its own start
// and end are seen, not only the system's word for them.
void WatchLoaderFaults();

// The same, and in a worker whose channel and shared area `link` is: the
// module's C++ exception and abort are told as such.
void WatchModuleFaults(ChildLink& link);

// Around each time the system's loader runs the module's own code (a load,
// an unload): Begin before it, End right after. For a load that failed and
// for an unload (`judged`), End ends this process as the module's crash in
// it, if there was one, which the parent then names; else it returns.
void BeginLoaderCall();
void EndLoaderCall(bool judged);

}  // namespace kcx::host

#endif  // KCX_HOST_WORKER_SYSTEM_H
