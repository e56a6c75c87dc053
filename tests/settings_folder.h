// For tests of settings files: a fresh, empty folder of the test's own,
// removed afterwards with everything in it (its permissions given back
// first, for a test that took them away), and the file helpers such tests
// share.
#ifndef KCX_TESTS_SETTINGS_FOLDER_H
#define KCX_TESTS_SETTINGS_FOLDER_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>

namespace kcx::test {

class SettingsFolderTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(MakeFolderIn(std::filesystem::temp_directory_path())); }
  void TearDown() override { RemoveFolder(); }

  // Replaces the test's folder with a new, empty one in `place`.
  bool MakeFolderIn(const std::filesystem::path& place) {
    RemoveFolder();
    std::string pattern = (place / "kcx-settings-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return false;
    folder_ = pattern;
    return true;
  }

  static void Put(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
  }
  static std::string Get(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The names in a folder: a leftover temporary file shows up here.
  static std::set<std::string> Names(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  std::set<std::string> Names() const { return Names(folder_); }

  std::filesystem::path folder_;

 private:
  void RemoveFolder() {
    if (folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
  }
};

}  // namespace kcx::test

#endif  // KCX_TESTS_SETTINGS_FOLDER_H
