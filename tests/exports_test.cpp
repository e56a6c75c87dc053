// Every built module's dynamic symbol table: exactly what its .def file lists,
// nothing else, and a library name that is the module's file name. (That the
// .def files keep to the contract, and that the loader finds each module's
// .def exports, is the contract test.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using kcx::built::BuiltModel;

// What the model's .def file lists, sorted: what its file must export.
std::vector<std::string> DefExports(const BuiltModel& model) {
  std::vector<std::string> names(model.exports.begin(), model.exports.end());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `command` and returns what it printed; false if it could not run or
// did not exit with 0.
bool RunCommand(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char chunk[4096];
  std::size_t count = 0;
  while ((count = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, count);
  return pclose(pipe) == 0;
}

std::string Join(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : " ") + name;
  return out;
}

#ifdef _WIN32
TEST(ModuleExports, ElfOnly) {
  GTEST_SKIP() << "reads ELF symbol tables";
}
#else

TEST(ModuleExports, EachModuleExportsExactlyWhatItsDefFileLists) {
  for (const BuiltModel& m : kcx::test::kBuiltModels) {
    const std::string path = m.path;
    const std::vector<std::string> expected = DefExports(m);
    std::string output;
    ASSERT_TRUE(RunCommand("nm -D --defined-only '" + path + "' 2>&1", output))
        << path << ": " << output;
    // Each line is "address type name"; the name is the last word.
    std::vector<std::string> found;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t start = line.find_last_of(' ');
      const std::string name = line.substr(start == std::string::npos ? 0 : start + 1);
      if (!name.empty()) found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected) << path << " exports: " << Join(found)
                               << "\nexpected: " << Join(expected);
  }
}

TEST(ModuleExports, EachModuleIsNamedAfterItsFile) {
  for (const BuiltModel& m : kcx::test::kBuiltModels) {
    const std::string path = m.path;
    std::string output;
    ASSERT_TRUE(RunCommand("readelf -d '" + path + "' 2>&1", output)) << path << ": " << output;
    // "... (SONAME)  Library soname: [CMYK.KCX]"
    const std::string marker = "Library soname: [";
    const std::size_t start = output.find(marker);
    ASSERT_NE(start, std::string::npos) << path << " has no SONAME:\n" << output;
    const std::size_t end = output.find(']', start);
    const std::string soname = output.substr(start + marker.size(), end - start - marker.size());
    EXPECT_EQ(soname, std::string(m.name) + ".KCX") << path;
  }
}

#endif

}  // namespace
