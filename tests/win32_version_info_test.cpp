// Every shipped Windows file's version resource, read back the way Explorer
// reads it for File Properties, Details: GetFileVersionInfoA and
// VerQueryValueA on the built files (or, with KCX_VERSION_INFO_DIR set, on
// the files of an unpacked release zip).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kcx_built_models.h"

namespace {

struct ShippedFile {
  const char* name;
  const char* description;
  DWORD fileType;
};

const ShippedFile kFiles[] = {
    {"HLS.KCX", "HLS colour-model plug-in", VFT_DLL},
    {"CMYK.KCX", "CMYK colour-model plug-in", VFT_DLL},
    {"YUV.KCX", "YUV colour-model plug-in", VFT_DLL},
    {"DWORD.KCX", "DWORD colour-model plug-in", VFT_DLL},
    {"CMY.KCX", "CMY colour-model plug-in", VFT_DLL},
    {"kcxhost.exe", "Reference host for the kcx colour-model plug-ins", VFT_APP},
};

std::string Folder() {
  const char* folder = std::getenv("KCX_VERSION_INFO_DIR");
  // A variable that is set but empty counts as unset, so the path never starts at the bare root.
  return folder != nullptr && *folder != '\0' ? folder : KCX_MODULE_DIR;
}

// The licence's own copyright line, which every file must carry.
std::string CopyrightLine() {
  std::ifstream licence(std::string(KCX_SOURCE_DIR) + "/LICENSE");
  std::string line;
  while (std::getline(licence, line)) {
    if (line.rfind("Copyright ", 0) == 0) return line;
  }
  // An unopened file also ends here, and the caller asserts that the result is not empty.
  return "";
}

class VersionInfo : public testing::TestWithParam<ShippedFile> {
 protected:
  // The size must be asked for first, since it sets the buffer's length. A fatal failure here
  // keeps the test body from running on an empty buffer.
  void SetUp() override {
    path_ = Folder() + "\\" + GetParam().name;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path_.c_str(), &ignored);
    ASSERT_NE(size, 0u) << path_ << " has no version resource (error " << GetLastError() << ")";
    data_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoA(path_.c_str(), 0, size, data_.data())) << path_;
  }

  // The string value of `key` in the block of the file's one translation.
  std::string Value(const std::string& block, const char* key) {
    const std::string query = "\\StringFileInfo\\" + block + "\\" + key;
    char* text = nullptr;
    UINT length = 0;
    // On success the pointer leads into data_, so the text is copied out before returning.
    if (!VerQueryValueA(data_.data(), query.c_str(), reinterpret_cast<void**>(&text), &length) ||
        text == nullptr) {
      // The ASSERT macros need a void function, so this records the failure and returns an empty
      // string.
      ADD_FAILURE() << path_ << ": no " << key << " in block " << block;
      return "";
    }
    return std::string(text);
  }

  std::string path_;
  std::vector<char> data_;
};

TEST_P(VersionInfo, FixedPartGivesTheProjectVersionAndTheFileType) {
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(data_.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // MAKELONG takes the low word first: version 2.3.4 gives 0x00020003 here and 0x00040000 below.
  const DWORD high = MAKELONG(KCX_VERSION_MINOR, KCX_VERSION_MAJOR);
  const DWORD low = MAKELONG(0, KCX_VERSION_PATCH);
  EXPECT_EQ(fixed->dwFileVersionMS, high);
  EXPECT_EQ(fixed->dwFileVersionLS, low);
  EXPECT_EQ(fixed->dwProductVersionMS, high);
  EXPECT_EQ(fixed->dwProductVersionLS, low);
  EXPECT_EQ(fixed->dwFileType, GetParam().fileType);
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
  // Only flag bits that the mask marks as valid count.
  EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "debug, pre-release or patched";
}

TEST_P(VersionInfo, EveryStringInItsOneTranslation) {
  struct Translation {
    WORD language;
    WORD codePage;
  };
  Translation* translations = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(data_.data(), "\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translations), &length));
  // The length is in bytes, so a second language and code page pair would make it 8 instead of 4.
  ASSERT_EQ(length, sizeof(Translation)) << "one translation";
  EXPECT_EQ(translations[0].language, 0x0409) << "US English";
  EXPECT_EQ(translations[0].codePage, 1200) << "Unicode";

  char block[9];
  // Eight hex digits and the terminator fill the nine chars: 0x0409 and 1200 give "040904B0".
  wsprintfA(block, "%04X%04X", translations[0].language, translations[0].codePage);
  const std::string version = KCX_VERSION;
  EXPECT_EQ(Value(block, "FileDescription"), GetParam().description);
  EXPECT_EQ(Value(block, "FileVersion"), version);
  EXPECT_EQ(Value(block, "ProductVersion"), version);
  EXPECT_EQ(Value(block, "ProductName"), "kcx colour-model plug-ins");
  EXPECT_EQ(Value(block, "OriginalFilename"), GetParam().name);
  EXPECT_EQ(Value(block, "InternalName"), GetParam().name);
  const std::string copyright = CopyrightLine();
  ASSERT_FALSE(copyright.empty()) << "no copyright line in LICENSE";
  EXPECT_EQ(Value(block, "LegalCopyright"), copyright);
}

// Test names may not contain a dot, so HLS.KCX becomes HLS_KCX.
std::string FileName(const testing::TestParamInfo<ShippedFile>& info) {
  std::string name;
  for (const char* c = info.param.name; *c != '\0'; ++c) {
    name += (*c == '.') ? '_' : *c;
  }
  return name;
}

// A product model added to the build is shipped, so it is in the table.
TEST(VersionInfoTable, HoldsEveryProductModel) {
  for (const kcx::built::BuiltModel& model : kcx::built::kModels) {
    if (model.testOnly) continue;
    const std::string file = std::string(model.name) + ".KCX";
    bool listed = false;
    for (const ShippedFile& shipped : kFiles) listed = listed || file == shipped.name;
    EXPECT_TRUE(listed) << file << " is built to ship but not in kFiles";
  }
}

INSTANTIATE_TEST_SUITE_P(ShippedFiles, VersionInfo, testing::ValuesIn(kFiles), FileName);

}  // namespace
