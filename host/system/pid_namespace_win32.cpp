// The module's part of the check on Windows: in the check's child itself,
// which the job object of the child's parent ends with everything it starts.
#include "system/pid_namespace.h"

namespace kcx::host {

int RunIsolated(const std::function<int(const std::string& notIsolated)>& work,
                const std::function<void(unsigned leftRunning)>&) {
  return work("no PID namespace of its own (Windows has none)");
}

}  // namespace kcx::host
