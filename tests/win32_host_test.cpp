// kcxhost.exe as a Windows user runs it: a file in the plug-in folder that is
// no 32-bit DLL is named for what it is, and a path written with a leading
// "/" is a path, never an option.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host_harness.h"

namespace {

using kcx::test::HostTest;
using kcx::test::Lines;
using kcx::test::RunResult;
using kcx::test::WriteFile;

// A 64-byte ELF header of the given class, for x86-64 or i386, with `type`
// (2 a program, 3 a shared object) and, for a shared object, one empty
// section header after it so that the file reads as complete.
std::string ElfFile(bool is64Bit, uint16_t type) {
  std::string bytes(is64Bit ? 64 : 52, '\0');
  bytes.replace(0, 7,
                std::string("\x7F"
                            "ELF",
                            4) +
                    (is64Bit ? '\x02' : '\x01') + "\x01\x01");
  auto put16 = [&](std::size_t at, uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
  };
  put16(16, type);
  put16(18, is64Bit ? 62 : 3);
  bytes[20] = 1;  // e_version
  const std::size_t sectionsAt = bytes.size();
  // e_shoff, then e_shentsize and e_shnum at the class's places.
  bytes[is64Bit ? 40 : 32] = static_cast<char>(sectionsAt);
  put16(is64Bit ? 58 : 46, is64Bit ? 64 : 40);
  put16(is64Bit ? 60 : 48, 1);
  bytes.append(is64Bit ? 64 : 40, '\0');
  return bytes;
}

struct WrongFileCase {
  const char* name;
  std::string bytes;
  const char* said;  // what the error line says of the file
};

const WrongFileCase kWrongFiles[] = {
    // name            bytes                 said
    {"Text", "not a module\n",
     "not a loadable module (not a 32-bit Windows DLL: neither an ELF shared object nor a "
     "Windows DLL)"},
    {"Elf64SharedObject", ElfFile(true, 3),
     "not a loadable module (not a 32-bit Windows DLL: an ELF 64-bit little-endian shared "
     "object)"},
    {"Elf32SharedObject", ElfFile(false, 3),
     "not a loadable module (not a 32-bit Windows DLL: an ELF 32-bit little-endian shared "
     "object)"},
    {"ElfProgram", ElfFile(true, 2),
     "not a loadable module (not a 32-bit Windows DLL: an ELF file, but not a shared object)"},
};

class WrongFileInThePluginFolder : public HostTest,
                                   public testing::WithParamInterface<WrongFileCase> {};

TEST_P(WrongFileInThePluginFolder, IsNamedForWhatItIs) {
  const WrongFileCase& c = GetParam();
  WriteFile(plugins_ / "WRONG.KCX", c.bytes);
  const RunResult run = Run({"10,20,30"});
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> errors = Lines(run.err);
  ASSERT_EQ(errors.size(), 1u) << run.err;
  EXPECT_NE(errors[0].find("WRONG.KCX: " + std::string(c.said)), std::string::npos)
      << "expected: " << c.said << "\nactual: " << errors[0];
}

INSTANTIATE_TEST_SUITE_P(Files, WrongFileInThePluginFolder, testing::ValuesIn(kWrongFiles),
                         [](const testing::TestParamInfo<WrongFileCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(HostTest, APathThatStartsWithASlashIsAPathNotAnOption) {
  // Under wine "/..." is a path on the drive of the current folder, Z:, the
  // whole Linux tree: the module as a Linux user would write its path.
  const std::string module = std::string(KCX_MODULE_DIR) + "/HLS.KCX";
  if (module.rfind("Z:", 0) != 0) GTEST_SKIP() << "not under wine: " << module;
  const std::string slashPath = module.substr(2);
  // (ColorSetting's check is a skip on Windows, which would make it status 3.)
  const RunResult run = RunBare({"check", "--skip", "color-setting", slashPath});
  EXPECT_EQ(run.status, 0) << "check " << slashPath << "\n" << run.err;
  EXPECT_EQ(run.err.find("unexpected argument"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("HLS.KCX conforms"), std::string::npos) << run.out;
}

}  // namespace
