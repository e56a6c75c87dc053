// A check is its row of the table and its function: a host built with one
// more row (tests/check_row/, KCX_CHECK_EXAMPLE_ROW) lists it, takes it in
// --only and --skip, reports it in the text, JSON and JUnit reports in its
// place, and tells a crash in it in its own words; the host without the row
// knows no such check.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "check_harness.h"
#include "host_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace kcx::test;

class CheckRowTest : public HostTest {
 protected:
  // The host with the one more row, run as RunBare runs the other.
  RunResult RunWithRow(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {KCX_EXTRA_ROW_HOST_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const fs::path input = temp_ / "stdin.txt";
    WriteFile(input, "");
    RunResult result;
    result.status =
        RunProcess(argv, environment_, input, temp_ / "stdout.txt", temp_ / "stderr.txt");
    result.out = ReadFile(temp_ / "stdout.txt");
    result.err = ReadFile(temp_ / "stderr.txt");
    return result;
  }
};

TEST_F(CheckRowTest, EverythingComesFromTheRow) {
  // The list: the row's id where the row stands, the others unchanged.
  std::vector<std::string> ids = IdsListed(RunBare({"check", "--list-tests"}).out);
  const std::vector<std::string> withRow = IdsListed(RunWithRow({"check", "--list-tests"}).out);
  ASSERT_EQ(withRow.size(), ids.size() + 1);
  ids.insert(ids.end() - 1, "example-row");  // before the parent's "process"
  EXPECT_EQ(withRow, ids);

  // --only: its line in the text report, by its id; the host without the
  // row knows no such check.
  const std::string dword = kcx::test::ModulePath("DWORD");
  RunResult run = RunWithRow({"check", "--only", "example-row", dword});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  std::vector<std::string> lineIds;
  const std::vector<std::string> ok = LinesLedBy(run.out, "ok", &lineIds);
  ASSERT_EQ(ok.size(), 1u) << run.out;
  EXPECT_EQ(lineIds[0], "example-row");
  EXPECT_EQ(ok[0], "RGBtoX of 128,64,32 returns 1");
  const RunResult without = RunBare({"check", "--only", "example-row", dword});
  EXPECT_EQ(without.status, 2);
  EXPECT_NE(without.err.find("--only: no check is named \"example-row\""), std::string::npos)
      << without.err;

  // --skip, and the JSON and JUnit reports: every check once, in the
  // order of the list, the row's among them.
  const std::string junit = (temp_ / "report.xml").string();
  run = RunWithRow({"check", "--json", "--junit", junit, "--skip", "reload", dword});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  std::size_t at = 0;
  for (const std::string& id : withRow) {
    const std::string entry = "{\"id\":\"" + id + "\",\"verdict\":\"";
    const std::size_t found = run.out.find(entry);
    if (id == "reload") {
      EXPECT_EQ(found, std::string::npos) << run.out;
      continue;
    }
    ASSERT_NE(found, std::string::npos) << id << ": " << run.out;
    EXPECT_GT(found, at) << id << " out of order";
    at = found;
  }
  EXPECT_NE(ReadFile(junit).find("name=\"example-row\""), std::string::npos);

  // A crash in it, in its own words.
  run = RunWithRow({"check", "--only", "example-row", BrokenModule("CRASHY")});
  EXPECT_EQ(run.status, 1) << run.out;
  std::vector<std::string> failIds;
  const std::vector<std::string> failures = LinesLedBy(run.out, "FAIL", &failIds);
  ASSERT_EQ(failures.size(), 1u) << run.out;
  EXPECT_EQ(failIds[0], "example-row");
  EXPECT_EQ(failures[0].rfind("crashed (", 0), 0u) << failures[0];
  EXPECT_NE(failures[0].find(") in the example row's RGBtoX of colour 128,64,32"),
            std::string::npos)
      << failures[0];
}

}  // namespace
