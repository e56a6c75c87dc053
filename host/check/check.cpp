// The parent side of `kcxhost check`: the file's own export table, then the
// child's findings (child.cpp) and how the child ended, as the report
// (report.cpp).
#include "check/check.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string_view>

#include "check/process_facts.h"
#include "check/shared.h"
#include "commands/colour_input.h"
#include "commands/exit_status.h"
#include "commands/output.h"
#include "modules/module_file.h"
#include "modules/plugin_loader.h"
#include "plugin_interface.h"

namespace kcx::host {
namespace {

namespace fs = std::filesystem;

using namespace check;
using check::ModuleReport;

// The report's lines, each for its check.
class Printer {
 public:
  Printer(ModuleReport& report, const std::vector<bool>& selected)
      : report_(report), selected_(selected) {}
  // A check that was not asked for runs only as the ground of others: only
  // its failures (and the inputs that go with them) are told.
  void Line(std::string_view status, std::string_view id, const std::string& text) {
    const std::size_t index = CheckIndex(id);
    if (index >= kChecks.size()) return;
    if (!selected_[index]) {
      if (status != "FAIL" && !(status == "input" && failed_)) return;
      failed_ = status == "FAIL";
    }
    report_.Add(status, id, text);
  }

 private:
  ModuleReport& report_;
  const std::vector<bool>& selected_;
  bool failed_ = false;
};

// Names as a report line lists them, cut to a readable length: a long name
// shows its start, and past kLongestList bytes the rest is only counted.
// `total` is how many there are, where more than `names` holds.
std::string Quoted(const std::vector<std::string>& names, uint64_t total = 0) {
  constexpr std::size_t kLongestShownName = 64;
  constexpr std::size_t kLongestList = 240;
  total = std::max<uint64_t>(total, names.size());
  std::string text;
  uint64_t shown = 0;
  for (const std::string& name : names) {
    std::string part = name.size() <= kLongestShownName
                           ? name
                           : name.substr(0, kLongestShownName - 3) + "... (" +
                                 std::to_string(name.size()) + " bytes)";
    if (!text.empty() && text.size() + 1 + part.size() > kLongestList) break;
    text += (text.empty() ? "" : " ") + part;
    ++shown;
  }
  if (shown < total)
    text +=
        " and " + std::to_string(total - shown) + " more (" + std::to_string(total) + " in all)";
  return text;
}

void CheckExports(const ModuleFile& file, const std::string& fileName, Printer& print) {
  auto isContract = [](std::string_view name) {
    for (const ContractExport& contract : ContractExports()) {
      if (name == contract.name) return true;
    }
    return false;
  };
  auto exported = [&](std::string_view name) {
    return std::find(file.exports.begin(), file.exports.end(), name) != file.exports.end();
  };
  // The contract's names in the contract's order, whatever the file's.
  std::vector<std::string> found, beyond, decorated;
  for (const ContractExport& contract : ContractExports()) {
    if (exported(contract.name)) found.emplace_back(contract.name);
  }
  for (const std::string& name : file.exports) {
    if (isContract(name)) continue;
    // __stdcall names as a compiler decorates them: _RGBtoX@8, RGBtoX@8.
    std::string_view bare = name;
    if (!bare.empty() && bare[0] == '_') bare.remove_prefix(1);
    const std::size_t at = bare.find('@');
    if (at != std::string_view::npos && isContract(bare.substr(0, at))) {
      decorated.push_back(name);
    } else {
      beyond.push_back(name);
    }
  }
  std::vector<std::string> missing;
  for (const ContractExport& contract : ContractExports()) {
    if (contract.required && std::find(found.begin(), found.end(), contract.name) == found.end()) {
      missing.emplace_back(contract.name);
    }
  }
  if (file.libraryName.empty()) {
    print.Line("FAIL", "file",
               file.description + " that records no library name (expected " + fileName + ")");
  } else if (!EqualsIgnoreCase(file.libraryName, fileName)) {
    print.Line("FAIL", "file",
               file.description + " whose library name is " +
                   QuoteForMessage(file.libraryName.size() <= 64
                                       ? file.libraryName
                                       : file.libraryName.substr(0, 61) + "...") +
                   ", not " + fileName);
  } else {
    print.Line("ok", "file", file.description + ", library name " + file.libraryName);
  }
  if (!missing.empty()) print.Line("FAIL", "exports", "exports lack " + Quoted(missing));
  if (!decorated.empty()) {
    print.Line(
        "FAIL", "exports",
        "exports decorated names " + Quoted(decorated) + " (a host binds the undecorated ones)");
  }
  // Names past those the reader kept are beyond the contract too.
  const uint64_t kept = file.exports.size();
  const uint64_t beyondCount =
      beyond.size() + (file.exportCount > kept ? file.exportCount - kept : 0);
  if (beyondCount > 0) {
    print.Line("FAIL", "exports", "exports more than the contract: " + Quoted(beyond, beyondCount));
  }
  if (file.unnamedExports > 0) {
    print.Line(
        "FAIL", "exports",
        "exports " + CountText(file.unnamedExports, "function", "functions") + " by ordinal only");
  }
  if (missing.empty() && decorated.empty() && beyondCount == 0 && file.unnamedExports == 0) {
    print.Line("ok", "exports", "exports " + Quoted(found) + " and nothing else");
  }
}

// The value XtoRGB was given, from the child's shared words.
std::string ValueInWords(const std::vector<uint32_t>& words) {
  const auto kind = static_cast<int32_t>(words[kModuleKind]);
  XValue value{};
  value.kind = static_cast<XValueKind>(kind);
  value.component1 = static_cast<int32_t>(words[kComponent1]);
  value.component2 = static_cast<int32_t>(words[kComponent2]);
  value.component3 = static_cast<int32_t>(words[kComponent3]);
  if (kind != Text) return ValueText(value);
  const std::size_t length = words[kTextLength];
  std::string start;
  for (std::size_t i = 0; i < length && i < 4 * kTextWords; ++i)
    start += static_cast<char>((words[kTextStart + i / 4] >> (8 * (i % 4))) & 0xFF);
  std::string shown = QuoteForMessage(start);
  if (length > 40 || length > start.size())
    shown = shown.substr(0, 30) + "...\" (" + std::to_string(length) + " bytes)";
  return shown;
}

// What the child was doing when it crashed or hung, from its shared words.
std::string WhatItWasDoing(const std::vector<uint32_t>& words, uint64_t seed) {
  const uint32_t subject = words[kSubject];
  const auto component = [&](Word w) { return std::to_string(static_cast<int32_t>(words[w])); };
  const auto kind = static_cast<int32_t>(words[kModuleKind]);
  // The numbers XtoRGB was given, where the kind has numbers.
  const std::string numbers = kind == ThreeNumbers
                                  ? "; numbers " + component(kComponent1) + "," +
                                        component(kComponent2) + "," + component(kComponent3)
                              : kind == SingleNumber ? "; number " + component(kComponent1)
                                                     : std::string();
  const std::string givenKind =
      ", given kind " + std::to_string(static_cast<int32_t>(words[kKindTried]));
  switch (words[kPhase]) {
    case kStarting:
    case kLoading:
      return "while being loaded";
    case kPluginInfo:
      return "in PluginInfo";
    case kReadingName:
      return "reading the name PluginInfo gives";
    case kReadingAuthor:
      return "reading the author PluginInfo gives";
    case kReadingExtra:
      return "reading the static behind extra";
    case kPluginInitialize:
      return "in PluginInitialize";
    case kRgbToX:
      return "in RGBtoX of colour " + RgbText(subject) + " (" + HexOf(FromRRGGBB(subject)) + ")";
    case kReadingText:
      return "reading the text RGBtoX gives for colour " + RgbText(subject);
    case kRoundTrip:
      return "in XtoRGB of what RGBtoX gives for colour " + RgbText(subject) + " (" +
             HexOf(FromRRGGBB(subject)) + numbers + ")";
    case kOtherKind:
      return "in XtoRGB of what RGBtoX gives for colour " + RgbText(subject) + " (" +
             HexOf(FromRRGGBB(subject)) + "), given kind " +
             std::to_string(static_cast<int32_t>(words[kKindTried])) + " instead";
    case kProbe:
      return "in XtoRGB of " + ValueInWords(words) + givenKind;
    case kEdge:
      return "in XtoRGB of " + ValueInWords(words) + " (at the edge of the values RGBtoX gives)" +
             givenKind;
    case kFuzz:
      return "in XtoRGB of " + ValueInWords(words) + " (random value " +
             std::to_string(uint64_t{subject} + 1) + " of seed " + std::to_string(seed) + ")" +
             givenKind;
    case kDeterminism:
      return "in RGBtoX of colour " + RgbText(subject) + " (" + HexOf(FromRRGGBB(subject)) +
             "), converted again";
    case kDeterminismBack:
      return "in XtoRGB of what RGBtoX gives for colour " + RgbText(subject) + " (" +
             HexOf(FromRRGGBB(subject)) + numbers + "), converted again";
    case kExtraAfter:
      return "reading the static behind extra after the calls";
    case kReload:
      return "loaded and used again (round " + std::to_string(subject) + ", " +
             "the time limit for each round)";
    case kSettings:
      return "in PluginInitialize, given a settings file that holds values";
    case kColorSetting:
      return "in ColorSetting";
    case kUnloading:
      return subject == 0 ? std::string("while being unloaded")
                          : "while being unloaded (round " + std::to_string(subject) + ")";
    default:
      return "after the last call";
  }
}

// The colour or value the module was given when it crashed or hung, for
// the report's inputs; "" if it was given none.
std::string InputInWords(const std::vector<uint32_t>& words) {
  switch (words[kPhase]) {
    case kRgbToX:
    case kReadingText:
    case kRoundTrip:
    case kOtherKind:
    case kDeterminism:
    case kDeterminismBack:
      return RgbText(words[kSubject]);
    case kProbe:
    case kEdge:
    case kFuzz:
      return ValueInWords(words);
    default:
      return std::string();
  }
}

std::string DurationText(std::chrono::milliseconds time) {
  if (time.count() % 1000 == 0) return std::to_string(time.count() / 1000) + " s";
  return std::to_string(time.count()) + " ms";
}

std::string HostDescription() {
#ifdef _WIN32
  return sizeof(void*) == 8 ? "PE32+ (64-bit Windows)" : "PE32 (32-bit Windows)";
#else
  return std::string("ELF ") + (sizeof(void*) == 8 ? "64" : "32") + "-bit";
#endif
}

// How far the check of one file has got, on a terminal's standard error:
// the check under way and, in the sweep, its share of the colours. Shown at
// the first look, at each new check and at most four times a second.
struct Progress {
  std::string file;
  std::string doing;  // the check under way, as last shown
  std::chrono::steady_clock::time_point shown{};
  bool any = false;
};
Progress progress;

void ShowProgress(const volatile uint32_t* words) {
  const uint32_t check = words[kCheck];
  if (check >= kChecks.size()) return;
  const uint32_t phase = words[kPhase];
  // The sweep goes from RGBtoX to the round trip and back at every colour.
  const bool sweeping =
      phase == kRgbToX || phase == kReadingText || phase == kRoundTrip || phase == kOtherKind;
  const std::string doing = sweeping ? "rgbtox-sweep" : kChecks[check].id;
  const auto now = std::chrono::steady_clock::now();
  if (doing == progress.doing && now - progress.shown < std::chrono::milliseconds(250)) return;
  progress.doing = doing;
  progress.shown = now;
  progress.any = true;
  std::string text = "kcxhost check: " + progress.file + ": " + doing;
  if (sweeping) {
    text += " " + std::to_string(uint64_t{words[kSubject]} * 100 / kColourCount) + "%";
  } else if (phase == kReload) {
    text += " round " + std::to_string(words[kSubject]);
  }
  std::fprintf(stderr, "\r%s\x1b[K", ForTerminal(text).c_str());
  std::fflush(stderr);
}

void EndProgress() {
  if (progress.any) std::fputs("\r\x1b[K", stderr);
  progress = Progress();
}

// Where a module this kcxhost cannot load can be checked.
std::string WhereToCheck(const ModuleFile& file) {
#ifdef _WIN32
  const bool otherSystem = file.format == ModuleFile::kElf;
#else
  const bool otherSystem = file.format == ModuleFile::kPe;
#endif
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
  return (fs::path(privateFolder) / "no-such-folder" / "kcxhost.ini").string();
}

// The settings file that holds values, for the checks that a module only
// reads it: in `privateFolder`.
constexpr char kValuesIni[] =
    "; kcxhost check: a module reads this file, and must not change it.\n"
    "[Plug-in]\n"
    "KcxhostCheck=1\n";

std::string ValuesIniPath(const std::string& privateFolder) {
  const std::string path = (fs::path(privateFolder) / "kcxhost.ini").string();
  std::ofstream file(path, std::ios::binary);
  file << kValuesIni;
  return file ? path : std::string();
}

std::vector<std::string> Ids(std::size_t from, const std::vector<bool>& selected) {
  std::vector<std::string> ids;
  for (std::size_t i = from; i < kChecks.size(); ++i) {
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
ChildLines TakeChildLines(std::string_view sent, Printer& print) {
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
  for (const std::string& id : Ids(kFirstChildCheck, selected)) {
    if (id == "process") continue;  // this process's own
    if (std::none_of(report.checks.begin(), report.checks.end(),
                     [&](const CheckResult& check) { return check.id == id; }))
      missing.push_back(id);
  }
  return missing;
}

}  // namespace

std::string ListChecks() {
  std::string list;
  for (const CheckId& check : kChecks) {
    std::string id = check.id;
    id.resize(21, ' ');
    list += id + check.what + "\n";
  }
  return list;
}

bool SelectChecks(const std::string& only, const std::string& skip, std::vector<bool>& selected,
                  std::string& error) {
  selected.assign(kChecks.size(), only.empty());
  for (int pass = 0; pass < 2; ++pass) {
    const std::string& list = pass == 0 ? only : skip;
    std::size_t start = 0;
    while (start <= list.size() && !list.empty()) {
      std::size_t comma = list.find(',', start);
      if (comma == std::string::npos) comma = list.size();
      const std::string id = list.substr(start, comma - start);
      const std::size_t index = CheckIndex(id);
      if (index >= kChecks.size()) {
        error = std::string(pass == 0 ? "--only" : "--skip") + ": no check is named " +
                QuoteForMessage(id) + " (see kcxhost check --list-tests)";
        return false;
      }
      selected[index] = pass == 0;
      start = comma + 1;
    }
  }
  return true;
}

int CheckModule(const std::string& path, const CheckOptions& options, ModuleReport& report) {
  std::error_code failure;
  if (!fs::is_regular_file(path, failure)) {
    std::fprintf(stderr, "kcxhost: check: %s: %s\n", ForTerminal(path).c_str(),
                 fs::exists(path, failure) ? "not a file" : "no such file");
    return kExitUsage;
  }
  std::vector<bool> selected = options.selected;
  if (selected.size() != kChecks.size()) selected.assign(kChecks.size(), true);
  const std::string fileName = fs::path(path).filename().string();
  report.path = path;
  report.file = fileName;
  report.seed = options.seed;
  report.fuzz = options.fuzz;
  report.strict = options.strict;
  Printer print(report, selected);
  ModuleFile file;
  std::string error;
  std::vector<std::string_view> wanted;
  for (const ContractExport& contract : ContractExports()) wanted.emplace_back(contract.name);
  if (!ReadModuleFile(path, file, error, wanted)) {
    print.Line("FAIL", "file", error);
    report.SkipTheRest(Ids(1, selected), "not run: not a module file", true);
  } else {
    CheckExports(file, fileName, print);
    if (!file.loadableHere) {
      report.SkipTheRest(Ids(kFirstChildCheck, selected),
                         "skipped: this kcxhost (" + HostDescription() + ") cannot load " +
                             WithArticle(file.description) + "; " + WhereToCheck(file),
                         true);
    } else {
      const std::string folder = MakePrivateFolder("kcxhost-check");
      const std::string valuesIni = folder.empty() ? std::string() : ValuesIniPath(folder);
      ChildOutcome child;
      if (folder.empty() || valuesIni.empty()) {
        child.what = "no private folder in the temporary folder";
      } else {
        std::string mask;
        for (bool wantedCheck : selected) mask += wantedCheck ? '1' : '0';
        progress.file = fileName;
        if (options.progress) CurrentWatchHook() = ShowProgress;
        child = RunInChild(kCheckChildWork,
                           {path, CheckIniPath(folder), valuesIni, std::to_string(options.seed),
                            std::to_string(options.fuzz), mask, options.askOnScreen ? "1" : "0",
                            std::to_string(options.budget.count())},
                           kWordCount, options.timeLimit);
        CurrentWatchHook() = nullptr;
        EndProgress();
      }
      if (!folder.empty()) fs::remove_all(folder, failure);
      // Interrupted, the check has ended its child and leaves nothing behind.
      if (Interruption() != 0) EndWithInterruption();
      const ChildLines taken =
          TakeChildLines(std::string_view(child.sent).substr(0, kMostChildOutput), print);
      const uint64_t foreign = taken.foreign;
      // A crash or a hang is the failure of the check under way.
      const std::string_view during =
          child.words.size() > kCheck && child.words[kCheck] < kChecks.size()
              ? kChecks[child.words[kCheck]].id
              : "load";
      std::string notRun;
      switch (child.how) {
        case ChildOutcome::kExited:
          // (A stop the child reports ends with its closing line: a module
          // can end the program with the same status, as abort does on Windows.)
          if (child.exitCode == kChildStopped && taken.closed) {
            notRun = "not run: the checks before could not go on";
            break;
          }
          if (child.exitCode == kChildFinished && child.words[kPhase] == kDone) break;
          print.Line("FAIL", during,
                     "the module ended the program (exit status " + std::to_string(child.exitCode) +
                         ") " + WhatItWasDoing(child.words, options.seed));
          notRun = "not run: the module ended the program before";
          break;
        case ChildOutcome::kCrashed:
          print.Line("FAIL", during,
                     "crashed (" + child.what + ") " + WhatItWasDoing(child.words, options.seed));
          notRun = "not run: the module crashed before";
          break;
        case ChildOutcome::kHung:
          print.Line("FAIL", during,
                     "hung (no return within " + DurationText(options.timeLimit) + ") " +
                         WhatItWasDoing(child.words, options.seed));
          notRun = "not run: the module hung before";
          break;
        case ChildOutcome::kFlooded:
          print.Line("FAIL", during,
                     "flooded the check's pipe with more than " +
                         std::to_string(kMostChildOutput >> 20) + " MB (killed) " +
                         WhatItWasDoing(child.words, options.seed));
          notRun = "not run: the module flooded the check's pipe before";
          break;
        case ChildOutcome::kNotStarted:
          print.Line("FAIL", "load", "the check could not start: " + child.what);
          notRun = "not run: the check could not start";
          break;
      }
      // A child that ended as it should has sent a result of every check
      // asked for and a closing line that counts its lines; a module that
      // closed or replaced the pipe cut them short, whatever the exit status.
      const bool endedItself = child.how == ChildOutcome::kExited &&
                               ((child.exitCode == kChildStopped && taken.closed) ||
                                (child.exitCode == kChildFinished && child.words[kPhase] == kDone));
      bool reported = true;
      if (endedItself) {
        std::vector<std::string> missing = Unreported(report, selected);
        const bool whole = taken.closed && taken.counted == taken.lines;
        if (!whole || (child.exitCode == kChildFinished && !missing.empty())) {
          reported = false;
          const std::string before = missing.empty() ? "its closing line" : missing.front();
          const std::string why = "the module's process stopped reporting before " + before + " (" +
                                  CountText(taken.lines, "line", "lines") + " came, " +
                                  (taken.closed ? std::to_string(taken.counted) + " were sent"
                                                : "and no closing line") +
                                  ")";
          print.Line("FAIL", missing.empty() ? std::string_view("process") : missing.front(), why);
          missing.emplace_back("process");
          if (!selected[CheckIndex("process")]) missing.pop_back();
          report.FailTheRest(missing, "no result: the module's process stopped reporting before");
          notRun.clear();
        }
      }
      const bool ran = child.how != ChildOutcome::kNotStarted;
      const std::string input =
          child.words.size() == kWordCount ? InputInWords(child.words) : std::string();
      if (!notRun.empty() && ran && !input.empty()) print.Line("input", during, input);
      // (The namespace the module ran in, if any, counts what it left.)
      bool clean = std::none_of(
          report.checks.begin(), report.checks.end(),
          [](const CheckResult& c) { return c.id == "process" && c.verdict == Verdict::kFail; });
      if (ran && child.how != ChildOutcome::kFlooded && foreign > 0) {
        clean = false;
        print.Line("FAIL", "process",
                   "the module wrote " + CountText(foreign, "byte", "bytes") +
                       " into the check's pipe, a descriptor it does not own");
      }
      if (child.leftRunning > 0) {
        clean = false;
        print.Line("FAIL", "process", LeftRunningText(child.leftRunning));
      }
      const std::size_t process = CheckIndex("process");
      const bool finished = reported && child.how == ChildOutcome::kExited &&
                            child.exitCode == kChildFinished && child.words[kPhase] == kDone;
      if (finished && clean && selected[process]) {
        print.Line("ok", "process",
                   "the module wrote nothing into the check's pipe and left no process running");
      }
      if (!notRun.empty()) report.SkipTheRest(Ids(kFirstChildCheck, selected), notRun, true);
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
  const fs::path target(path);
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

}  // namespace

int RunCheck(const std::vector<std::string>& files, const CheckOptions& options,
             const CheckOutput& output, std::FILE* out) {
  bool usage = false, failed = false, skipped = false;
  std::vector<ModuleReport> reports;
  CatchInterrupts();
  GuardThisProcess();
  // The check's own folder must be possible: a temporary folder that cannot
  // be used is the check's trouble, not any module's.
  const std::string trial = MakePrivateFolder("kcxhost-check");
  if (trial.empty()) {
    std::error_code why;
    const fs::path temp = fs::temp_directory_path(why);
    std::string named = temp.string();
    if (why) {
      named = "/tmp";
      for (const char* variable : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
          named = value;
          break;
        }
      }
    }
    std::fprintf(stderr, "kcxhost: check: cannot make a folder in the temporary folder %s%s\n",
                 ForTerminal(named).c_str(), why ? (" (" + why.message() + ")").c_str() : "");
    return kExitUsage;
  }
  std::error_code removed;
  fs::remove_all(trial, removed);
  // A report of an earlier run goes first: a check that ends early leaves none.
  std::error_code ignored;
  if (!output.junitPath.empty()) fs::remove(output.junitPath, ignored);
  for (std::size_t i = 0; i < files.size(); ++i) {
    ModuleReport report;
    const int status = CheckModule(files[i], options, report);
    if (status == kExitUsage) {
      usage = true;
      continue;
    }
    failed = failed || status == kExitBadInput;
    skipped = skipped || status == kExitSkipped;
    // The text as each file is done; the machine-readable reports at the
    // end, so that a check ended early leaves none rather than part of one.
    if (!output.json) {
      if (!reports.empty()) std::fputc('\n', out);
      WriteText(report, output.colour, out);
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
                 ForTerminal(output.junitPath).c_str());
    return kExitUsage;
  }
  if (usage) return kExitUsage;
  if (failed) return kExitBadInput;
  return skipped ? kExitSkipped : kExitOk;
}

}  // namespace kcx::host
