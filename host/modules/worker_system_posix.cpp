// On POSIX a module's fault ends its worker with its signal, whoever runs
// the module's code: nothing to watch.
#include "modules/worker_system.h"

namespace kcx::host {

void WatchLoaderFaults() {}

void WatchModuleFaults(ChildLink&) {}

void BeginLoaderCall() {}

void EndLoaderCall(bool) {}

}  // namespace kcx::host
