// What the tests of `kcxhost check` share: the test modules built broken
// on purpose, and the lines of the text report.
#ifndef KCX_TESTS_CHECK_HARNESS_H
#define KCX_TESTS_CHECK_HARNESS_H

#include <filesystem>
#include <string>
#include <vector>

#include "host_harness.h"

namespace kcx::test {

// The path of a broken test module ("STACKTEXT" names STACKTEXT.KCX).
inline std::string BrokenModule(const std::string& name) {
  return (std::filesystem::path(KCX_BROKEN_MODULE_DIR) / (name + ".KCX")).string();
}

// The lines of kcxhost check's text report led by `status` ("ok", "FAIL",
// ...), without the lead and the check's id after it; the ids, in the same
// order, into `ids` if given.
inline std::vector<std::string> LinesLedBy(const std::string& report, const std::string& status,
                                           std::vector<std::string>* ids = nullptr) {
  std::string lead = "  " + status;
  lead.resize(8, ' ');
  std::vector<std::string> found;
  for (const std::string& line : Lines(report)) {
    if (line.rfind(lead, 0) != 0) continue;
    std::string text = line.substr(lead.size());
    // An id in brackets, then a blank.
    std::string id;
    const std::size_t close = text.find("] ");
    if (!text.empty() && text[0] == '[' && close != std::string::npos && text.find(' ') > close) {
      id = text.substr(1, close - 1);
      text.erase(0, close + 2);
    }
    if (ids != nullptr) ids->push_back(id);
    found.push_back(text);
  }
  return found;
}

// The checks' ids, from the lines of --list-tests.
inline std::vector<std::string> IdsListed(const std::string& listing) {
  std::vector<std::string> ids;
  for (const std::string& line : Lines(listing)) ids.push_back(line.substr(0, line.find(' ')));
  return ids;
}

}  // namespace kcx::test

#endif  // KCX_TESTS_CHECK_HARNESS_H
