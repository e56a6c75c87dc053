// HLS.KCX's settings command when writing the setting fails at each step:
// no room for the new file, a read-only or missing folder, a failed read of
// the old file, write, sync, close or rename. Each time the old file stays
// byte for byte as it was, no temporary file is left behind, and
// ColorSetting still does what it promises: it returns 1 and the new scale
// holds while the module stays loaded.
//
// The settings command runs in a process of its own (hls_setting_probe) on a
// pseudo-terminal that answers Yes. The faults come from a library that the
// probe is started with (LD_PRELOAD, fault_shim.c) or from the folder itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "pty_harness.h"
#include "settings_folder.h"
#include "unprivileged.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kcx::test::RunOnTerminal;

// The probe's exit code: the lightness of pure red after the settings
// command. The file starts on the 0..255 scale, so Yes makes it 50.
constexpr int kNowOnPercentScale = 50;
constexpr int kNowOnFullScale = 127;

const std::string kProbe = std::string(KCX_HELPERS_DIR) + "/hls_setting_probe";
const std::string kShim = std::string(KCX_HELPERS_DIR) + "/libkcx_fault_shim.so";
const std::string kHls = std::string(KCX_MODULE_DIR) + "/HLS.KCX";

// A settings file as a host keeps it, on the 0..255 scale.
constexpr char kSettings[] =
    "; kcxhost settings\r\n[Window]\r\nLeft=10\r\n\r\n[Plug-in]\r\nOther=abc\r\n"
    "HlsRange0to100=0\r\nLast=1\r\n\r\n[Recent]\r\nFile1=C:\\colours.txt\r\n";

struct Fault {
  const char* plan;  // KCX_FAULT: the step that fails and its error
  const char* what;  // what it stands for
};

// KCX_FAULT        what it stands for
const Fault kFaults[] = {
    {"create:ENOSPC", "no room for a new file in the folder"},
    {"create:EDQUOT", "the user's disk quota used up"},
    {"create:EROFS", "a file system mounted read-only"},
    {"read:EIO", "the old file cannot be read to its end"},
    {"chmod:EPERM", "the new file cannot take the old one's permissions"},
    {"write:ENOSPC", "the disk full at the first byte"},
    {"short-write:ENOSPC", "the disk filling up half way through the file"},
    {"write:EIO", "a failing disk"},
    {"fsync:EIO", "the data not reaching the disk"},
    {"close:EIO", "a write error reported late, by close"},
    {"rename:EIO", "the new file unable to take the old one's place"},
    {"rename:ENOSPC", "no room in the folder for the new name"},
};

class WriteFaultsTest : public kcx::test::SettingsFolderTest {
 protected:
  void SetUp() override {
    SettingsFolderTest::SetUp();
    ini_ = folder_ / "kcxhost.ini";
    ASSERT_TRUE(fs::exists(kProbe)) << kProbe;
    ASSERT_TRUE(fs::exists(kShim)) << kShim;
  }

  using SettingsFolderTest::Get;
  using SettingsFolderTest::Put;
  void Put(const std::string& bytes) const { Put(ini_, bytes); }
  std::string Get() const { return Get(ini_); }

  // Runs the settings command on `ini`, answering Yes, with `fault` (if any)
  // made by the preloaded library, as an ordinary user if `unprivileged`.
  kcx::test::PtyResult RunSettings(const fs::path& ini, const char* fault,
                                   bool unprivileged = false,
                                   const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    if (fault != nullptr) {
      environment.push_back("LD_PRELOAD=" + kShim);
      environment.push_back("KCX_FAULT=" + std::string(fault));
      environment.push_back("KCX_FAULT_DIR=" + folder_.string());
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    const std::string iniPath = ini.string();
    return RunOnTerminal(
        [&] {
          if (unprivileged && !kcx::test::BecomeUnprivileged()) return 92;
          std::vector<char*> envp;
          for (const std::string& entry : environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
          envp.push_back(nullptr);
          const char* argv[] = {probe_.c_str(), hls_.c_str(), iniPath.c_str(), nullptr};
          ::execve(probe_.c_str(), const_cast<char* const*>(argv), envp.data());
          return 93;  // not started
        },
        "y");
  }

  fs::path ini_;
  // The probe and the module it runs: copies in the test's folder for a test
  // that runs them as another user.
  std::string probe_ = kProbe;
  std::string hls_ = kHls;
};

// Without a fault the same run writes the new scale: the faults below are
// what keeps it from the file.
TEST_F(WriteFaultsTest, WithoutAFaultTheSettingIsWritten) {
  Put(kSettings);
  const kcx::test::PtyResult run = RunSettings(ini_, "none");
  EXPECT_EQ(run.exitCode, kNowOnPercentScale) << run.output;
  std::string expected = kSettings;
  expected.replace(expected.find("HlsRange0to100=0"), 16, "HlsRange0to100=1");
  EXPECT_EQ(Get(), expected);
  EXPECT_EQ(Names(), std::set<std::string>{"kcxhost.ini"});
}

TEST_F(WriteFaultsTest, AFailedStepLeavesTheFileAsItWas) {
  for (const Fault& fault : kFaults) {
    SCOPED_TRACE(std::string(fault.plan) + ": " + fault.what);
    Put(kSettings);
    const kcx::test::PtyResult run = RunSettings(ini_, fault.plan);
    const std::string step(fault.plan, std::strchr(fault.plan, ':'));
    EXPECT_NE(run.output.find("kcx-fault: " + step + " failed"), std::string::npos)
        << "the fault was never made:\n"
        << run.output;
    EXPECT_EQ(run.promptsSeen, 1) << run.output;
    EXPECT_EQ(run.exitCode, kNowOnPercentScale) << "ColorSetting returns 1 and the scale changes\n"
                                                << run.output;
    EXPECT_EQ(Get(), kSettings);
    EXPECT_EQ(Names(), std::set<std::string>{"kcxhost.ini"}) << "a temporary file was left";
  }
}

// Another program that takes no lock appends a section while the write is
// between reading the file and renaming the new one over it. The write sees
// that the file changed, reads it again and keeps the other program's lines.
TEST_F(WriteFaultsTest, AChangeMadeDuringTheWriteIsKept) {
  Put(kSettings);
  const std::string added = "[Other program]\r\nKey=2\r\n";
  const kcx::test::PtyResult run = RunSettings(
      ini_, "append", false, {"KCX_FAULT_FILE=" + ini_.string(), "KCX_FAULT_TEXT=" + added});
  EXPECT_NE(run.output.find("kcx-fault: append made"), std::string::npos) << run.output;
  EXPECT_EQ(run.exitCode, kNowOnPercentScale) << run.output;
  std::string expected = kSettings + added;
  expected.replace(expected.find("HlsRange0to100=0"), 16, "HlsRange0to100=1");
  EXPECT_EQ(Get(), expected);
  EXPECT_EQ(Names(), std::set<std::string>{"kcxhost.ini"});
}

// Reading the setting fails once, half way as it were (a disk that errs
// once): the read is tried again and the stored 0..100 scale is found, so
// Yes turns it back to 0..255. Taken as missing, the file's 1 would be lost
// and Yes would make it 1 again.
TEST_F(WriteFaultsTest, AReadThatFailsOnceIsTriedAgain) {
  std::string onPercentScale = kSettings;
  onPercentScale.replace(onPercentScale.find("HlsRange0to100=0"), 16, "HlsRange0to100=1");
  Put(onPercentScale);
  const kcx::test::PtyResult run = RunSettings(ini_, "read-once:EIO");
  EXPECT_NE(run.output.find("kcx-fault: read-once failed"), std::string::npos) << run.output;
  EXPECT_EQ(run.exitCode, kNowOnFullScale) << run.output;
  EXPECT_EQ(Get(), kSettings);
}

// A settings file not yet made, when making it fails: nothing is left.
TEST_F(WriteFaultsTest, AFailedFirstWriteLeavesNoFile) {
  for (const char* fault : {"create:ENOSPC", "short-write:ENOSPC", "fsync:EIO", "rename:EIO"}) {
    SCOPED_TRACE(fault);
    const kcx::test::PtyResult run = RunSettings(ini_, fault);
    EXPECT_EQ(run.exitCode, kNowOnPercentScale) << run.output;
    EXPECT_TRUE(Names().empty()) << "a file was left behind";
  }
}

TEST_F(WriteFaultsTest, MissingFolderIsNotMade) {
  const fs::path missing = folder_ / "missing";
  const kcx::test::PtyResult run = RunSettings(missing / "kcxhost.ini", nullptr);
  EXPECT_EQ(run.promptsSeen, 1) << run.output;
  EXPECT_EQ(run.exitCode, kNowOnPercentScale) << run.output;
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_TRUE(Names().empty());
}

// The file may be written, its folder not: the new file cannot be made
// beside it, and the old one is not rewritten in its place instead.
TEST_F(WriteFaultsTest, ReadOnlyFolderKeepsTheFile) {
  // As root, the run is an ordinary user's, who needs to reach the probe,
  // the module and the folder: the test's own copies, in a place in reach.
  const fs::path place = kcx::test::PlaceTheUnprivilegedUserCanReach();
  if (place.empty()) GTEST_SKIP() << "no temporary folder the unprivileged user can reach";
  ASSERT_TRUE(MakeFolderIn(place));
  const fs::path programs = folder_ / "programs";
  const fs::path settings = folder_ / "settings";
  ASSERT_TRUE(fs::create_directory(programs) && fs::create_directory(settings));
  probe_ = (programs / "hls_setting_probe").string();
  hls_ = (programs / "HLS.KCX").string();
  fs::copy_file(kProbe, probe_);
  fs::copy_file(kHls, hls_);
  ini_ = settings / "kcxhost.ini";
  Put(kSettings);
  ASSERT_EQ(::chmod(ini_.c_str(), 0644), 0);
  ASSERT_TRUE(kcx::test::GiveToUnprivilegedUser(folder_));
  ASSERT_EQ(::chmod(settings.c_str(), 0555), 0);
  const kcx::test::PtyResult run = RunSettings(ini_, nullptr, /*unprivileged=*/true);
  ASSERT_EQ(::chmod(settings.c_str(), 0755), 0);
  EXPECT_EQ(run.promptsSeen, 1) << run.output;
  EXPECT_EQ(run.exitCode, kNowOnPercentScale) << run.output;
  EXPECT_EQ(Get(), kSettings);
  EXPECT_EQ(Names(settings), std::set<std::string>{"kcxhost.ini"});
}

}  // namespace
