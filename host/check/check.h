// kcxhost check: whether a module file keeps the module contract. The file's
// export table is read first; then the module is loaded in a child process
// and driven as a host drives it, over every colour, values at the edges of
// what it yields and seeded random ones, so that a module that crashes or
// hangs is reported with what it was doing, not fatal.
#ifndef KCX_HOST_CHECK_CHECK_H
#define KCX_HOST_CHECK_CHECK_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "check/report.h"
#include "system/host_system.h"

namespace kcx::host {

// Random values XtoRGB is given by default: a few hundredths of a second.
inline constexpr uint32_t kDefaultFuzz = 10000;

struct CheckOptions {
  // A call into the module that takes longer than this counts as hung.
  std::chrono::milliseconds timeLimit{10000};
  // The sweep over every colour that would take longer than this, as its
  // first colours are timed, is a sample that fits instead.
  std::chrono::milliseconds budget{300000};
  uint64_t seed = 0;
  uint32_t fuzz = kDefaultFuzz;
  // The checks to run, by their index in the list --list-tests gives; all
  // when empty.
  std::vector<bool> selected;
  bool strict = false;       // warnings count as failures
  bool askOnScreen = false;  // run ColorSetting where its question shows on screen
  bool progress = false;     // show how far it has got on standard error
  // Where the text report's lines are written as they are reached, if
  // anywhere (RunCheck's), coloured or not; the verdict is the caller's.
  std::FILE* liveText = nullptr;
  bool liveColour = false;
  bool liveAfterAnother = false;  // a blank line before it, after another file's
};

// The checks' ids, one a line with what each asks, for --list-tests.
std::string ListChecks();

// The checks of --only and --skip (comma-separated ids; "" for none):
// false with `error` set if one names no check.
bool SelectChecks(const std::string& only, const std::string& skip, std::vector<bool>& selected,
                  std::string& error);

// Checks the module at `path` into `report`. Returns kExitUsage (with a
// message on standard error) if `path` names no file, else report.Status().
int CheckModule(const std::string& path, const CheckOptions& options, check::ModuleReport& report);

// How the reports are written: text (coloured or not), or one JSON line per
// file; and, if `junitPath` is not empty, a JUnit XML file too.
struct CheckOutput {
  bool json = false;
  bool colour = false;
  std::string junitPath;
};

// The whole command: each file checked and its report written to `out` as
// it is done. Returns 0 if every file conforms in every check run, 1 if any
// check of any file fails (with strict, also if one warns), 3 if none fails
// but some were skipped, 2 if a file is missing or the JUnit file cannot be
// written.
int RunCheck(const std::vector<std::string>& files, const CheckOptions& options,
             const CheckOutput& output, std::FILE* out);

// The part that runs in the child process, for RunChildWorkIfAsked.
extern const NamedChildWork kCheckChildWork;

}  // namespace kcx::host

#endif  // KCX_HOST_CHECK_CHECK_H
