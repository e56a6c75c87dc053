// kcxhost check: whether a module file keeps the module contract. The file's
// export table is read first; then the module is loaded in a child process
// and driven as a host drives it, over every colour, so that a module that
// crashes or hangs is reported with what it was doing, not fatal.
#ifndef KCX_HOST_CONFORMANCE_H
#define KCX_HOST_CONFORMANCE_H

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "host_system.h"

namespace kcx::host {

struct CheckOptions {
  // A call into the module that takes longer than this counts as hung.
  std::chrono::milliseconds timeLimit{10000};
};

// Checks the module at `path` and writes a short report to `out`: one line
// per part of the contract, led by ok, FAIL, warn (allowed, but a host must
// not rely on it) or info. Returns kExitOk if the module conforms,
// kExitBadInput if it does not, kExitUsage if `path` names no file.
int CheckModule(const std::string& path, const CheckOptions& options, std::FILE* out);

// The part that runs in the child process, for RunChildWorkIfAsked.
extern const NamedChildWork kCheckChildWork;

}  // namespace kcx::host

#endif  // KCX_HOST_CONFORMANCE_H
