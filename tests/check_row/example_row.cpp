// The check a test host adds to the table (KCX_CHECK_EXAMPLE_ROW): one row in
// check_table.h and this function, nothing else, so that the test can show
// that the list of checks, --only and --skip, the reports and the words for
// a crash all come from the row.
#include "check/check_table.h"
#include "check/checker.h"

namespace kcx::host::check {

bool RunExampleRow(Checker& checker, std::size_t self) {
  checker.EnterPhase(kRgbToX, 0x804020);
  const KeptValue kept = checker.RgbToXAsHost(0x804020);
  checker.report().Line(kept.result == KCX_DONE ? "ok" : "FAIL", self,
                        "RGBtoX of 128,64,32 returns " + std::to_string(kept.result));
  return true;
}

std::string ExampleRowWords(const std::vector<uint32_t>& words, uint64_t) {
  if (words[kPhase] != kRgbToX) return std::string();
  return "in the example row's RGBtoX of colour " + RgbText(words[kSubject]);
}

}  // namespace kcx::host::check
