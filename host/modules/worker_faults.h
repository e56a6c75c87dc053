// What a module worker does about the faults of a module that the system
// would keep from the host: on Windows the loader catches a fault in a
// module's DllMain (while it is loaded or unloaded) and goes on, and a C++
// exception that leaves a module ends in its own runtime's abort. One file
// per platform: worker_faults_win32.cpp, worker_faults_posix.cpp (where the
// system hides nothing: a fault ends the worker with its signal).
#ifndef KCX_HOST_WORKER_FAULTS_H
#define KCX_HOST_WORKER_FAULTS_H

#include "system/child_process.h"

namespace kcx::host {

// Once in the worker, before the module is loaded: `link` is its channel
// and shared area, for the stage a fault happened in and for the report.
void WatchModuleFaults(ChildLink& link);

// Right after the system's loader ran the module's own code (a load that
// failed, an unload): if the module faulted in it, ends the worker as that
// crash, which the host then names; else returns.
void EndOnLoaderFault();

}  // namespace kcx::host

#endif  // KCX_HOST_WORKER_FAULTS_H
