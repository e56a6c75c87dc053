// The report of `kcxhost check` on one module file, gathered as the checks
// run, and written for people (text, coloured on a terminal), as one JSON
// object, or with the other files' as a JUnit XML report for CI.
#ifndef KCX_HOST_CHECK_REPORT_H
#define KCX_HOST_CHECK_REPORT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kcx::host::check {

enum class Verdict { kOk, kWarn, kFail, kSkip };

// "ok", "warn", "fail" or "skip".
std::string_view VerdictName(Verdict verdict);

struct CheckResult {
  std::string id;
  Verdict verdict = Verdict::kOk;
  std::string message;              // its lines, joined by "; "
  std::vector<std::string> inputs;  // the inputs that show a fault
};

struct ModuleReport {
  std::string path;  // as given
  std::string file;  // its file name
  uint64_t seed = 0;
  uint32_t fuzz = 0;
  bool strict = false;              // warnings count as failures
  std::vector<CheckResult> checks;  // in the order of kChecks: those run or skipped
  // The text report's lines, in the order they came: a status ("ok",
  // "FAIL", "warn", "info", "skip" or "more"), the check's id ("" for a
  // line of several) and the text.
  struct Line {
    std::string status;
    std::string id;
    std::string text;
  };
  std::vector<Line> lines;
  std::size_t linesWritten = 0;  // of the text report written as it came

  // Adds a line of check `id`: "ok", "FAIL", "warn", "info", "skip", "more"
  // (goes with the line before), or "input" (not shown as a line).
  void Add(std::string_view status, std::string_view id, const std::string& text);
  // Marks each check of `ids` that has no result as skipped for `why`, with
  // one line for them all when `shown`.
  void SkipTheRest(const std::vector<std::string>& ids, const std::string& why, bool shown);

  // Marks each check of `ids` that has no result as failed for `why`,
  // without a line of its own (the line that says why is the caller's).
  void FailTheRest(const std::vector<std::string>& ids, const std::string& why);

  int Failures() const;  // FAIL lines, and with strict the warn lines too
  int Warnings() const;
  int Skipped() const;  // checks skipped
  // kExitOk, kExitBadInput (a failure) or kExitSkipped (none, but skips).
  int Status() const;
};

// The report's lines, each for its check, as they come: those of a check
// that was not asked for are kept only where they tell of a failure.
class ReportLines {
 public:
  ReportLines(ModuleReport& report, const std::vector<bool>& selected)
      : report_(report), selected_(selected) {}
  // A check that was not asked for runs only as the ground of others: only
  // its failures (and the inputs that go with them) are told.
  void Line(std::string_view status, std::string_view id, const std::string& text);

 private:
  ModuleReport& report_;
  const std::vector<bool>& selected_;
  bool failed_ = false;
};

// The text report: the path, the lines, and the verdict. With `colour`,
// ok, warn and FAIL are coloured for a terminal.
void WriteText(const ModuleReport& report, bool colour, std::FILE* out);
// The same in parts, for a report written as it comes: the path; the lines
// from `from` on; the verdict.
void WriteTextHead(const ModuleReport& report, std::FILE* out);
void WriteTextLines(const ModuleReport& report, bool colour, std::FILE* out, std::size_t from);
void WriteTextVerdict(const ModuleReport& report, std::FILE* out);

// One line of JSON: the module's checks, each with its id, verdict,
// message and inputs, and the seed.
std::string JsonReport(const ModuleReport& report);

// A JUnit XML report: one test suite per module file, one test case a check.
std::string JunitReport(const std::vector<ModuleReport>& reports);

}  // namespace kcx::host::check

#endif  // KCX_HOST_CHECK_REPORT_H
