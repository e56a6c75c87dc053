// The child side of `kcxhost check`: loads the module in a process of its own
// and drives it as a host does, over every colour, the probe values, values at
// the edges of what the module yields and seeded random ones, then reloads it
// and hands it a settings file, sending one line per finding to the parent,
// which writes the report. The checks are the `Checker`'s (checker.h).
#include <chrono>
#include <string>
#include <vector>

#include "check/check.h"
#include "check/checker.h"
#include "check/process_facts.h"
#include "check/shared.h"
#include "modules/worker_system.h"
#include "system/path_text.h"
#include "system/pid_namespace.h"

namespace kcx::host {
namespace {

using namespace check;

// The arguments, as the parent passes them: the module, the two settings
// files, the seed, the number of random values, the checks ('1' for each
// one to run, in the order of kChecks), '1' if ColorSetting may ask on
// screen, the budget in milliseconds, the file that takes its standard
// error, and the one its lines go into as they are sent.
int CheckChild(const std::vector<std::string>& args, ChildLink& link) {
  DefaultSignals();
  WatchLoaderFaults();
  if (args.size() != 10 || link.count() < kWordCount || args[5].size() != kCheckCount) return 125;
  LinesAlsoInto(args[9]);
  // Before the module is loaded: what it (or a sanitizer) writes there is
  // shown should the module end the program.
  StandardErrorInto(args[8]);
  ChildPlan plan;
  plan.path = args[0];
  plan.missingIni = args[1];
  plan.valuesIni = args[2];
  // The parent made sure that its temporary folder gives both a form a
  // module can open (TemporaryFolderUsable).
  std::string why;
  if (!PathForModule(plan.missingIni, plan.missingIniForModule, why) ||
      !PathForModule(plan.valuesIni, plan.valuesIniForModule, why)) {
    return 125;
  }
  plan.seed = std::stoull(args[3]);
  plan.fuzz = static_cast<uint32_t>(std::stoul(args[4]));
  for (std::size_t i = 0; i < kCheckCount; ++i) plan.selected[i] = args[5][i] == '1';
  plan.askOnScreen = args[6] == "1";
  plan.budget = std::chrono::milliseconds(std::stoll(args[7]));
  return RunIsolated(
      [&](const std::string& notIsolated) {
        Checker checker(link, std::move(plan), notIsolated);
        const int code = checker.Run();
        checker.Close();
        return code;
      },
      [&](unsigned leftRunning) {
        LineSender(link).Line("FAIL", CheckIndex("process"), LeftRunningText(leftRunning));
      });
}

}  // namespace

const NamedChildWork kCheckChildWork = {"check", CheckChild};

}  // namespace kcx::host
