// The settings-file table of settings_cases.h against the real
// GetPrivateProfileIntA and WritePrivateProfileStringA, through the Windows
// platform layer. The Linux layer runs the same table in settings_file_test,
// so a file reads the same on both systems.
//
// After a write, the file's bytes are not compared (wine rewrites the whole
// file in a normalised form, which Windows does not): what must hold is its
// meaning, that our key now reads 1 and every other key reads as it does in
// the file the Linux layer writes.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "common/show_bytes.h"
#include "platform.h"
#include "settings_cases.h"

namespace {

using kcx::platform::ReadIntSetting;
using kcx::platform::WriteTextSetting;
using namespace kcx::test::settings;

using kcx::test::Show;

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The (section, key) names that a file mentions, to look each one up in two
// files. Only chooses what to compare: the values come from the real reader.
std::vector<std::pair<std::string, std::string>> Keys(const std::string& bytes) {
  const std::string file = Narrow(bytes);
  std::vector<std::pair<std::string, std::string>> keys;
  std::string section;
  bool inSection = false;
  std::size_t start = 0;
  while (start <= file.size()) {
    std::size_t end = file.find_first_of("\r\n", start);
    if (end == std::string::npos) end = file.size();
    std::string line = file.substr(start, end - start);
    start = end + 1;
    line = Trim(line.substr(0, line.find('\0')));
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const std::size_t close = line.find(']');
      inSection = close != std::string::npos;
      if (inSection) section = Trim(line.substr(1, close - 1));
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!inSection || equals == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, equals));
    if (!key.empty()) keys.emplace_back(section, key);
  }
  return keys;
}

// A key's value as text, or "(missing)".
std::string ValueOf(const std::string& section, const std::string& key, const std::string& path) {
  char value[256];
  GetPrivateProfileStringA(section.c_str(), key.c_str(), "(missing)", value, sizeof value,
                           path.c_str());
  return value;
}

// Each test gets a fresh folder of its own, removed afterwards.
class Win32SettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    ASSERT_NE(GetTempPathA(sizeof temp, temp), 0u);
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::string(temp) + "kcx-settings-" + std::to_string(GetCurrentProcessId()) + "-" +
              test->name();
    std::replace(folder_.begin(), folder_.end(), '/', '-');
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr)) << folder_;
    path_ = folder_ + "\\settings.ini";
  }
  void TearDown() override {
    for (const char* name : {"settings.ini", "expected.ini"}) {
      DeleteFileA((folder_ + "\\" + name).c_str());
    }
    RemoveDirectoryA(folder_.c_str());
  }

  static void Put(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
  }
  int32_t Read() const { return ReadIntSetting(kSection, kKey, kDefault, path_.c_str()); }

  std::string folder_;
  std::string path_;
};

class Win32ReadLayoutTest : public Win32SettingsTest,
                            public testing::WithParamInterface<ReadCase> {};

TEST_P(Win32ReadLayoutTest, ReadsAsTheLinuxLayerDoes) {
  const ReadCase& c = GetParam();
  Put(path_, c.file);
  EXPECT_EQ(Read(), c.expected) << "file " << Show(c.file);
}

INSTANTIATE_TEST_SUITE_P(Files, Win32ReadLayoutTest, testing::ValuesIn(kLayoutCases),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                           return std::string(info.param.name);
                         });

class Win32ReadValueTest : public Win32SettingsTest,
                           public testing::WithParamInterface<ReadCase> {};

TEST_P(Win32ReadValueTest, ReadsAsTheLinuxLayerDoes) {
  const ReadCase& c = GetParam();
  Put(path_, "[Plug-in]\nHlsRange0to100=" + c.file + "\n");
  EXPECT_EQ(Read(), c.expected) << "value " << Show(c.file);
}

INSTANTIATE_TEST_SUITE_P(Values, Win32ReadValueTest, testing::ValuesIn(kValueCases),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                           return std::string(info.param.name);
                         });

// Cases in which wine is known to read otherwise than the Linux layer, and
// why the Linux layer is left as it is. Outside the table, wine also differs
// where no settings file a user keeps goes: it reads only the first 29
// characters of a value (its buffer of 30), trims Ctrl-Z like a blank and
// skips any control character before a number; the Linux layer reads the
// whole value and takes only space, tab, vertical tab and form feed for
// blanks.
struct KnownDifference {
  const char* name;
  const char* reason;
};
constexpr KnownDifference kWineDiffers[] = {
    {"KeepsBinaryBytes",
     "wine's code page 932 decoder takes the LF after the lead byte 0x81 for its trail byte, "
     "so the key on the next line disappears into the value before it; a file of code page 932 "
     "text has no lead byte without a trail byte, and an LF ends a line there"},
};

const char* WineDiffers(const char* name) {
  for (const KnownDifference& d : kWineDiffers) {
    if (std::string(d.name) == name) return d.reason;
  }
  return nullptr;
}

class Win32WriteTest : public Win32SettingsTest, public testing::WithParamInterface<WriteCase> {};

TEST_P(Win32WriteTest, MeansWhatTheLinuxLayerWrites) {
  const WriteCase& c = GetParam();
  if (const char* reason = WineDiffers(c.name)) GTEST_SKIP() << reason;
  Put(path_, c.before);
  ASSERT_TRUE(WriteTextSetting(kSection, kKey, "1", path_.c_str())) << "file " << Show(c.before);
  EXPECT_EQ(Read(), 1) << "file " << Show(c.before);

  // The Linux layer's result, read by the real reader beside ours.
  const std::string expected = folder_ + "\\expected.ini";
  Put(expected, c.after);
  std::vector<std::pair<std::string, std::string>> keys = Keys(c.before);
  const std::vector<std::pair<std::string, std::string>> added = Keys(c.after);
  keys.insert(keys.end(), added.begin(), added.end());
  for (const auto& [section, key] : keys) {
    EXPECT_EQ(ValueOf(section, key, path_), ValueOf(section, key, expected))
        << "[" << section << "] " << key << " in file " << Show(c.before) << ", expected as in "
        << Show(c.after);
  }
  // A UTF-16 file is written back in UTF-16 of the same byte order.
  if (Narrow(c.before) != c.before) {
    std::ifstream in(path_, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Show(after.substr(0, 2)), Show(c.before.substr(0, 2))) << Show(after);
    EXPECT_EQ(after.size() % 2, 0u) << Show(after);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, Win32WriteTest, testing::ValuesIn(kWriteCases),
                         [](const testing::TestParamInfo<WriteCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(Win32SettingsTest, MissingFileIsCreatedWithTheSectionAndKeyAlone) {
  ASSERT_TRUE(WriteTextSetting(kSection, kKey, "1", path_.c_str()));
  EXPECT_EQ(Read(), 1);
  char names[256];
  const DWORD length = GetPrivateProfileSectionNamesA(names, sizeof names, path_.c_str());
  EXPECT_EQ(std::string(names, length), std::string("Plug-in", 8));
  char section[256];
  const DWORD sectionLength =
      GetPrivateProfileSectionA(kSection, section, sizeof section, path_.c_str());
  EXPECT_EQ(std::string(section, sectionLength), std::string("HlsRange0to100=1", 17));
}

TEST_F(Win32SettingsTest, MissingFolderFailsAndCreatesNothing) {
  const std::string missing = folder_ + "\\missing";
  EXPECT_FALSE(WriteTextSetting(kSection, kKey, "1", (missing + "\\settings.ini").c_str()));
  EXPECT_EQ(GetFileAttributesA(missing.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Win32SettingsTest, MissingFileOrFolderReadsAsTheDefault) {
  EXPECT_EQ(Read(), kDefault);
  const std::string inMissingFolder = folder_ + "\\none\\settings.ini";
  EXPECT_EQ(ReadIntSetting(kSection, kKey, -3, inMissingFolder.c_str()), -3);
}

TEST_F(Win32SettingsTest, WritingZeroThenOneReadsBackEachTime) {
  for (const char* text : {"0", "1", "0"}) {
    ASSERT_TRUE(WriteTextSetting(kSection, kKey, text, path_.c_str())) << text;
    EXPECT_EQ(Read(), text[0] - '0') << text;
  }
}

}  // namespace
