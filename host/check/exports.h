// The first checks of `kcxhost check`, made on the module file's own bytes
// before anything of it runs: that the file records its own name (file), and
// that it exports the contract's functions, undecorated, and nothing else
// (exports).
#ifndef KCX_HOST_CHECK_EXPORTS_H
#define KCX_HOST_CHECK_EXPORTS_H

#include <string>

#include "check/report.h"
#include "modules/module_file.h"

namespace kcx::host::check {

// The lines of the file and exports checks of `file`, named `fileName`.
void CheckExports(const ModuleFile& file, const std::string& fileName, ReportLines& print);

}  // namespace kcx::host::check

#endif  // KCX_HOST_CHECK_EXPORTS_H
