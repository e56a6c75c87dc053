// What a settings write keeps besides the bytes: the leftovers of files whose
// names start alike, the file's other names (hard links), its extended
// attributes and its ACL, and how far a read looks into a huge file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform.h"
#include "settings_folder.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using kcx::platform::ReadIntSetting;
using kcx::platform::WriteTextSetting;

constexpr char kSection[] = "Plug-in";
constexpr char kKey[] = "HlsRange0to100";
constexpr int32_t kDefault = 77;

class SettingsKeptTest : public kcx::test::SettingsFolderTest {
 protected:
  void SetUp() override {
    SettingsFolderTest::SetUp();
    path_ = folder_ / "settings.ini";
    Put(path_, "[Plug-in]\nHlsRange0to100=0\n");
  }
  fs::path path_;
};

// Two files whose names share far more than a temporary name keeps of
// them, written by two programs at once: each write's sweep of a killed
// writer's leftovers takes only its own file's, so none of the other's
// writes fails.
TEST_F(SettingsKeptTest, FilesWhoseNamesStartAlikeAreWrittenAtOnce) {
  constexpr int kWrites = 300;
  const std::string shared(100, 'n');
  const fs::path files[] = {folder_ / (shared + "-first.ini"), folder_ / (shared + "-second.ini")};
  std::vector<pid_t> writers;
  for (const fs::path& file : files) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failed = 0;
      for (int i = 0; i < kWrites; ++i) {
        failed += WriteTextSetting(kSection, kKey, i % 2 ? "1" : "0", file.c_str()) ? 0 : 1;
      }
      _exit(failed > 100 ? 100 : failed);
    }
    writers.push_back(pid);
  }
  for (std::size_t i = 0; i < writers.size(); ++i) {
    int status = 0;
    ASSERT_EQ(::waitpid(writers[i], &status, 0), writers[i]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "writes of " << files[i].filename() << " that failed";
    EXPECT_EQ(ReadIntSetting(kSection, kKey, kDefault, files[i].c_str()), 1);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), {}), 3)
      << "the two files and settings.ini, no temporary file";
}

// A file with a second name: a replacement would leave the other name with
// the old contents, so the write is refused and both names keep the file.
TEST_F(SettingsKeptTest, AFileWithAnotherNameIsRefusedAndKeptWhole) {
  const fs::path other = folder_ / "other-name.ini";
  fs::create_hard_link(path_, other);
  const std::string before = Get(path_);
  EXPECT_FALSE(WriteTextSetting(kSection, kKey, "1", path_.c_str()));
  EXPECT_EQ(fs::hard_link_count(path_), 2u);
  EXPECT_TRUE(fs::equivalent(path_, other));
  EXPECT_EQ(Get(path_), before);
}

std::string Attribute(const fs::path& path, const char* name) {
  char value[256];
  const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
  return size < 0 ? std::string("(missing)") : std::string(value, static_cast<std::size_t>(size));
}

// An ACL as the kernel stores it: a version, then (tag, permissions, id).
std::string AclEntries(uint32_t namedUser) {
  struct Entry {
    uint16_t tag;
    uint16_t perm;
    uint32_t id;
  };
  constexpr uint32_t kVersion = 2;
  constexpr uint32_t kNoId = 0xFFFFFFFF;
  const Entry entries[] = {
      {0x01, 6, kNoId},      // the owner: read and write
      {0x02, 4, namedUser},  // a named user: read
      {0x04, 4, kNoId},      // the group: read
      {0x10, 4, kNoId},      // the mask: read
      {0x20, 0, kNoId},      // others: nothing
  };
  std::string bytes(reinterpret_cast<const char*>(&kVersion), sizeof kVersion);
  for (const Entry& entry : entries) {
    bytes.append(reinterpret_cast<const char*>(&entry.tag), sizeof entry.tag);
    bytes.append(reinterpret_cast<const char*>(&entry.perm), sizeof entry.perm);
    bytes.append(reinterpret_cast<const char*>(&entry.id), sizeof entry.id);
  }
  return bytes;
}

// The extended attributes of the file go onto its replacement: a user's own,
// and an ACL entry for another user. Skipped where the file system refuses
// to hold them.
struct AttributeCase {
  const char* name;
  const char* attribute;
  std::string value;
};

class SettingsAttributeTest : public SettingsKeptTest,
                              public testing::WithParamInterface<AttributeCase> {};

TEST_P(SettingsAttributeTest, IsKeptByAWrite) {
  const AttributeCase& param = GetParam();
  if (::setxattr(path_.c_str(), param.attribute, param.value.data(), param.value.size(), 0) != 0) {
    GTEST_SKIP() << param.attribute << " refused here: " << std::strerror(errno);
  }
  ASSERT_TRUE(WriteTextSetting(kSection, kKey, "1", path_.c_str()));
  EXPECT_EQ(ReadIntSetting(kSection, kKey, kDefault, path_.c_str()), 1);
  EXPECT_EQ(Attribute(path_, param.attribute), param.value);
}

INSTANTIATE_TEST_SUITE_P(
    Attributes, SettingsAttributeTest,
    testing::Values(
        // name, attribute, value
        AttributeCase{"UserAttribute", "user.kcx.origin", "synced by hand"},
        AttributeCase{"AclEntry", "system.posix_acl_access", AclEntries(12345)}),
    [](const testing::TestParamInfo<AttributeCase>& info) { return std::string(info.param.name); });

// Past the largest file a write rewrites, a read looks no further: a key
// there reads as missing, however large the rest of the file.
TEST_F(SettingsKeptTest, AKeyPastTheWriteLimitReadsAsMissing) {
  const uint64_t limit = kcx::platform::kSettingsFileMaxBytes;
  const std::string within = "[Plug-in]\nHlsRange0to100=5\n";
  Put(path_, "; padding\n");
  ASSERT_EQ(::truncate(path_.c_str(), static_cast<off_t>(limit - within.size() - 1)), 0);
  {
    std::ofstream out(path_, std::ios::binary | std::ios::app);
    out << "\n" << within;
  }
  ASSERT_EQ(fs::file_size(path_), limit);
  EXPECT_EQ(ReadIntSetting(kSection, kKey, kDefault, path_.c_str()), 5) << "just within";
  {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << "; padding\n";
  }
  ASSERT_EQ(::truncate(path_.c_str(), static_cast<off_t>(limit)), 0);
  {
    std::ofstream out(path_, std::ios::binary | std::ios::app);
    out << "\n" << within;
  }
  EXPECT_EQ(ReadIntSetting(kSection, kKey, kDefault, path_.c_str()), kDefault) << "just past";
}

}  // namespace
