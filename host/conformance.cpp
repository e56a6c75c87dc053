// The parent side of `kcxhost check`: the file's own export table, then the
// child's findings (check_child.cpp) and how the child ended, as the report.
#include "conformance.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>

#include "check_shared.h"
#include "colour_input.h"
#include "exit_status.h"
#include "module_file.h"
#include "output.h"
#include "plugin_interface.h"
#include "plugin_loader.h"

namespace kcx::host {
namespace {

namespace fs = std::filesystem;

using namespace check;

// Writes the report's lines and keeps the count of failures that CheckModule turns into its
// verdict. The findings of the parent and those relayed from the child go through the same
// Printer, so a failure from either side counts. The stream is the caller's and is not closed
// here.
class Printer {
 public:
  explicit Printer(std::FILE* out) : out_(out) {}
  void Line(std::string_view status, const std::string& text) {
    // Only the exact status FAIL counts; any other status, even an unfamiliar one from the child,
    // is printed without changing the verdict.
    if (status == "FAIL") ++failures_;
    // Pads the status to a column of 8 bytes, so that texts line up: "ok" becomes two blanks, "ok"
    // and four more. A "more" line leaves the column blank and so reads as a continuation of the
    // line above. A status over 6 bytes would be cut.
    std::string shown = status == "more" ? "        " : "  " + std::string(status);
    shown.resize(8, ' ');
    shown += ForTerminal(text);
    shown += '\n';
    std::fputs(shown.c_str(), out_);
  }
  int failures() const { return failures_; }

 private:
  std::FILE* out_;
  int failures_ = 0;
};

// Names as a report line lists them, cut to a readable length: a long name
// shows its start, and past kLongestList bytes the rest is only counted.
// `total` is how many there are, where more than `names` holds.
std::string Quoted(const std::vector<std::string>& names, uint64_t total = 0) {
  constexpr std::size_t kLongestShownName = 64;
  constexpr std::size_t kLongestList = 240;
  // A caller that passes no total, or one below the size of the list, gets the list's own size, so
  // the subtraction below cannot wrap.
  total = std::max<uint64_t>(total, names.size());
  std::string text;
  uint64_t shown = 0;
  for (const std::string& name : names) {
    std::string part = name.size() <= kLongestShownName
                           ? name
                           : name.substr(0, kLongestShownName - 3) + "... (" +
                                 std::to_string(name.size()) + " bytes)";
    // The first name goes in whatever its length, as the text is still empty. With ten names of 64
    // bytes the text grows to 64, 129 and 194 bytes; a fourth would make 259, so the list stops
    // and ends with "and 7 more (10 in all)".
    if (!text.empty() && text.size() + 1 + part.size() > kLongestList) break;
    text += (text.empty() ? "" : " ") + part;
    ++shown;
  }
  if (shown < total)
    text +=
        " and " + std::to_string(total - shown) + " more (" + std::to_string(total) + " in all)";
  return text;
}

// Judges the file as it was read, without running any of it: first the library name, then the
// exports, sorted into contract names found, decorated forms of them, and names beyond the
// contract. The tests are independent, so one file can get several FAIL lines.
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
    // "_RGBtoX@8" loses its underscore, then the part before '@' is looked up as "RGBtoX" and
    // matches. A name with no '@', such as "_RGBtoX", counts as beyond the contract, as does one
    // whose bare part is no contract name.
    const std::size_t at = bare.find('@');
    if (at != std::string_view::npos && isContract(bare.substr(0, at))) {
      decorated.push_back(name);
    } else {
      beyond.push_back(name);
    }
  }
  std::vector<std::string> missing;
  for (const ContractExport& contract : ContractExports()) {
    // Only required functions can be missing; an optional one that is absent draws no line.
    if (contract.required && std::find(found.begin(), found.end(), contract.name) == found.end()) {
      missing.emplace_back(contract.name);
    }
  }
  if (file.libraryName.empty()) {
    // The expected name is the checked file's own name, so a renamed copy of a module fails here.
    // Case is ignored in the comparison.
    print.Line("FAIL",
               file.description + " that records no library name (expected " + fileName + ")");
  } else if (!EqualsIgnoreCase(file.libraryName, fileName)) {
    print.Line("FAIL", file.description + " whose library name is " +
                           QuoteForMessage(file.libraryName.size() <= 64
                                               ? file.libraryName
                                               : file.libraryName.substr(0, 61) + "...") +
                           ", not " + fileName);
  } else {
    print.Line("ok", file.description + ", library name " + file.libraryName);
  }
  if (!missing.empty()) print.Line("FAIL", "exports lack " + Quoted(missing));
  if (!decorated.empty()) {
    print.Line("FAIL", "exports decorated names " + Quoted(decorated) +
                           " (a host binds the undecorated ones)");
  }
  // Names past those the reader kept are beyond the contract too.
  const uint64_t kept = file.exports.size();
  // The reader may keep fewer names than the file has: with 1000 kept out of 1500, and 3 of those
  // kept beyond the contract, the count is 503. The values are unsigned, so the comparison must
  // come before the subtraction.
  const uint64_t beyondCount =
      beyond.size() + (file.exportCount > kept ? file.exportCount - kept : 0);
  if (beyondCount > 0) {
    print.Line("FAIL", "exports more than the contract: " + Quoted(beyond, beyondCount));
  }
  if (file.unnamedExports > 0) {
    print.Line("FAIL", "exports " + CountText(file.unnamedExports, "function", "functions") +
                           " by ordinal only");
  }
  // This line speaks for the exports alone; a wrong library name does not hold it back.
  if (missing.empty() && decorated.empty() && beyondCount == 0 && file.unnamedExports == 0) {
    print.Line("ok", "exports " + Quoted(found) + " and nothing else");
  }
}

// What the child was doing when it crashed or hung, from its shared words.
std::string WhatItWasDoing(const std::vector<uint32_t>& words) {
  // In the colour phases this is an RRGGBB colour; in kProbe it is the number of the probe.
  const uint32_t subject = words[kSubject];
  // The words are unsigned, but the numbers they carry can be negative: 0xFFFFFFFF is shown as -1.
  const auto component = [&](Word w) { return std::to_string(static_cast<int32_t>(words[w])); };
  const auto kind = static_cast<int32_t>(words[kModuleKind]);
  // The numbers XtoRGB was given, where the kind has numbers.
  const std::string numbers = kind == ThreeNumbers
                                  ? "; numbers " + component(kComponent1) + "," +
                                        component(kComponent2) + "," + component(kComponent3)
                              : kind == SingleNumber ? "; number " + component(kComponent1)
                                                     : std::string();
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
    case kProbe: {
      const std::string longText(kLongProbeText, 'x');
      // The probe number comes from a process that ended badly, so it is checked against the
      // kind's count before a probe is built from it.
      if (subject >= ProbeCount(kind)) return "in XtoRGB";
      const XValue probe = Probe(kind, subject, longText);
      std::string shown = ValueText(probe);
      // A long value keeps its first 30 bytes and gets its closing quote back after the dots. The
      // length given is that of the probe's text, not of the shown form. This reads probe.text, so
      // values made of numbers have to stay within 40 bytes.
      if (shown.size() > 40)
        shown =
            shown.substr(0, 30) + "...\" (" + std::to_string(std::strlen(probe.text)) + " bytes)";
      return "in XtoRGB of " + shown + ", given kind " +
             std::to_string(static_cast<int32_t>(words[kKindTried]));
    }
    case kExtraAfter:
      return "reading the static behind extra after the calls";
    default:
      return "after the last call";
  }
}

std::string DurationText(std::chrono::milliseconds time) {
  // 5000 ms reads "5 s", while 1500 ms stays "1500 ms", so no fraction is rounded away.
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

// The settings file a module is given: in a folder that does not exist, so
// that a module reads nothing and, should it try to write, cannot. The
// folder would be in `privateFolder`, which only this user can use, so that
// nobody can make it first.
std::string CheckIniPath(const std::string& privateFolder) {
  return (fs::path(privateFolder) / "no-such-folder" / "kcxhost.ini").string();
}

}  // namespace

// Returns kExitUsage, with a message on stderr and nothing in `out`, when the path is no regular
// file; otherwise kExitOk or kExitBadInput by the number of FAIL lines. Export failures do not
// stop the run in the child, so one report covers both; an unreadable file or one for another
// platform is not run.
int CheckModule(const std::string& path, const CheckOptions& options, std::FILE* out) {
  std::error_code failure;
  // The overloads that take an error code return false instead of throwing, so a path that cannot
  // be examined also ends in the usage message.
  if (!fs::is_regular_file(path, failure)) {
    std::fprintf(stderr, "kcxhost: check: %s: %s\n", ForTerminal(path).c_str(),
                 fs::exists(path, failure) ? "not a file" : "no such file");
    return kExitUsage;
  }
  const std::string fileName = fs::path(path).filename().string();
  std::fprintf(out, "%s\n", ForTerminal(path).c_str());
  Printer print(out);
  ModuleFile file;
  std::string error;
  std::vector<std::string_view> wanted;
  for (const ContractExport& contract : ContractExports()) wanted.emplace_back(contract.name);
  if (!ReadModuleFile(path, file, error, wanted)) {
    print.Line("FAIL", error);
  } else {
    CheckExports(file, fileName, print);
    if (!file.loadableHere) {
      print.Line("FAIL", "this kcxhost (" + HostDescription() + ") cannot load a " +
                             file.description + " to run it");
    } else {
      const std::string folder = MakePrivateFolder("kcxhost-check");
      ChildOutcome child;
      if (folder.empty()) {
        // The child is not run without the folder. The reason is printed by the kNotStarted case
        // below, which relies on that being the state a new ChildOutcome has.
        child.what = "no private folder in the temporary folder";
      } else {
        child = RunInChild(kCheckChildWork, {path, CheckIniPath(folder)}, kWordCount,
                           options.timeLimit);
        // The folder goes only once RunInChild has returned, since the settings path given to the
        // module lies in it. A failed removal does not affect the report.
        fs::remove_all(folder, failure);
      }
      // The check's own lines; bytes around them are the module's.
      std::string_view sent = std::string_view(child.sent).substr(0, kMostChildOutput);
      uint64_t foreign = 0;
      while (!sent.empty()) {
        const std::size_t end = sent.find('\n');
        std::string_view line = sent.substr(0, end);
        const bool ended = end != std::string_view::npos;
        sent = end == std::string_view::npos ? std::string_view() : sent.substr(end + 1);
        // The last mark in the line counts, so module output written without a newline does not
        // swallow a finding: "abc", the mark, then "ok", a tab and a text gives 3 foreign bytes
        // and one report line. A line with no mark is wholly foreign, its newline included.
        const std::size_t mark = line.rfind(kLineMark);
        if (mark == std::string_view::npos) {
          foreign += line.size() + (ended ? 1 : 0);
          continue;
        }
        foreign += mark;
        line.remove_prefix(mark + 1);
        const std::size_t tab = line.find('\t');
        // A marked line with no tab has no status to split off, as when the child dies in the
        // middle of writing it, and is dropped.
        if (tab == std::string_view::npos) continue;
        print.Line(line.substr(0, tab), std::string(line.substr(tab + 1)));
      }
      // A flood gets its own line below, and only part of its output was counted here.
      if (child.how != ChildOutcome::kFlooded && foreign > 0) {
        print.Line("FAIL", "the module wrote " + CountText(foreign, "byte", "bytes") +
                               " into the check's pipe, a descriptor it does not own");
      }
      switch (child.how) {
        case ChildOutcome::kExited:
          // An exit code alone does not prove that the check ran to its end: a module could call
          // exit with the value of kChildFinished. That code is therefore accepted only when the
          // phase reached kDone, while kChildStopped is accepted in any phase.
          if (child.exitCode == kChildStopped ||
              (child.exitCode == kChildFinished && child.words[kPhase] == kDone)) {
            break;
          }
          print.Line("FAIL", "the module ended the program (exit status " +
                                 std::to_string(child.exitCode) + ") " +
                                 WhatItWasDoing(child.words));
          break;
        case ChildOutcome::kCrashed:
          print.Line("FAIL", "crashed (" + child.what + ") " + WhatItWasDoing(child.words));
          break;
        case ChildOutcome::kHung:
          print.Line("FAIL", "hung (no return within " + DurationText(options.timeLimit) + ") " +
                                 WhatItWasDoing(child.words));
          break;
        case ChildOutcome::kFlooded:
          print.Line("FAIL", "flooded the check's pipe with more than " +
                                 std::to_string(kMostChildOutput >> 20) + " MB (killed) " +
                                 WhatItWasDoing(child.words));
          break;
        case ChildOutcome::kNotStarted:
          print.Line("FAIL", "the check could not start: " + child.what);
          break;
      }
      // Tested apart from how the child ended, so even a run that finished normally fails if it
      // left processes behind.
      if (child.leftRunning > 0) {
        print.Line("FAIL", "left a process running after the check (" +
                               CountText(child.leftRunning, "process", "processes") + " killed)");
      }
    }
  }
  if (print.failures() == 0) {
    std::fprintf(out, "%s conforms\n", ForTerminal(fileName).c_str());
    return kExitOk;
  }
  std::fprintf(out, "%s does not conform (%s)\n", ForTerminal(fileName).c_str(),
               CountText(static_cast<uint64_t>(print.failures()), "failure", "failures").c_str());
  return kExitBadInput;
}

}  // namespace kcx::host
