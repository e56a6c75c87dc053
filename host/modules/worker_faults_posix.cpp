// On POSIX a module's fault ends its worker with its signal, whoever runs
// the module's code: nothing to watch.
#include "modules/worker_faults.h"

namespace kcx::host {

void WatchModuleFaults(ChildLink&) {}

void EndOnLoaderFault() {}

}  // namespace kcx::host
