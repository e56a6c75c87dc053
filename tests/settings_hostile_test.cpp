// The settings file when it is hostile: huge, one enormous line, binary, no
// line end at all, a byte-order mark, unreadable, sparse and gigabytes long,
// locked by someone else, and two programs writing it at once. Reading never
// fails and takes little memory, a write keeps every other byte and every
// other program's write, and a file that cannot be read whole is never
// replaced. (A folder or a FIFO in place of the file and symbolic links are
// in settings_file_test.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/sanitizers.h"
#include "platform.h"
#include "pty_harness.h"
#include "settings_folder.h"
#include "unprivileged.h"

namespace {

namespace fs = std::filesystem;
using kcx::platform::ReadIntSetting;
using kcx::platform::WriteTextSetting;

constexpr char kSection[] = "Plug-in";
constexpr char kKey[] = "HlsRange0to100";
constexpr int32_t kDefault = 77;  // not 0, so that "missing" and "0" differ
constexpr std::size_t kMegabyte = 1 << 20;

std::string Random(std::size_t size, uint32_t seed, bool lineEnds) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(random() & 0xFF);
    if (!lineEnds && (c == '\r' || c == '\n')) c = '\0';
  }
  return bytes;
}

struct HostileFile {
  const char* name;
  std::string before;  // the file
  int32_t read;        // ReadIntSetting of our key, default 77
  std::string after;   // the file after writing "1"
};

// A settings file of many programs: `sections` sections of ten keys each,
// CRLF line ends, with ours after them holding `value`.
std::string ManySections(int sections, const std::string& value) {
  std::string file = "; written by many programs\r\n";
  for (int s = 0; s < sections; ++s) {
    file += "[Program" + std::to_string(s) + "]\r\n";
    for (int k = 0; k < 10; ++k) {
      file += "Key" + std::to_string(k) + "=" + std::to_string(s * k) + "\r\n";
    }
    file += "\r\n";
  }
  return file + "[Plug-in]\r\nHlsRange0to100=" + value + "\r\n[Last]\r\nKey=1\r\n";
}

std::vector<HostileFile> HostileFiles() {
  const std::string megabyteLine = "; " + std::string(kMegabyte, 'x');
  const std::string binaryLine = Random(kMegabyte, 1, false);
  const std::string binary = Random(2 * kMegabyte, 2, true);
  std::string digits(kMegabyte, '7');
  // 777...7 (a megabyte of sevens) read modulo 2^32, as the reader wraps.
  uint32_t sevens = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) sevens = sevens * 10u + 7u;
  return {
      // name, file, read, file after writing "1"
      {"TenMegabytesOfOtherPrograms", ManySections(70000, "0"), 0, ManySections(70000, "1")},
      {"LineOfAMegabyteBeforeTheSection", megabyteLine + "\n[Plug-in]\nHlsRange0to100=5\n", 5,
       megabyteLine + "\n[Plug-in]\nHlsRange0to100=1\n"},
      {"LineOfAMegabyteInTheSection", "[Plug-in]\n" + megabyteLine + "\nHlsRange0to100=5\n", 5,
       "[Plug-in]\n" + megabyteLine + "\nHlsRange0to100=1\n"},
      {"ValueOfAMegabyte", "[Plug-in]\nHlsRange0to100=" + digits + "\nOther=2\n",
       static_cast<int32_t>(sevens), "[Plug-in]\nHlsRange0to100=1\nOther=2\n"},
      {"MegabyteWithoutALineEnd", binaryLine, kDefault,
       binaryLine + "\n[Plug-in]\nHlsRange0to100=1\n"},
      {"BinaryWithNulsAroundTheSection", binary + "\r\n[Plug-in]\r\nHlsRange0to100=0\r\n" + binary,
       0, binary + "\r\n[Plug-in]\r\nHlsRange0to100=1\r\n" + binary},
      {"ByteOrderMarkOnALargeFile", "\xEF\xBB\xBF" + ManySections(1000, "0"), 0,
       "\xEF\xBB\xBF" + ManySections(1000, "1")},
  };
}

class SettingsHostileTest : public kcx::test::SettingsFolderTest {
 protected:
  void SetUp() override {
    SettingsFolderTest::SetUp();
    path_ = (folder_ / "settings.ini").string();
  }
  using SettingsFolderTest::Get;
  std::string Get() const { return Get(path_); }
  int32_t Read(const char* section = kSection, const char* key = kKey) const {
    return ReadIntSetting(section, key, kDefault, path_.c_str());
  }

  // Runs `work(i)` for i = 0 .. count-1 in `count` processes that start
  // together; true if every one returned true.
  static bool AllAtOnce(int count, const std::function<bool(int)>& work) {
    int start[2];
    if (::pipe(start) != 0) return false;
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
      const pid_t pid = ::fork();
      if (pid < 0) break;
      if (pid == 0) {
        char go;
        ::close(start[1]);
        if (::read(start[0], &go, 1) != 0) _exit(3);  // all start when the pipe closes
        _exit(work(i) ? 0 : 1);
      }
      children.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);
    bool all = static_cast<int>(children.size()) == count;
    for (const pid_t pid : children) {
      int status = 0;
      all =
          ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && all;
    }
    return all;
  }

  std::string path_;
};

TEST_F(SettingsHostileTest, HostileFilesReadAndKeepEveryOtherByte) {
  for (const HostileFile& file : HostileFiles()) {
    SCOPED_TRACE(file.name);
    Put(path_, file.before);
    EXPECT_EQ(Read(), file.read);
    ASSERT_TRUE(WriteTextSetting(kSection, kKey, "1", path_.c_str()));
    EXPECT_EQ(Read(), 1);
    const std::string after = Get();
    // Compared as a whole, but shown only where they part: the files are large.
    ASSERT_EQ(after.size(), file.after.size());
    const auto parted = std::mismatch(after.begin(), after.end(), file.after.begin());
    EXPECT_TRUE(parted.first == after.end())
        << "the files differ from byte " << (parted.first - after.begin());
    EXPECT_EQ(Names(), std::set<std::string>{"settings.ini"});
  }
}

// A file that cannot be read reads as missing, and is never replaced: a
// replacement made without its contents would lose every other setting in
// it. As root, whom permissions do not stop, in a child that is an ordinary
// user.
TEST_F(SettingsHostileTest, UnreadableFileReadsAsTheDefaultAndIsNotReplaced) {
  // The child must reach the folder for the file's own mode to be what stops it.
  const fs::path place = kcx::test::PlaceTheUnprivilegedUserCanReach();
  if (place.empty()) GTEST_SKIP() << "no temporary folder the unprivileged user can reach";
  ASSERT_TRUE(MakeFolderIn(place));
  path_ = (folder_ / "settings.ini").string();
  const std::string before = "[Plug-in]\nHlsRange0to100=1\n[Other]\nKey=2\n";
  // mode   the file is
  for (const mode_t mode : {0000u, 0200u /* writable but not readable */}) {
    Put(path_, before);
    ASSERT_EQ(::chmod(path_.c_str(), mode), 0);
    ASSERT_TRUE(kcx::test::GiveToUnprivilegedUser(folder_));
    const std::string path = path_;
    // 0: read as the default and not written; 1: read; 2: written; 3: no user.
    const int code = kcx::test::RunWithoutTerminal([&path] {
      if (!kcx::test::BecomeUnprivileged()) return 3;
      if (ReadIntSetting(kSection, kKey, kDefault, path.c_str()) != kDefault) return 1;
      return WriteTextSetting(kSection, kKey, "0", path.c_str()) ? 2 : 0;
    });
    EXPECT_EQ(code, 0) << "mode " << std::oct << mode;
    ASSERT_EQ(::chmod(path_.c_str(), 0600), 0);
    EXPECT_EQ(Get(), before) << "mode " << std::oct << mode;
    EXPECT_EQ(Names(), std::set<std::string>{"settings.ini"});
  }
}

// Two programs switch the setting a few hundred times each at the same time,
// while a third reads the file. Every write succeeds, the reader only ever
// sees a whole file, and afterwards the file is the original with one of the
// two values: each write replaces the file at once (rename), and both writers
// copy every other line unchanged.
TEST_F(SettingsHostileTest, TwoProgramsWritingAtOnceLeaveAWholeFile) {
  auto file = [](const std::string& value) {
    return "; kcxhost\r\n[Window]\r\nLeft=10\r\nTop = 20\r\n\r\n[Plug-in]\r\nOther=abc\r\n"
           "HlsRange0to100=" +
           value + "\r\nLast=1\r\n\r\n[Recent]\r\nFile1=C:\\colours.txt\r\n";
  };
  Put(path_, file("0"));
  constexpr int kWrites = 300;

  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> writers;
  for (const char* value : {"1", "2"}) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      char go;
      ::close(start[1]);
      if (::read(start[0], &go, 1) != 0) _exit(3);  // all start when the pipe closes
      for (int i = 0; i < kWrites; ++i) {
        if (!WriteTextSetting(kSection, kKey, value, path_.c_str())) _exit(1);
      }
      _exit(0);
    }
    writers.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);

  // Reads while they write: every read sees the other keys and one of the values.
  int reads = 0;
  int torn = 0;
  for (bool running = true; running; ++reads) {
    const int32_t value = Read();
    if ((value != 0 && value != 1 && value != 2) || Read("Window", "Left") != 10 ||
        Read("Window", "Top") != 20 || Read(kSection, "Last") != 1) {
      ++torn;
    }
    running = false;
    for (const pid_t pid : writers) {
      siginfo_t info{};
      const bool ended =
          ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid;
      running = running || !ended;
    }
  }
  for (const pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed";
  }
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  const std::string after = Get();
  EXPECT_TRUE(after == file("1") || after == file("2")) << after;
  EXPECT_EQ(Names(), std::set<std::string>{"settings.ini"}) << "a temporary file was left";
}

// Two programs add 300 keys each, different ones, to a file that does not
// exist yet. Each write reads the file, changes it and renames the new file
// over it; without a lock held from the read to the rename, one program's
// rename throws away what the other wrote meanwhile.
TEST_F(SettingsHostileTest, TwoProgramsAddingDifferentKeysFromNoFileKeepEveryKey) {
  constexpr int kKeys = 300;
  const std::string path = path_;
  const bool written = AllAtOnce(2, [&path](int program) {
    const std::string section = program == 0 ? "First" : "Second";
    bool all = true;
    for (int i = 0; i < kKeys; ++i) {
      const std::string key = "Key" + std::to_string(i);
      const std::string value = std::to_string(i + 1000 * program);
      all = WriteTextSetting(section.c_str(), key.c_str(), value.c_str(), path.c_str()) && all;
    }
    return all;
  });
  EXPECT_TRUE(written) << "a write failed";
  int lost = 0;
  for (int program = 0; program < 2; ++program) {
    for (int i = 0; i < kKeys; ++i) {
      const std::string key = "Key" + std::to_string(i);
      if (Read(program == 0 ? "First" : "Second", key.c_str()) != i + 1000 * program) ++lost;
    }
  }
  EXPECT_EQ(lost, 0) << "of " << 2 * kKeys << " keys";
  EXPECT_EQ(Names(), std::set<std::string>{"settings.ini"}) << "a temporary file was left";
}

// A program that holds a lock on the file for ever (any user who can read the
// file can) makes a write fail after a bounded wait, not hang, and the file
// stays as it was.
TEST_F(SettingsHostileTest, AFileLockedForEverFailsTheWriteAndIsKept) {
  const std::string before = "[Plug-in]\nHlsRange0to100=0\n";
  Put(path_, before);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = ::open(path_.c_str(), O_RDONLY);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) _exit(1);
    if (::write(ready[1], "x", 1) != 1) _exit(1);
    ::pause();
    _exit(0);
  }
  ::close(ready[1]);
  char locked = 0;
  const bool holding = ::read(ready[0], &locked, 1) == 1;
  ::close(ready[0]);
  const std::string path = path_;
  // The write's own wait is a few seconds; the child's limit is far longer.
  const int code = kcx::test::RunWithoutTerminal(
      [&path] { return WriteTextSetting(kSection, kKey, "1", path.c_str()) ? 1 : 0; },
      std::chrono::seconds(60));
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ASSERT_TRUE(holding) << "the lock was never taken";
  EXPECT_EQ(code, 0) << "the write should have failed";
  EXPECT_EQ(Get(), before);
  EXPECT_EQ(Names(), std::set<std::string>{"settings.ini"});
}

// A writer killed half way through a large write leaves its temporary file;
// the next write, holding the lock, knows no other write can be running and
// removes it. Other files beside it are not ours and stay.
TEST_F(SettingsHostileTest, AKilledWritersTemporaryFileGoesWithTheNextWrite) {
  const std::string before = "[Plug-in]\nHlsRange0to100=0\n" + std::string(256 * 1024, ';') + "\n";
  Put(path_, before);
  Put((folder_ / "settings.ini.tmp1-1").string(), "another program's");
  Put((folder_ / ".settings.ini.tmpx").string(), "another program's");
  const std::string path = path_;
  const int code = kcx::test::RunWithoutTerminal([&path] {
    // The file-size limit kills the writer when the temporary file reaches it.
    signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{64 * 1024, 64 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    WriteTextSetting(kSection, kKey, "1", path.c_str());
    return 3;
  });
  EXPECT_NE(code, 3) << "the writer was not killed";
  ASSERT_EQ(Names().size(), 4u) << "the killed writer left nothing to remove";
  EXPECT_EQ(Get(), before);
  ASSERT_TRUE(WriteTextSetting(kSection, kKey, "1", path_.c_str()));
  EXPECT_EQ(Read(), 1);
  EXPECT_EQ(Names(),
            (std::set<std::string>{".settings.ini.tmpx", "settings.ini", "settings.ini.tmp1-1"}));
}

// A sparse file of gigabytes with the key at the top, read in a process whose
// address space is capped far below the file's size: the stored 1 is read,
// not lost to a failed allocation, and only the first bytes are looked at.
TEST_F(SettingsHostileTest, AGigabyteFileReadsWithLittleMemory) {
#ifdef KCX_SANITIZER_SHADOW
  GTEST_SKIP() << "a sanitizer's shadow memory has a size of its own";
#endif
  Put(path_, "[Plug-in]\nHlsRange0to100=1\n[Other]\n");
  ASSERT_EQ(::truncate(path_.c_str(), 3LL << 30), 0);
  const std::string path = path_;
  const int code = kcx::test::RunWithoutTerminal([&path] {
    const rlimit limit{64 << 20, 64 << 20};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
    return ReadIntSetting(kSection, kKey, kDefault, path.c_str()) == 1 ? 0 : 1;
  });
  EXPECT_EQ(code, 0) << "the stored 1 was not read";
}

// A settings file is a few kilobytes; one of more than 16 MiB is not one a
// program keeps, and copying it would take as much room again. The write is
// refused and the file is kept byte for byte, without using its size in
// memory.
TEST_F(SettingsHostileTest, AFileOverTheWriteLimitIsRefusedAndKept) {
#ifdef KCX_SANITIZER_SHADOW
  GTEST_SKIP() << "a sanitizer's shadow memory has a size of its own";
#endif
  const std::string top = "[Plug-in]\nHlsRange0to100=0\n";
  for (const off_t size : {off_t{16 << 20} + 1, off_t{256} << 20}) {
    SCOPED_TRACE(size);
    Put(path_, top);
    ASSERT_EQ(::truncate(path_.c_str(), size), 0);
    const std::string path = path_;
    const int code = kcx::test::RunWithoutTerminal([&path] {
      const rlimit limit{64 << 20, 64 << 20};
      if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
      return WriteTextSetting(kSection, kKey, "1", path.c_str()) ? 1 : 0;
    });
    EXPECT_EQ(code, 0) << "the write should have been refused";
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, size);
    std::ifstream in(path_, std::ios::binary);
    std::string head(top.size(), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head, top);
    // The rest is the hole: zeros all the way, checked a megabyte at a time.
    std::string block(1 << 20, '\0');
    bool zeros = true;
    while (zeros &&
           in.read(block.data(), static_cast<std::streamsize>(block.size())).gcount() > 0) {
      zeros =
          std::all_of(block.begin(), block.begin() + in.gcount(), [](char c) { return c == 0; });
    }
    EXPECT_TRUE(zeros);
    EXPECT_EQ(Names(), std::set<std::string>{"settings.ini"});
  }
}

}  // namespace
