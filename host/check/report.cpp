// The report of `kcxhost check`: text, JSON and JUnit XML.
#include "check/report.h"

#include <algorithm>

#include "check/shared.h"
#include "notation/exit_status.h"
#include "notation/notation_text.h"
#include "text/escape.h"
#include "text/json.h"

namespace kcx::host::check {
namespace {

// Bytes that are not UTF-8 (a module's text, shown as it is) as U+FFFD, so
// that JSON and XML stay well formed.
std::string ValidUtf8(std::string_view text) {
  // Goes through the text one sequence at a time: a well-formed one is copied whole, and anything
  // else costs one byte and adds one U+FFFD. Empty text gives an empty string.
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length of the sequence. 0xC0 and 0xC1 could only start overlong
    // forms of ASCII, bytes above 0xF4 would pass U+10FFFF, and 0x80 to 0xBF only continue a
    // sequence, so all of these get 0 and are replaced.
    std::size_t length = byte < 0x80                    ? 1
                         : byte >= 0xC2 && byte <= 0xDF ? 2
                         : byte >= 0xE0 && byte <= 0xEF ? 3
                         : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                        : 0;
    // A sequence cut off by the end of the text is invalid, and the bound is tested before the
    // loop reads any continuation byte. A text ending in E2 82 has length 3 with two bytes left,
    // and becomes two U+FFFD.
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k)
      valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (valid && length == 3) {
      // The second byte has a narrower range after some leads: E0 below A0 would be overlong, and
      // ED from A0 up would encode a surrogate.
      const auto next = static_cast<unsigned char>(text[i + 1]);
      valid = !(byte == 0xE0 && next < 0xA0) && !(byte == 0xED && next >= 0xA0);
    } else if (valid && length == 4) {
      // Likewise F0 below 90 would be overlong, and F4 from 90 up would lie past U+10FFFF.
      const auto next = static_cast<unsigned char>(text[i + 1]);
      valid = !(byte == 0xF0 && next < 0x90) && !(byte == 0xF4 && next >= 0x90);
    }
    if (!valid) {
      out += "\xEF\xBF\xBD";
      // Only the one byte is passed over, not the length its lead promised, so that a good
      // character after a broken lead is kept: E2 41 gives U+FFFD and then "A".
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

// Escapes for element text and attribute values alike. An apostrophe is left as it is, so
// attributes have to be written in double quotes, as JunitReport does.
std::string Xml(std::string_view text) {
  std::string out;
  for (char c : ValidUtf8(text)) {
    // Unsigned, since with a signed char the bytes of a multibyte character would be negative,
    // pass the test below 0x20 and turn into question marks.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\n':
        // A raw newline in an attribute would be read back as a space; the character reference
        // survives.
        out += "&#10;";
        break;
      default:
        // XML 1.0 has no other control characters, not even escaped.
        out += byte < 0x20 && c != '\t' ? '?' : c;
    }
  }
  return out;
}

// Indexed by `paint` in WriteTextLines, so the order here and the numbers there must change
// together.
const char* kColours[] = {"\x1b[32m", "\x1b[33m", "\x1b[1;31m", "\x1b[36m"};  // ok warn FAIL skip

}  // namespace

// Lines of an unknown id are dropped. For a check that was not selected, only a FAIL passes, and
// it sets failed_ so that one "input" line after it passes too; that input clears failed_ again,
// and a second one is dropped.
void ReportLines::Line(std::string_view status, std::string_view id, const std::string& text) {
  const std::size_t index = CheckIndex(id);
  if (index >= kCheckCount) return;
  if (!selected_[index]) {
    if (status != "FAIL" && !(status == "input" && failed_)) return;
    failed_ = status == "FAIL";
  }
  report_.Add(status, id, text);
}

std::string_view VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOk:
      return "ok";
    case Verdict::kWarn:
      return "warn";
    case Verdict::kFail:
      return "fail";
    case Verdict::kSkip:
      return "skip";
  }
  // Reached only by a value outside the enumeration, which is then not reported as a pass.
  return "fail";
}

// Keeps two records in step: `lines`, in order of arrival, for the text report and the failure
// count, and `checks`, one result per id, for JSON and JUnit. An "input" goes only to its check's
// result and never shows as a line.
void ModuleReport::Add(std::string_view status, std::string_view id, const std::string& text) {
  auto found = std::find_if(checks.begin(), checks.end(),
                            [&](const CheckResult& check) { return check.id == id; });
  if (found == checks.end()) {
    checks.push_back({std::string(id), Verdict::kOk, std::string(), {}});
    // push_back may move the vector's storage, so the iterator is taken anew before it is used.
    found = checks.end() - 1;
  }
  CheckResult& check = *found;
  if (status == "input") {
    check.inputs.push_back(text);
    return;
  }
  lines.push_back({std::string(status), std::string(id), text});
  // Any other status, "more" included, counts as kOk, which never replaces a verdict below. A
  // check that gets warn, ok and FAIL in turn stands at kWarn, kWarn and kFail.
  const Verdict verdict = status == "FAIL"   ? Verdict::kFail
                          : status == "warn" ? Verdict::kWarn
                          : status == "skip" ? Verdict::kSkip
                                             : Verdict::kOk;
  // The worst verdict stands; a skip only where nothing else was said.
  if (verdict == Verdict::kFail || (verdict == Verdict::kWarn && check.verdict != Verdict::kFail) ||
      (verdict == Verdict::kSkip && check.message.empty())) {
    check.verdict = verdict;
  }
  // Appended only after the verdict is settled, because the skip case above asks whether the
  // message was still empty.
  check.message += (check.message.empty() ? "" : "; ") + text;
}

// Ids that already have a result keep it. Each of the others gets its own skipped result, which
// counts in Skipped() even if not `shown`, but they share one line without an id: with b already
// reported, a, b and c give "why (a c)".
void ModuleReport::SkipTheRest(const std::vector<std::string>& ids, const std::string& why,
                               bool shown) {
  std::string skipped;
  for (const std::string& id : ids) {
    if (std::any_of(checks.begin(), checks.end(),
                    [&](const CheckResult& check) { return check.id == id; }))
      continue;
    checks.push_back({id, Verdict::kSkip, why, {}});
    skipped += (skipped.empty() ? "" : " ") + id;
  }
  if (shown && !skipped.empty()) lines.push_back({"skip", "", why + " (" + skipped + ")"});
}

// Adds results but no line, so Failures() and Status() do not see them: those rest on a FAIL line
// added through Add.
void ModuleReport::FailTheRest(const std::vector<std::string>& ids, const std::string& why) {
  for (const std::string& id : ids) {
    if (std::none_of(checks.begin(), checks.end(),
                     [&](const CheckResult& check) { return check.id == id; }))
      checks.push_back({id, Verdict::kFail, why, {}});
  }
}

// Counts lines, not checks, so a check with two FAIL lines counts twice. One FAIL and two warnings
// give 1, or 3 when strict.
int ModuleReport::Failures() const {
  int count = 0;
  for (const Line& line : lines)
    count += line.status == "FAIL" || (strict && line.status == "warn");
  return count;
}

int ModuleReport::Warnings() const {
  int count = 0;
  for (const Line& line : lines) count += line.status == "warn";
  return count;
}

// Counts checks rather than lines, since SkipTheRest puts many checks on one line.
int ModuleReport::Skipped() const {
  return static_cast<int>(std::count_if(checks.begin(), checks.end(), [](const CheckResult& c) {
    return c.verdict == Verdict::kSkip;
  }));
}

// A failure outranks a skip; warnings matter here only when strict, through Failures().
int ModuleReport::Status() const {
  if (Failures() > 0) return kExitBadInput;
  return Skipped() > 0 ? kExitSkipped : kExitOk;
}

void WriteTextHead(const ModuleReport& report, std::FILE* out) {
  std::fputs((text::ForTerminal(report.path) + "\n").c_str(), out);
}

// Writes the lines from index `from` on, so a caller can print a report piece by piece as it
// grows.
void WriteTextLines(const ModuleReport& report, bool colour, std::FILE* out, std::size_t from) {
  std::string text;
  // Each line's check by its id (as --only, --skip and --json name it)
  // after the verdict; a line that goes with the one before lines up under
  // its text.
  for (std::size_t i = from; i < report.lines.size(); ++i) {
    const ModuleReport::Line& line = report.lines[i];
    const std::string& status = line.status;
    std::string lead = status == "more" ? "" : "  " + status;
    lead.resize(8, ' ');
    const int paint = status == "ok"     ? 0
                      : status == "warn" ? 1
                      : status == "FAIL" ? 2
                      : status == "skip" ? 3
                                         : -1;
    if (colour && paint >= 0) {
      // Built anew because the escape codes would count in the resize above. The padding keeps the
      // visible width at 8: "ok" gets four spaces, "FAIL" two.
      lead = "  " + std::string(kColours[paint]) + status + "\x1b[0m" +
             std::string(6 - status.size(), ' ');
    }
    if (status == "more") {
      // Looks back for the line this one continues, even before `from`, and indents by its lead: 8
      // columns, plus the id with its brackets and space. For "rgbtox-sweep" that is 8 + 12 + 3 =
      // 23.
      std::size_t first = i;
      while (first > 0 && report.lines[first].status == "more") --first;
      const std::string& id = report.lines[first].id;
      lead.assign(8 + (id.empty() ? 0 : id.size() + 3), ' ');
    } else if (!line.id.empty()) {
      lead += "[" + line.id + "] ";
    }
    text += lead + text::ForTerminal(line.text) + "\n";
  }
  std::fputs(text.c_str(), out);
}

void WriteTextVerdict(const ModuleReport& report, std::FILE* out) {
  std::string text;
  const std::string file = text::ForTerminal(report.file);
  const int failures = report.Failures();
  if (failures > 0) {
    // When strict, Failures() includes the warnings, so they are taken off to name the two apart:
    // 3 with 2 warnings leaves 1 real failure.
    const int fails = failures - (report.strict ? report.Warnings() : 0);
    std::string counted = CountText(static_cast<uint64_t>(fails), "failure", "failures");
    if (report.strict && report.Warnings() > 0) {
      counted = (fails > 0 ? counted + ", " : std::string()) +
                CountText(static_cast<uint64_t>(report.Warnings()), "warning", "warnings");
      text += file + " does not conform with --strict (" + counted + ")\n";
    } else {
      text += file + " does not conform (" + counted + ")\n";
    }
  } else if (report.Skipped() > 0) {
    text += file + " conforms in the checks run (" +
            CountText(static_cast<uint64_t>(report.Skipped()), "check", "checks") + " skipped)\n";
  } else {
    text += file + " conforms\n";
  }
  std::fputs(text.c_str(), out);
}

void WriteText(const ModuleReport& report, bool colour, std::FILE* out) {
  WriteTextHead(report, out);
  WriteTextLines(report, colour, out, 0);
  WriteTextVerdict(report, out);
}

// The verdict comes from Status(), so it agrees with the exit status: warnings alone give "ok"
// unless strict. Paths, messages and inputs pass through ValidUtf8 before they are quoted.
std::string JsonReport(const ModuleReport& report) {
  const int status = report.Status();
  std::string json = "{\"file\":" + text::JsonString(ValidUtf8(report.path)) +
                     ",\"module\":" + text::JsonString(ValidUtf8(report.file)) + ",\"verdict\":\"" +
                     (status == kExitBadInput  ? "fail"
                      : status == kExitSkipped ? "skip"
                                               : "ok") +
                     "\",\"failures\":" + std::to_string(report.Failures()) +
                     ",\"warnings\":" + std::to_string(report.Warnings()) +
                     ",\"skipped\":" + std::to_string(report.Skipped()) +
                     ",\"strict\":" + (report.strict ? "true" : "false") +
                     ",\"seed\":" + std::to_string(report.seed) +
                     ",\"fuzz\":" + std::to_string(report.fuzz) + ",\"checks\":[";
  for (std::size_t i = 0; i < report.checks.size(); ++i) {
    const CheckResult& check = report.checks[i];
    json += std::string(i == 0 ? "" : ",") + "{\"id\":" + text::JsonString(check.id) +
            ",\"verdict\":\"" + std::string(VerdictName(check.verdict)) +
            "\",\"message\":" + text::JsonString(ValidUtf8(check.message)) + ",\"inputs\":[";
    for (std::size_t k = 0; k < check.inputs.size(); ++k)
      json += (k == 0 ? "" : ",") + text::JsonString(ValidUtf8(check.inputs[k]));
    json += "]}";
  }
  return json + "]}";
}

// The suites are gathered in `body` first, because the root element that precedes them carries the
// totals.
std::string JunitReport(const std::vector<ModuleReport>& reports) {
  std::string body;
  std::size_t tests = 0;
  int failures = 0, skipped = 0;
  for (const ModuleReport& report : reports) {
    int suiteFailures = 0;
    std::string cases;
    for (const CheckResult& check : report.checks) {
      // Failures are counted per check here, unlike the lines of Failures(), so that they fit the
      // number of test cases. A warning under strict becomes a failure of type "warn".
      const bool failed =
          check.verdict == Verdict::kFail || (report.strict && check.verdict == Verdict::kWarn);
      suiteFailures += failed;
      cases +=
          "    <testcase classname=\"" + Xml(report.file) + "\" name=\"" + Xml(check.id) + "\"";
      // The inputs go only into the element's text; the message attribute holds the message alone.
      std::string detail = check.message;
      for (const std::string& input : check.inputs) detail += "\ninput: " + input;
      if (failed) {
        cases += ">\n      <failure type=\"" + std::string(VerdictName(check.verdict)) +
                 "\" message=\"" + Xml(check.message) + "\">" + Xml(detail) +
                 "</failure>\n    </testcase>\n";
      } else if (check.verdict == Verdict::kSkip) {
        cases += ">\n      <skipped message=\"" + Xml(check.message) + "\"/>\n    </testcase>\n";
      } else {
        cases += ">\n      <system-out>" +
                 Xml((check.verdict == Verdict::kWarn ? "warning: " : "") + detail) +
                 "</system-out>\n    </testcase>\n";
      }
    }
    tests += report.checks.size();
    failures += suiteFailures;
    skipped += report.Skipped();
    body += "  <testsuite name=\"" + Xml(report.file) + "\" tests=\"" +
            std::to_string(report.checks.size()) + "\" failures=\"" +
            std::to_string(suiteFailures) + "\" errors=\"0\" skipped=\"" +
            std::to_string(report.Skipped()) + "\">\n    <properties>\n" +
            "      <property name=\"file\" value=\"" + Xml(report.path) + "\"/>\n" +
            "      <property name=\"seed\" value=\"" + std::to_string(report.seed) + "\"/>\n" +
            "      <property name=\"fuzz\" value=\"" + std::to_string(report.fuzz) + "\"/>\n" +
            "    </properties>\n" + cases + "  </testsuite>\n";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"kcxhost check\" tests=\"" +
         std::to_string(tests) + "\" failures=\"" + std::to_string(failures) +
         "\" errors=\"0\" skipped=\"" + std::to_string(skipped) + "\">\n" + body +
         "</testsuites>\n";
}

}  // namespace kcx::host::check
