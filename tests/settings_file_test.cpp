// The settings file as the HLS module uses it: reading an integer and writing
// a text value, on the files users have, through the platform functions.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/show_bytes.h"
#include "platform.h"
#include "pty_harness.h"
#include "settings_cases.h"
#include "settings_folder.h"

namespace {

namespace fs = std::filesystem;
using kcx::platform::ReadIntSetting;
using kcx::platform::WriteTextSetting;
using namespace std::string_literals;
using namespace kcx::test::settings;

// Puts exact bytes into a file in a folder of its own, calls ReadIntSetting or WriteTextSetting on
// it, and checks the number read, the bytes left, the file's mode and the names in the folder. The
// parameterized suites take their files from tables; the single tests cover what a table cannot
// express, such as links, permissions and missing folders. Tests that could block or that lower a
// process limit do so in a child and report through its exit code. The umask and the current
// folder are changed in the test process itself and put back before an assertion can leave the
// test.
constexpr char kFileName[] = "settings.ini";

using kcx::test::Show;

// Each test gets a fresh, empty folder, removed afterwards.
class SettingsFileTest : public kcx::test::SettingsFolderTest {
 protected:
  // The base class has to run first: path_ is built from the folder_ it provides.
  void SetUp() override {
    SettingsFolderTest::SetUp();
    path_ = (folder_ / kFileName).string();
  }
  using SettingsFolderTest::Get;
  using SettingsFolderTest::Put;
  // These shorter forms work on path_. Without the using-declarations above they would hide the
  // base class's Put and Get that take a path, and the calls inside them would not compile.
  void Put(const std::string& bytes) { Put(path_, bytes); }
  std::string Get() const { return Get(path_); }

  int32_t Read() const { return ReadIntSetting(kSection, kKey, kDefault, path_.c_str()); }
  bool Write(const char* text) const {
    return WriteTextSetting(kSection, kKey, text, path_.c_str());
  }

  // Uses lstat, so a symbolic link would be judged itself and not its target. The mask drops the
  // file type bits: a regular file's 0100644 becomes 0644.
  static mode_t ModeOf(const std::string& path) {
    struct stat info;
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }

  std::string path_;
};

// ---------------------------------------------------------------------------
// Finding the key

class ReadLayoutTest : public SettingsFileTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadLayoutTest, ReadsAsWindowsDoes) {
  const ReadCase& c = GetParam();
  Put(c.file);
  EXPECT_EQ(Read(), c.expected) << "file " << Show(c.file);
}

INSTANTIATE_TEST_SUITE_P(Files, ReadLayoutTest, testing::ValuesIn(kLayoutCases),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                           // GoogleTest makes this part of the test's name, so the names in a
                           // table must be unique and hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// Shares the ReadCase type with the layout suite, but here `file` is only the text after the
// equals sign; the test wraps it in a section and key that are known to be found.
class ReadValueTest : public SettingsFileTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadValueTest, ReadsAsWindowsDoes) {
  const ReadCase& c = GetParam();
  const std::string file = "[Plug-in]\nHlsRange0to100=" + c.file + "\n";
  Put(file);
  EXPECT_EQ(Read(), c.expected) << "value " << Show(c.file);
}

INSTANTIATE_TEST_SUITE_P(Values, ReadValueTest, testing::ValuesIn(kValueCases),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(SettingsFileTest, CodePage932NamesCompareTrailBytesExactly) {
  // 83 41 and 83 61 are two different characters whose trail bytes are the
  // letters 'A' and 'a'; the ASCII letters themselves still fold.
  Put("[\x83\x41x]\n\x83\x41=5\n");
  // The file has a small x after the two-byte character and the call a capital X, so this match
  // needs the ASCII folding.
  EXPECT_EQ(ReadIntSetting("\x83\x41X", "\x83\x41", kDefault, path_.c_str()), 5);
  // Only the section's trail byte differs here, and only the key's in the next call. Folding byte
  // by byte would turn 61 into 41 and return 5 both times.
  EXPECT_EQ(ReadIntSetting("\x83\x61x", "\x83\x41", kDefault, path_.c_str()), kDefault);
  EXPECT_EQ(ReadIntSetting("\x83\x41x", "\x83\x61", kDefault, path_.c_str()), kDefault);
}

TEST_F(SettingsFileTest, MissingFileOrFolderReadsAsTheDefault) {
  EXPECT_EQ(Read(), kDefault);
  const std::string inMissingFolder = (folder_ / "none" / kFileName).string();
  // A default other than kDefault, and a negative one, shows that the caller's own number comes
  // back.
  EXPECT_EQ(ReadIntSetting(kSection, kKey, -3, inMissingFolder.c_str()), -3);
}

TEST_F(SettingsFileTest, FolderInPlaceOfTheFileReadsAsTheDefault) {
  fs::create_directory(path_);
  EXPECT_EQ(Read(), kDefault);
  EXPECT_FALSE(Write("1"));
  EXPECT_TRUE(fs::is_directory(path_));
}

TEST_F(SettingsFileTest, FifoInPlaceOfTheFileNeitherBlocksNorReads) {
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  const std::string path = path_;
  // In a child with a time limit, so that a read that blocks fails the test
  // rather than hanging it.
  const int code = kcx::test::RunWithoutTerminal([&path] {
    const bool readDefault = ReadIntSetting(kSection, kKey, kDefault, path.c_str()) == kDefault;
    const bool writeFailed = !WriteTextSetting(kSection, kKey, "1", path.c_str());
    // Zero needs both results to be right. A crash or a timeout gives -1 and an exception 254, so
    // neither can pass for success.
    return readDefault && writeFailed ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
}

TEST_F(SettingsFileTest, ReadsTheKeyAfterMegabytesOfBinaryData) {
  std::mt19937 random(2024);
  // 4 << 20 is 4,194,304 bytes. The generator's seed is fixed, so each run sees the same junk.
  std::string junk(4 << 20, '\0');
  for (char& c : junk) c = static_cast<char>(random() & 0xFF);
  // The line feed after the junk puts the section header at the start of a line, whatever the last
  // random byte is.
  Put(junk + "\n[Plug-in]\nHlsRange0to100=5\n");
  EXPECT_EQ(Read(), 5);
  ASSERT_TRUE(Write("1"));
  EXPECT_EQ(Read(), 1);
  EXPECT_EQ(Get(), junk + "\n[Plug-in]\nHlsRange0to100=1\n");
}

// ---------------------------------------------------------------------------
// Writing

class WriteTest : public SettingsFileTest, public testing::WithParamInterface<WriteCase> {};

TEST_P(WriteTest, ChangesOnlyTheValueOrAddsOneLine) {
  const WriteCase& c = GetParam();
  Put(c.before);
  ASSERT_TRUE(Write("1")) << "file " << Show(c.before);
  EXPECT_EQ(Show(Get()), Show(c.after)) << "file " << Show(c.before);
  // Reading back checks that the reader finds the line that was written, beyond the bytes agreeing
  // with the table.
  EXPECT_EQ(Read(), 1) << "file " << Show(c.before);
  EXPECT_EQ(Names(), std::set<std::string>{kFileName}) << "a temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(Files, WriteTest, testing::ValuesIn(kWriteCases),
                         [](const testing::TestParamInfo<WriteCase>& info) {
                           return std::string(info.param.name);
                         });

// Files that cannot be rewritten for sure in their own encoding: a UTF-16
// file with an odd byte (what is it?), or text that UTF-16 cannot take
// without the code page 932 table. The write is refused and the file kept
// byte for byte; nothing of two encodings is ever made. Reading goes on.
struct RefusedWrite {
  const char* name;
  std::string file;
  // Used for the write only; the read in the test keeps to kSection.
  const char* section;
  const char* text;
  int32_t read;  // our key, read from the file
};

// A last byte without its partner still counts when reading: a UTF-16 "2" followed by the single
// byte "3" reads as 23, while a single "x" ends the number at 2. In the last two rows the file
// itself is whole, and only the text or the section passed in causes the refusal.
const RefusedWrite kRefusedWrites[] = {
    // name                    file                                 section  text  read
    {"Utf16WithAnOddByte", Utf16("[Plug-in]\r\nHlsRange0to100=0\r\n") + "\n", kSection, "1", 0},
    {"Utf16BigEndianWithAnOddByte", Utf16Be("[Plug-in]\nHlsRange0to100=2") + "x", kSection, "1", 2},
    {"Utf16WithAnOddDigit", Utf16("[Plug-in]\nHlsRange0to100=2") + "3", kSection, "1", 23},
    {"Utf16MarkAndOneByte", "\xFF\xFE[", kSection, "1", kDefault},
    {"CodePage932TextIntoUtf16", Utf16("[Plug-in]\nHlsRange0to100=0\n"), kSection, "\x83\x41", 0},
    {"CodePage932SectionIntoUtf16", Utf16("[Plug-in]\nHlsRange0to100=0\n"), "\x83\x41", "1", 0},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RefusedWrite. Without it a failure would print the struct as raw bytes.
void PrintTo(const RefusedWrite& c, std::ostream* out) {
  *out << c.name;
}

class RefusedWriteTest : public SettingsFileTest,
                         public testing::WithParamInterface<RefusedWrite> {};

TEST_P(RefusedWriteTest, IsRefusedAndTheFileKept) {
  const RefusedWrite& c = GetParam();
  Put(c.file);
  EXPECT_EQ(Read(), c.read) << "file " << Show(c.file);
  EXPECT_FALSE(WriteTextSetting(c.section, kKey, c.text, path_.c_str())) << "file " << Show(c.file);
  EXPECT_EQ(Show(Get()), Show(c.file));
  EXPECT_EQ(Names(), std::set<std::string>{kFileName}) << "a temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedWriteTest, testing::ValuesIn(kRefusedWrites),
                         [](const testing::TestParamInfo<RefusedWrite>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(SettingsFileTest, MissingFileIsCreated) {
  // The umask belongs to the whole process, so it is fixed for this one write and restored before
  // the assertion that may return early. 0666 & ~022 gives the 0644 expected below.
  const mode_t oldMask = umask(022);
  const bool written = Write("1");
  umask(oldMask);
  ASSERT_TRUE(written);
  EXPECT_EQ(Get(), kNewFile);
  EXPECT_EQ(ModeOf(path_), 0644u) << "a new file gets 0666 less the umask";
  EXPECT_EQ(Names(), std::set<std::string>{kFileName});
}

TEST_F(SettingsFileTest, FileNameWithoutFolderIsInTheCurrentFolder) {
  const fs::path previous = fs::current_path();
  fs::current_path(folder_);
  const bool written = WriteTextSetting(kSection, kKey, "1", kFileName);
  const int32_t read = ReadIntSetting(kSection, kKey, kDefault, kFileName);
  // Both calls need the changed current folder, and later tests need the old one, so it goes back
  // before the first assertion.
  fs::current_path(previous);
  ASSERT_TRUE(written);
  EXPECT_EQ(read, 1);
  EXPECT_EQ(Get(), kNewFile);
  EXPECT_EQ(Names(), std::set<std::string>{kFileName});
}

TEST_F(SettingsFileTest, WritingZeroThenOneReadsBackEachTime) {
  ASSERT_TRUE(Write("0"));
  EXPECT_EQ(Read(), 0);
  ASSERT_TRUE(Write("1"));
  EXPECT_EQ(Read(), 1);
  ASSERT_TRUE(Write("0"));
  // After three writes there is still one key line: each later write replaced the value and added
  // nothing.
  EXPECT_EQ(Get(), "[Plug-in]\nHlsRange0to100=0\n");
}

TEST_F(SettingsFileTest, OtherSectionsAndKeysAreAddedBesideOurs) {
  Put("[Plug-in]\nHlsRange0to100=0\n");
  ASSERT_TRUE(WriteTextSetting("Plug-in", "Other", "abc", path_.c_str()));
  ASSERT_TRUE(WriteTextSetting("Host", "Width", "640", path_.c_str()));
  // A new key goes after the existing line of its section, and a new section goes to the end of
  // the file.
  EXPECT_EQ(Get(), "[Plug-in]\nHlsRange0to100=0\nOther=abc\n[Host]\nWidth=640\n");
  EXPECT_EQ(ReadIntSetting("host", "width", 0, path_.c_str()), 640);
}

TEST_F(SettingsFileTest, TextThatWouldBreakTheFileIsRefused) {
  const std::string before = "[Plug-in]\nHlsRange0to100=0\n";
  Put(before);
  // A line break in the text would start a line of its own, here a new section header. An equals
  // sign in a key would move the split: "A=B" with "1" would read back as key A with the value
  // "B=1".
  EXPECT_FALSE(WriteTextSetting(kSection, kKey, "1\n[Evil]", path_.c_str()));
  EXPECT_FALSE(WriteTextSetting(kSection, "A=B", "1", path_.c_str()));
  EXPECT_FALSE(WriteTextSetting("Plug\rin", kKey, "1", path_.c_str()));
  EXPECT_FALSE(WriteTextSetting(kSection, "", "1", path_.c_str()));
  EXPECT_FALSE(WriteTextSetting(kSection, nullptr, "1", path_.c_str()));
  EXPECT_FALSE(WriteTextSetting(kSection, kKey, nullptr, path_.c_str()));
  EXPECT_EQ(Get(), before);
}

TEST_F(SettingsFileTest, ReadOnlyFileIsNotReplaced) {
  const std::string before = "[Plug-in]\nHlsRange0to100=0\n";
  Put(before);
  // Renaming a new file into place needs write permission on the folder, not on the file, so mode
  // 0444 would not stop a replacement by itself. The refusal has to come from looking at the file.
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  EXPECT_FALSE(Write("1"));
  EXPECT_EQ(Get(), before);
  EXPECT_EQ(ModeOf(path_), 0444u);
  EXPECT_EQ(Names(), std::set<std::string>{kFileName});
}

TEST_F(SettingsFileTest, MissingFolderFailsAndCreatesNothing) {
  const fs::path missing = folder_ / "missing";
  const std::string path = (missing / kFileName).string();
  EXPECT_FALSE(WriteTextSetting(kSection, kKey, "1", path.c_str()));
  EXPECT_FALSE(fs::exists(missing));
  // The listing also rules out a temporary file left in the parent folder.
  EXPECT_TRUE(Names().empty());
}

TEST_F(SettingsFileTest, PermissionsAreKept) {
  // With 0200 the owner may write the file but not read it, and the write must still succeed and
  // keep that mode.
  for (const mode_t mode : {0600u, 0640u, 0604u, 0664u, 0200u}) {
    Put("[Plug-in]\nHlsRange0to100=0\n");
    ASSERT_EQ(chmod(path_.c_str(), mode), 0);
    EXPECT_TRUE(Write("1")) << std::oct << mode;
    EXPECT_EQ(ModeOf(path_), mode) << std::oct << mode;
    // Makes the 0200 file readable for the Get below. It has to come after the mode check, which
    // it would otherwise spoil.
    ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
    EXPECT_EQ(Get(), "[Plug-in]\nHlsRange0to100=1\n") << std::oct << mode;
  }
}

// A reader that opened the file before the write keeps seeing the old file
// whole: the new contents arrive as a different file, renamed into place,
// never by rewriting the old one in place.
TEST_F(SettingsFileTest, FileIsReplacedNotRewrittenInPlace) {
  const std::string before = "[Plug-in]\nHlsRange0to100=0\n";
  Put(before);
  // The stream holds on to the file that path_ named at this moment. Its contents are read only
  // after the write, so an in-place rewrite would show the new value in `seen`.
  std::ifstream openBefore(path_, std::ios::binary);
  ASSERT_TRUE(Write("1"));
  const std::string seen((std::istreambuf_iterator<char>(openBefore)),
                         std::istreambuf_iterator<char>());
  EXPECT_EQ(seen, before);
  EXPECT_EQ(Get(), "[Plug-in]\nHlsRange0to100=1\n");
}

// A write that fails half way (here: the file-size limit is reached) leaves
// the old file as it was and no temporary file behind.
TEST_F(SettingsFileTest, FailedWriteLeavesTheFileAsItWas) {
  // The padding is one long line of semicolons. It brings the file to 65,564 bytes, far over the
  // 4,096 that the child below may write, so the new contents cannot be completed.
  const std::string before = "[Plug-in]\nHlsRange0to100=0\n" + std::string(64 * 1024, ';') + "\n";
  Put(before);
  const std::string path = path_;
  // The limit and the ignored signal stay in the child. The hard limit is lowered too, and an
  // unprivileged process could not raise it again for the tests that follow.
  const int code = kcx::test::RunWithoutTerminal([&path] {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    const rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    // The codes are turned round: 0 means that the write reported failure as it should, 1 that it
    // claimed success, and 2 that the limit could not be set.
    return WriteTextSetting(kSection, kKey, "1", path.c_str()) ? 1 : 0;
  });
  EXPECT_EQ(code, 0) << "the write should have failed";
  EXPECT_EQ(Get(), before);
  EXPECT_EQ(Names(), std::set<std::string>{kFileName});
}

TEST_F(SettingsFileTest, SymbolicLinkStaysALinkAndItsTargetIsWritten) {
  const fs::path elsewhere = folder_ / "real";
  fs::create_directory(elsewhere);
  const std::string target = (elsewhere / "target.ini").string();
  Put(target, "[Plug-in]\r\nHlsRange0to100=0\r\n");
  // A mode set on the target shows, when checked below, that permissions are taken from the file
  // at the end of the links.
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  // settings.ini -> link2.ini -> real/target.ini, both links relative.
  fs::create_symlink("real/target.ini", folder_ / "link2.ini");
  fs::create_symlink("link2.ini", path_);

  ASSERT_TRUE(Write("1"));
  // A rename onto path_ would put a regular file where the link was, so the links have to be
  // followed first and the target replaced.
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(fs::read_symlink(path_), "link2.ini");
  EXPECT_EQ(fs::read_symlink(folder_ / "link2.ini"), "real/target.ini");
  EXPECT_EQ(Get(target), "[Plug-in]\r\nHlsRange0to100=1\r\n");
  EXPECT_EQ(ModeOf(target), 0640u);
  EXPECT_EQ(Read(), 1);
  EXPECT_EQ(Names(), (std::set<std::string>{"link2.ini", "real", kFileName}));
  // Both folders are listed, since a temporary file could be left beside the link or beside the
  // target.
  EXPECT_EQ(Names(elsewhere), std::set<std::string>{"target.ini"});
}

TEST_F(SettingsFileTest, DanglingSymbolicLinkCreatesItsTarget) {
  // The link names a file that does not exist yet, so the write has to create target.ini and leave
  // the link standing.
  fs::create_symlink("target.ini", path_);
  ASSERT_TRUE(Write("1"));
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(Get((folder_ / "target.ini").string()), kNewFile);
}

TEST_F(SettingsFileTest, SymbolicLinkLoopFails) {
  // The link points to its own name, so following it never reaches a file. Reading falls back to
  // the default and writing fails.
  fs::create_symlink(kFileName, path_);
  EXPECT_EQ(Read(), kDefault);
  EXPECT_FALSE(Write("1"));
  EXPECT_TRUE(fs::is_symlink(path_));
}

// Whatever the file holds, writing a value and reading it back gives that
// value, and reading never fails. The files are made of the pieces that
// matter to the layout, in random order.
TEST_F(SettingsFileTest, AnyFileReadsBackWhatWasWritten) {
  // No piece holds the byte FE, so the UTF-16 mark FF FE cannot arise by chance. Behind such a
  // mark an odd number of bytes would have the write refused, as in kRefusedWrites, and the
  // assertions below expect every write to succeed.
  const std::vector<std::string> pieces = {"[Plug-in]",
                                           "[plug-in ]",
                                           "[Other]",
                                           "[",
                                           "]",
                                           "HlsRange0to100",
                                           "hlsrange0to100",
                                           "=",
                                           "0",
                                           "-7",
                                           "0x",
                                           "\"",
                                           ";",
                                           "#",
                                           " ",
                                           "\t",
                                           "\r",
                                           "\n",
                                           "\r\n",
                                           std::string(1, '\0'),
                                           "\xEF\xBB\xBF",
                                           "\x82",
                                           "\xFF",
                                           "abc"};
  // The seed is fixed, so a file that fails comes up again in the next run.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::string file;
    // Gives 0 to 23 pieces; with 0 the file is empty.
    const int count = static_cast<int>(random() % 24);
    for (int i = 0; i < count; ++i) file += pieces[random() % pieces.size()];
    Put(file);
    // The result is dropped because a random file may hold any number or none; the call only has
    // to return.
    Read();
    ASSERT_TRUE(Write("1")) << "file " << Show(file);
    ASSERT_EQ(Read(), 1) << "file " << Show(file) << " became " << Show(Get());
    // By now the key exists, so this write takes the replacing path. A different value is used so
    // that a 1 left over from the first write cannot pass.
    ASSERT_TRUE(Write("0")) << "file " << Show(file);
    ASSERT_EQ(Read(), 0) << "file " << Show(file) << " became " << Show(Get());
  }
  // Checked once, after 600 writes: a temporary file left by one of them would still be here.
  EXPECT_EQ(Names(), std::set<std::string>{kFileName});
}

}  // namespace
