// The parent side of `kcxhost check`: the file's own export table
// (exports.cpp), then the child's findings (child.cpp) and how the child
// ended, as the report (report.cpp); what the child was doing when it
// stopped is last_call.cpp's.
#include "check/check.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>

#include "check/exports.h"
#include "check/last_call.h"
#include "check/process_facts.h"
#include "check/progress.h"
#include "check/shared.h"
#include "modules/module_file.h"
#include "modules/plugin_loader.h"
#include "notation/exit_status.h"
#include "notation/notation_text.h"
#include "plugin_interface.h"
#include "system/path_text.h"
#include "text/escape.h"

namespace kcx::host {
namespace {

namespace fs = std::filesystem;

using namespace check;
using check::ModuleReport;

std::string DurationText(std::chrono::milliseconds time) {
  if (time.count() % 1000 == 0) return std::to_string(time.count() / 1000) + " s";
  return std::to_string(time.count()) + " ms";
}

// Where a module this kcxhost cannot load can be checked.
std::string WhereToCheck(const ModuleFile& file) {
  const bool otherSystem = file.format != NativeModuleFormat();
  if (!otherSystem) return "check it with a kcxhost built for its machine";
  if (file.format == ModuleFile::kElf) return "check it with kcxhost under Linux";
  return file.is64Bit ? "check it with a 64-bit kcxhost.exe under Windows"
                      : "check it with kcxhost.exe under Windows or wine";
}

std::string WithArticle(const std::string& noun) {
  const bool vowel =
      !noun.empty() && std::string_view("AEIOUaeiou").find(noun[0]) != std::string_view::npos;
  return (vowel ? "an " : "a ") + noun;
}

// The settings file a module is given: in a folder that does not exist, so
// that a module reads nothing and, should it try to write, cannot. The
// folder would be in `privateFolder`, which only this user can use, so that
// nobody can make it first.
std::string CheckIniPath(const std::string& privateFolder) {
  return TextOf(PathOf(privateFolder) / "no-such-folder" / "kcxhost.ini");
}

// The settings file that holds values, for the checks that a module only
// reads it: in `privateFolder`.
constexpr char kValuesIni[] =
    "; kcxhost check: a module reads this file, and must not change it.\n"
    "[Plug-in]\n"
    "KcxhostCheck=1\n";

std::string ValuesIniPath(const std::string& privateFolder) {
  const std::string path = TextOf(PathOf(privateFolder) / "kcxhost.ini");
  std::ofstream file(PathOf(path), std::ios::binary);
  file << kValuesIni;
  return file ? path : std::string();
}

std::vector<std::string> SelectedIds(std::size_t from, const std::vector<bool>& selected) {
  std::vector<std::string> ids;
  for (std::size_t i = from; i < kCheckCount; ++i) {
    if (selected[i]) ids.emplace_back(kChecks[i].id);
  }
  return ids;
}

// What came through the child's pipe: its lines, the bytes around them
// (the module's), and its closing line's count, if it came.
struct ChildLines {
  uint64_t foreign = 0;  // bytes that are no line of the child's
  uint64_t lines = 0;    // lines before the closing line
  bool closed = false;   // the closing line came...
  uint64_t counted = 0;  // ...counting this many lines before it
};

// The child's lines into the report; the bytes around them are the
// module's, counted.
ChildLines TakeChildLines(std::string_view sent, ReportLines& print) {
  ChildLines taken;
  while (!sent.empty()) {
    const std::size_t end = sent.find('\n');
    std::string_view line = sent.substr(0, end);
    const bool ended = end != std::string_view::npos;
    sent = end == std::string_view::npos ? std::string_view() : sent.substr(end + 1);
    const std::size_t mark = line.rfind(kLineMark);
    if (mark == std::string_view::npos) {
      taken.foreign += line.size() + (ended ? 1 : 0);
      continue;
    }
    taken.foreign += mark;
    line.remove_prefix(mark + 1);
    const std::size_t tab = line.find('\t');
    const std::size_t tab2 = tab == std::string_view::npos ? tab : line.find('\t', tab + 1);
    if (tab2 == std::string_view::npos) continue;
    const std::string_view status = line.substr(0, tab);
    const std::string_view id = line.substr(tab + 1, tab2 - tab - 1);
    const std::string text(line.substr(tab2 + 1));
    if (status == kClosingStatus) {
      if (!taken.closed) {
        taken.closed = true;
        taken.counted = std::strtoull(text.c_str(), nullptr, 10);
      }
      continue;
    }
    if (!taken.closed) ++taken.lines;
    print.Line(status, id, text);
  }
  return taken;
}

// The child's checks that were asked for and gave no result.
std::vector<std::string> Unreported(const ModuleReport& report, const std::vector<bool>& selected) {
  std::vector<std::string> missing;
  for (const std::string& id : SelectedIds(kFirstChildCheck, selected)) {
    if (id == "process") continue;  // this process's own
    if (std::none_of(report.checks.begin(), report.checks.end(),
                     [&](const CheckResult& check) { return check.id == id; }))
      missing.push_back(id);
  }
  return missing;
}

}  // namespace

std::string ListChecks() {
  std::size_t width = 0;
  for (const CheckRow& check : kChecks) width = std::max(width, std::string_view(check.id).size());
  std::string list;
  for (const CheckRow& check : kChecks) {
    std::string id = check.id;
    id.resize(width + 2, ' ');
    list += id + check.what + "\n";
  }
  return list;
}

bool SelectChecks(const std::string& only, const std::string& skip, std::vector<bool>& selected,
                  std::string& error) {
  selected.assign(kCheckCount, only.empty());
  for (int pass = 0; pass < 2; ++pass) {
    const std::string& list = pass == 0 ? only : skip;
    std::size_t start = 0;
    while (start <= list.size() && !list.empty()) {
      std::size_t comma = list.find(',', start);
      if (comma == std::string::npos) comma = list.size();
      const std::string id = list.substr(start, comma - start);
      const std::size_t index = CheckIndex(id);
      if (index >= kCheckCount) {
        error = std::string(pass == 0 ? "--only" : "--skip") + ": no check is named " +
                text::QuoteForMessage(id) + " (see kcxhost check --list-tests)";
        return false;
      }
      selected[index] = pass == 0;
      start = comma + 1;
    }
  }
  return true;
}

namespace {

// One module file's check as it goes: what was asked, the report, and the
// lines into it.
struct ModuleCheck {
  const std::string& path;
  const std::string& fileName;
  const CheckOptions& options;
  const std::vector<bool>& selected;
  ModuleReport& report;
  ReportLines& print;
};

// The most of the child's standard error a report shows: its last lines,
// within this many bytes.
constexpr std::size_t kMostErrorShown = 4096;
constexpr std::size_t kMostErrorLines = 40;

// The last lines of the file at `path`, within kMostErrorShown bytes.
std::vector<std::string> LastLines(const std::string& path) {
  std::ifstream file(PathOf(path), std::ios::binary | std::ios::ate);
  if (!file) return {};
  const std::streamoff size = file.tellg();
  const std::streamoff from =
      size > static_cast<std::streamoff>(kMostErrorShown) ? size - kMostErrorShown : 0;
  file.seekg(from);
  std::string tail(static_cast<std::size_t>(size - from), '\0');
  file.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  tail.resize(static_cast<std::size_t>(file.gcount()));
  // A line cut by the bound is no line.
  if (from > 0) tail.erase(0, std::min(tail.size(), tail.find('\n') + 1));
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < tail.size()) {
    std::size_t end = tail.find('\n', start);
    if (end == std::string::npos) end = tail.size();
    std::string line = tail.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(text::EscapeForMessage(line));
    start = end + 1;
  }
  if (lines.size() > kMostErrorLines) lines.erase(lines.begin(), lines.end() - kMostErrorLines);
  return lines;
}

// The lines the child writes into its file as it sends them, taken while
// it runs into a copy of the report and written as they come.
struct LiveLines {
  std::string path;
  std::FILE* file = nullptr;
  long offset = 0;      // how much of the file has been read
  std::string partial;  // a line not yet whole
  ModuleReport report;
  std::vector<bool> selected;
  std::unique_ptr<ReportLines> print;
  const CheckOptions* options = nullptr;
  std::size_t* written = nullptr;  // the real report's count of lines written
};
LiveLines* live = nullptr;

bool TakeLiveLines() {
  if (live == nullptr) return false;
  if (live->file == nullptr) live->file = OpenFile(live->path, "rb");
  if (live->file == nullptr) return false;
  char block[4096];
  std::size_t got = 0;
  // From where the last read ended: a stream at its end reads no more on
  // every system until it is moved.
  std::clearerr(live->file);
  std::fseek(live->file, live->offset, SEEK_SET);
  while ((got = std::fread(block, 1, sizeof block, live->file)) > 0) {
    live->partial.append(block, got);
    live->offset += static_cast<long>(got);
  }
  const std::size_t end = live->partial.rfind('\n');
  if (end == std::string::npos) return false;
  TakeChildLines(std::string_view(live->partial).substr(0, end + 1), *live->print);
  live->partial.erase(0, end + 1);
  if (live->report.lines.size() <= *live->written) return false;
  ClearProgress();
  WriteTextLines(live->report, live->options->liveColour, live->options->liveText, *live->written);
  std::fflush(live->options->liveText);
  *live->written = live->report.lines.size();
  return true;
}

// The child run on the module, with its two settings files in a private
// folder of its own, removed after; the last lines of its standard error
// into `standardError`.
ChildOutcome RunCheckChild(const ModuleCheck& check, std::vector<std::string>& standardError) {
  const std::string folder = MakePrivateFolder("kcxhost-check");
  const std::string valuesIni = folder.empty() ? std::string() : ValuesIniPath(folder);
  ChildOutcome child;
  if (folder.empty() || valuesIni.empty()) {
    child.what = "no private folder in the temporary folder";
  } else {
    const CheckOptions& options = check.options;
    std::string mask;
    for (bool wantedCheck : check.selected) mask += wantedCheck ? '1' : '0';
    const std::string linesPath = TextOf(PathOf(folder) / "lines");
    LiveLines lines;
    if (options.liveText != nullptr) {
      // What came before the child's lines is written first.
      WriteTextLines(check.report, options.liveColour, options.liveText, check.report.linesWritten);
      std::fflush(options.liveText);
      check.report.linesWritten = check.report.lines.size();
      lines.path = linesPath;
      lines.report = check.report;
      lines.selected = check.selected;
      lines.print = std::make_unique<ReportLines>(lines.report, lines.selected);
      lines.options = &options;
      lines.written = &check.report.linesWritten;
      live = &lines;
    }
    BeginProgress(check.fileName, options.progress, live != nullptr ? TakeLiveLines : nullptr);
    child = RunInChild(kCheckChildWork,
                       {check.path, CheckIniPath(folder), valuesIni, std::to_string(options.seed),
                        std::to_string(options.fuzz), mask, options.askOnScreen ? "1" : "0",
                        std::to_string(options.budget.count()),
                        TextOf(PathOf(folder) / "standard-error"), linesPath},
                       kWordCount, options.timeLimit);
    EndProgress();
    if (lines.file != nullptr) std::fclose(lines.file);
    live = nullptr;
    standardError = LastLines(TextOf(PathOf(folder) / "standard-error"));
  }
  std::error_code failure;
  if (!folder.empty()) fs::remove_all(PathOf(folder), failure);
  return child;
}

// Whether the child went through every part.
bool Finished(const ChildOutcome& child) {
  return child.how == ChildOutcome::kExited && child.exitCode == kChildFinished &&
         child.words[kPhase] == kDone;
}

// Whether the child ended as it does itself: finished, or stopped after its
// closing line. (A stop the child reports ends with its closing line: a
// module can end the program with the same status, as abort does on Windows.)
bool EndedItself(const ChildOutcome& child, const ChildLines& taken) {
  return (child.how == ChildOutcome::kExited && child.exitCode == kChildStopped && taken.closed) ||
         Finished(child);
}

// A crash, a hang or any other end the module caused, as the failure of
// the check under way (`during`): the reason the checks after it did not
// run, or "" if the child ended itself.
std::string ReportHowItEnded(const ChildOutcome& child, const ChildLines& taken,
                             std::string_view during, const ModuleCheck& check) {
  const uint64_t seed = check.options.seed;
  switch (child.how) {
    case ChildOutcome::kExited:
      if (child.exitCode == kChildStopped && taken.closed)
        return "not run: the checks before could not go on";
      if (Finished(child)) return std::string();
      check.print.Line("FAIL", during,
                       "the module ended the program (exit status " +
                           std::to_string(child.exitCode) + ") " +
                           WhatItWasDoing(child.words, seed));
      return "not run: the module ended the program before";
    case ChildOutcome::kCrashed:
      check.print.Line("FAIL", during,
                       "crashed (" + child.what + ") " + WhatItWasDoing(child.words, seed));
      return "not run: the module crashed before";
    case ChildOutcome::kHung:
      check.print.Line("FAIL", during,
                       "hung (no return within " + DurationText(check.options.timeLimit) + ") " +
                           WhatItWasDoing(child.words, seed));
      return "not run: the module hung before";
    case ChildOutcome::kFlooded:
      check.print.Line("FAIL", during,
                       "flooded the check's pipe with more than " +
                           std::to_string(kMostChildOutput >> 20) + " MB (killed) " +
                           WhatItWasDoing(child.words, seed));
      return "not run: the module flooded the check's pipe before";
    case ChildOutcome::kNotStarted:
      check.print.Line("FAIL", "load", "the check could not start: " + child.what);
      return "not run: the check could not start";
  }
  return std::string();
}

// A child that ended as it should has sent a result of every check asked
// for and a closing line that counts its lines; a module that closed or
// replaced the pipe cut them short, whatever the exit status. False (the
// checks without a result failed) if it did.
bool ReportedWhole(const ChildOutcome& child, const ChildLines& taken, const ModuleCheck& check) {
  std::vector<std::string> missing = Unreported(check.report, check.selected);
  const bool whole = taken.closed && taken.counted == taken.lines;
  if (whole && (child.exitCode != kChildFinished || missing.empty())) return true;
  const std::string before = missing.empty() ? "its closing line" : missing.front();
  const std::string why =
      "the module's process stopped reporting before " + before + " (" +
      CountText(taken.lines, "line", "lines") + " came, " +
      (taken.closed ? std::to_string(taken.counted) + " were sent" : "and no closing line") + ")";
  check.print.Line("FAIL", missing.empty() ? std::string_view("process") : missing.front(), why);
  missing.emplace_back("process");
  if (!check.selected[CheckIndex("process")]) missing.pop_back();
  check.report.FailTheRest(missing, "no result: the module's process stopped reporting before");
  return false;
}

// What the module did to the check's own process: bytes into its pipe,
// processes left running.
void ReportProcess(const ChildOutcome& child, const ChildLines& taken, bool reported,
                   const ModuleCheck& check) {
  const bool ran = child.how != ChildOutcome::kNotStarted;
  // (The namespace the module ran in, if any, counts what it left.)
  bool clean = std::none_of(
      check.report.checks.begin(), check.report.checks.end(),
      [](const CheckResult& c) { return c.id == "process" && c.verdict == Verdict::kFail; });
  if (ran && child.how != ChildOutcome::kFlooded && taken.foreign > 0) {
    clean = false;
    check.print.Line("FAIL", "process",
                     "the module wrote " + CountText(taken.foreign, "byte", "bytes") +
                         " into the check's pipe, a descriptor it does not own");
  }
  if (child.leftRunning > 0) {
    clean = false;
    check.print.Line("FAIL", "process", LeftRunningText(child.leftRunning));
  }
  if (reported && Finished(child) && clean && check.selected[CheckIndex("process")]) {
    check.print.Line("ok", "process",
                     "the module wrote nothing into the check's pipe and left no process running");
  }
}

// The checks left to the child: its lines, and how it ended.
void CheckInChild(const ModuleCheck& check) {
  std::vector<std::string> standardError;
  const ChildOutcome child = RunCheckChild(check, standardError);
  // Interrupted, the check has ended its child and leaves nothing behind.
  if (Interruption() != 0) EndWithInterruption();
  const ChildLines taken =
      TakeChildLines(std::string_view(child.sent).substr(0, kMostChildOutput), check.print);
  // A crash or a hang is the failure of the check under way.
  const std::string_view during = child.words.size() > kCheck && child.words[kCheck] < kCheckCount
                                      ? kChecks[child.words[kCheck]].id
                                      : "load";
  std::string notRun = ReportHowItEnded(child, taken, during, check);
  // What the module's process wrote last, under the line that says how it
  // ended: a sanitizer's report, say, which tells what to fix.
  if (!notRun.empty() && child.how != ChildOutcome::kNotStarted && !standardError.empty()) {
    check.print.Line(
        "more", during,
        "its standard error ended with " + CountText(standardError.size(), "line", "lines") + ":");
    for (const std::string& line : standardError) check.print.Line("more", during, "  " + line);
  }
  bool reported = true;
  if (EndedItself(child, taken) && !ReportedWhole(child, taken, check)) {
    reported = false;
    notRun.clear();
  }
  const bool ran = child.how != ChildOutcome::kNotStarted;
  const std::string input =
      child.words.size() == kWordCount ? InputInWords(child.words) : std::string();
  if (!notRun.empty() && ran && !input.empty()) check.print.Line("input", during, input);
  ReportProcess(child, taken, reported, check);
  if (!notRun.empty())
    check.report.SkipTheRest(SelectedIds(kFirstChildCheck, check.selected), notRun, true);
}

}  // namespace

int CheckModule(const std::string& path, const CheckOptions& options, ModuleReport& report) {
  std::error_code failure;
  if (!fs::is_regular_file(PathOf(path), failure)) {
    std::fprintf(stderr, "kcxhost: check: %s: %s\n", text::ForTerminal(path).c_str(),
                 fs::exists(PathOf(path), failure) ? "not a file" : "no such file");
    return kExitUsage;
  }
  std::vector<bool> selected = options.selected;
  if (selected.size() != kCheckCount) selected.assign(kCheckCount, true);
  const std::string fileName = TextOf(PathOf(path).filename());
  report.path = path;
  report.file = fileName;
  report.seed = options.seed;
  report.fuzz = options.fuzz;
  report.strict = options.strict;
  ReportLines print(report, selected);
  if (options.liveText != nullptr) {
    if (options.liveAfterAnother) std::fputc('\n', options.liveText);
    WriteTextHead(report, options.liveText);
  }
  ModuleFile file;
  std::string error;
  std::vector<std::string_view> wanted;
  for (const ContractExport& contract : ContractExports()) wanted.emplace_back(contract.name);
  if (!ReadModuleFile(path, file, error, wanted)) {
    print.Line("FAIL", "file", error);
    report.SkipTheRest(SelectedIds(1, selected), "not run: not a module file", true);
  } else {
    CheckExports(file, fileName, print);
    if (!file.loadableHere) {
      report.SkipTheRest(SelectedIds(kFirstChildCheck, selected),
                         "skipped: this kcxhost (" + NativeModuleDescription() + ") cannot load " +
                             WithArticle(file.description) + "; " + WhereToCheck(file),
                         true);
    } else {
      CheckInChild({path, fileName, options, selected, report, print});
    }
  }
  // The report in the order of the list of checks.
  std::stable_sort(report.checks.begin(), report.checks.end(),
                   [](const CheckResult& a, const CheckResult& b) {
                     return CheckIndex(a.id) < CheckIndex(b.id);
                   });
  return report.Status();
}

namespace {

// Writes `text` into a new file beside `path` and renames it over `path`,
// so that `path` holds either a whole report or what it held before.
bool WriteWholeFile(const std::string& path, const std::string& text) {
  const fs::path target = PathOf(path);
  fs::path temporary = target;
  temporary += ".part";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << text;
    file.flush();
    if (!file) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code failure;
  fs::rename(temporary, target, failure);
  if (failure) fs::remove(temporary, failure);
  return !failure;
}

// The check's own folder must be possible: a temporary folder that cannot
// be used is the check's trouble, not any module's. False, with a message
// on standard error, if it cannot be made, or if a settings file in it has
// no form a module can be handed (system/path_text.h).
bool TemporaryFolderUsable() {
  const std::string trial = MakePrivateFolder("kcxhost-check");
  if (!trial.empty()) {
    std::string forModule, why;
    const bool handed = PathForModule(CheckIniPath(trial), forModule, why);
    std::error_code removed;
    fs::remove_all(PathOf(trial), removed);
    if (!handed) {
      std::fprintf(stderr,
                   "kcxhost: check: no settings file in the temporary folder %s can be "
                   "handed to a module: %s\n",
                   text::ForTerminal(TextOf(PathOf(trial).parent_path())).c_str(), why.c_str());
    }
    return handed;
  }
  std::error_code why;
  const fs::path temp = fs::temp_directory_path(why);
  std::string named = TextOf(temp);
  if (why) {
    named = "/tmp";
    for (const char* variable : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
      std::string value;
      if (EnvironmentValue(variable, value) && !value.empty()) {
        named = value;
        break;
      }
    }
  }
  std::fprintf(stderr, "kcxhost: check: cannot make a folder in the temporary folder %s%s\n",
               text::ForTerminal(named).c_str(), why ? (" (" + why.message() + ")").c_str() : "");
  return false;
}

}  // namespace

int RunCheck(const std::vector<std::string>& files, const CheckOptions& options,
             const CheckOutput& output, std::FILE* out) {
  bool usage = false, failed = false, skipped = false;
  std::vector<ModuleReport> reports;
  CatchInterrupts();
  if (!TemporaryFolderUsable()) return kExitUsage;
  // A report of an earlier run goes first: a check that ends early leaves none.
  std::error_code ignored;
  if (!output.junitPath.empty()) fs::remove(PathOf(output.junitPath), ignored);
  for (std::size_t i = 0; i < files.size(); ++i) {
    ModuleReport report;
    // The text as it comes (each verdict written as it is reached), the
    // machine-readable reports at the end.
    CheckOptions live = options;
    if (!output.json) {
      live.liveAfterAnother = !reports.empty();
      live.liveText = out;
      live.liveColour = output.colour;
    }
    const int status = CheckModule(files[i], live, report);
    if (status == kExitUsage) {
      usage = true;
      continue;
    }
    failed = failed || status == kExitBadInput;
    skipped = skipped || status == kExitSkipped;
    // The text as each file is done; the machine-readable reports at the
    // end, so that a check ended early leaves none rather than part of one.
    if (!output.json) {
      WriteTextLines(report, output.colour, out, report.linesWritten);
      WriteTextVerdict(report, out);
      std::fflush(out);
    }
    if (Interruption() != 0) EndWithInterruption();
    reports.push_back(std::move(report));
  }
  if (output.json) {
    for (const ModuleReport& report : reports)
      std::fprintf(out, "%s\n", JsonReport(report).c_str());
    std::fflush(out);
  }
  if (!output.junitPath.empty() && !WriteWholeFile(output.junitPath, JunitReport(reports))) {
    std::fprintf(stderr, "kcxhost: check: cannot write %s\n",
                 text::ForTerminal(output.junitPath).c_str());
    return kExitUsage;
  }
  if (usage) return kExitUsage;
  if (failed) return kExitBadInput;
  return skipped ? kExitSkipped : kExitOk;
}

}  // namespace kcx::host
