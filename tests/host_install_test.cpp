// kcxhost as it is installed: the man page the build makes from --help, and
// what `cmake --install` puts where.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace kcx::test;

using InstallTest = HostTest;

#ifdef _WIN32

TEST_F(InstallTest, NativeOnly) {
  GTEST_SKIP() << "the man page is made by running the built program with help2man";
}

#else

// Every option --help lists is in the page, as roff writes it, and so are
// the sections help2man makes from the help's own headings.
TEST_F(InstallTest, ManPageIsMadeFromTheHelp) {
  const fs::path page = fs::path(KCX_MODULE_DIR) / "kcxhost.1";
  ASSERT_TRUE(fs::exists(page)) << page;
  const std::string roff = ReadFile(page);
  RunResult help = RunBare({"--help"});
  ASSERT_EQ(help.status, 0);
  for (const std::string& word : Words(help.out)) {
    if (word.rfind("--", 0) != 0 || word.size() < 3) continue;
    std::string option = word.substr(0, word.find_first_of(":,=", 2));
    std::string escaped;
    for (char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(roff.find(escaped), std::string::npos) << option << " is not in the man page";
  }
  for (const char* section :
       {".SH NAME", ".SH SYNOPSIS", ".SH OPTIONS", ".SH EXAMPLES", ".SH COMMANDS",
        ".SS \"kcxhost convert\"", ".SS \"kcxhost check\"", ".SS \"kcxhost plane\"",
        "Exit status:", ".SH ENVIRONMENT", ".SH FILES", "NO_COLOR", "COLORTERM", "XDG_CONFIG_HOME",
        "XDG_STATE_HOME", "APPDATA", "history"}) {
    EXPECT_NE(roff.find(section), std::string::npos) << section;
  }
  RunResult version = RunBare({"--version"});
  ASSERT_EQ(version.status, 0);
  EXPECT_NE(roff.find(Lines(version.out).at(0)), std::string::npos) << version.out;
}

TEST_F(InstallTest, InstallPutsTheProgramAndItsManPageInPlace) {
  const fs::path prefix = temp_ / "prefix";
  const std::string command = "cmake --install \"" + std::string(KCX_MODULE_DIR) +
                              "\" --prefix \"" + prefix.string() + "\" >\"" +
                              (temp_ / "install.log").string() + "\" 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(temp_ / "install.log");
  EXPECT_TRUE(fs::exists(prefix / "bin" / "kcxhost")) << ReadFile(temp_ / "install.log");
  EXPECT_TRUE(fs::exists(prefix / "share" / "man" / "man1" / "kcxhost.1"))
      << ReadFile(temp_ / "install.log");
  // The shell completions, where bash-completion, zsh and fish look.
  for (const fs::path& completion : {fs::path("share/bash-completion/completions/kcxhost"),
                                     fs::path("share/zsh/site-functions/_kcxhost"),
                                     fs::path("share/fish/vendor_completions.d/kcxhost.fish")}) {
    EXPECT_TRUE(fs::exists(prefix / completion)) << completion;
  }
  // The installed program runs, with the modules named.
  RunResult run = RunBare({"--plugins", KCX_MODULE_DIR, "--ini", ini_.string(), "--version"});
  EXPECT_EQ(run.status, 0);
  const std::string installed = (prefix / "bin" / "kcxhost").string();
  const std::string check =
      "\"" + installed + "\" --version >\"" + (temp_ / "version.txt").string() + "\"";
  EXPECT_EQ(std::system(check.c_str()), 0);
  EXPECT_EQ(ReadFile(temp_ / "version.txt"), run.out);
}

#endif

}  // namespace
