// kcxhost run as a user runs it, showing colours: arguments, errors and exit
// statuses, broken modules, settings, pipes and terminals (host_harness.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/sanitizers.h"
#include "host_harness.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "pty_harness.h"
#endif

namespace {

namespace fs = std::filesystem;
using namespace kcx::test;

// The longest line the host reads.
constexpr std::size_t kLineLimit = 65535;

struct CliCase {
  std::vector<std::string> args;
  int status;
  std::string rgbLine;  // the first line of standard output; "" for none at all
  std::string error;    // what the one line on standard error starts with; "" for none
};

// args, status, first output line, error line
const CliCase kCliCases[] = {
    // The host's own notation, in its spellings.
    {{"10,20,30"}, 0, "RGB    10, 20, 30     #0A141E", ""},
    {{"10", "20", "30"}, 0, "RGB    10, 20, 30     #0A141E", ""},
    {{"10, 20, 30"}, 0, "RGB    10, 20, 30     #0A141E", ""},
    {{"#0A141E"}, 0, "RGB    10, 20, 30     #0A141E", ""},
    {{"0a141e"}, 0, "RGB    10, 20, 30     #0A141E", ""},
    {{"RGB=10,20,30"}, 0, "RGB    10, 20, 30     #0A141E", ""},
    {{"255,255,255"}, 0, "RGB    255, 255, 255  #FFFFFF", ""},
    {{"rgb(10, 20, 30)"}, 0, "RGB    10, 20, 30     #0A141E", ""},
    {{"RGB(10", "20", "30)"}, 0, "RGB    10, 20, 30     #0A141E", ""},
    {{"#abc"}, 0, "RGB    170, 187, 204  #AABBCC", ""},
    {{"tomato"}, 0, "RGB    255, 99, 71    #FF6347", ""},
    {{"RebeccaPurple"}, 0, "RGB    102, 51, 153   #663399", ""},
    // A value in a model's notation, turned back by that model's XtoRGB.
    {{"HLS=211,20,128"}, 0, "RGB    10, 20, 30     #0A141E", ""},
    {{"hls=211,20,128"}, 0, "RGB    10, 20, 30     #0A141E", ""},
    {{"Hls", "211", "20", "128"}, 0, "RGB    10, 20, 30     #0A141E", ""},
    {{"CMYK=20,10,0,200"}, 0, "RGB    35, 45, 55     #232D37", ""},
    {{"cmyk", "20,10,0,200"}, 0, "RGB    35, 45, 55     #232D37", ""},
    {{"YUV=76,-43,127"}, 0, "RGB    254, 0, 0      #FE0000", ""},
    {{"YUV", "76", "-43", "127"}, 0, "RGB    254, 0, 0      #FE0000", ""},
    {{"DWORD=5649426"}, 0, "RGB    18, 52, 86     #123456", ""},
    {{"DWORD=0x563412"}, 0, "RGB    18, 52, 86     #123456", ""},
    {{"CMY=237,203,169"}, 0, "RGB    18, 52, 86     #123456", ""},
    // Values that do not parse: nothing on standard output, status 1.
    {{"HLS=211,20"}, 1, "", "kcxhost: HLS \"211,20\": expected 3 numbers, found 2"},
    {{"HLS=211,20,128,5"}, 1, "", "kcxhost: HLS \"211,20,128,5\": expected 3 numbers, found 4"},
    {{"YUV=0,0,2147483648"},
     1,
     "",
     "kcxhost: YUV \"0,0,2147483648\": \"2147483648\" is out of range"},
    {{"DWORD=1,2"}, 1, "", "kcxhost: DWORD \"1,2\": expected 1 number, found 2"},
    {{"CMY=1,2,x"}, 1, "", "kcxhost: CMY \"1,2,x\": \"x\" is not a whole number"},
    {{"256,0,0"}, 1, "", "kcxhost: RGB \"256,0,0\": 256 is not a channel value (0..255)"},
    {{"#0A141"}, 1, "", "kcxhost: RGB \"#0A141\": expected \"#\" and 3 or 6 hex digits"},
    {{"rgb(1,2,3"}, 1, "", "kcxhost: RGB \"rgb(1,2,3\": expected \")\" at the end"},
    {{"10,20"}, 1, "", "kcxhost: RGB \"10,20\": expected 3 numbers, found 2"},
    // Values the model refuses, named as the module names itself.
    {{"HLS=360,128,255"}, 1, "", "kcxhost: HLS \"360,128,255\": not a valid HLS value"},
    {{"hls=0,256,0"}, 1, "", "kcxhost: HLS \"0,256,0\": not a valid HLS value"},
    {{"CMYK=20,10,0"}, 1, "", "kcxhost: CMYK \"20,10,0\": expected 4 numbers, found 3"},
    {{"CMYK=256,0,0,0"}, 1, "", "kcxhost: CMYK \"256,0,0,0\": not a valid CMYK value"},
    {{"YUV=256,0,0"}, 1, "", "kcxhost: YUV \"256,0,0\": not a valid YUV value"},
    {{"DWORD=16777216"}, 1, "", "kcxhost: DWORD \"16777216\": not a valid DWORD value"},
    {{"DWORD=-1"}, 1, "", "kcxhost: DWORD \"-1\": not a valid DWORD value"},
    {{"CMY=256,0,0"}, 1, "", "kcxhost: CMY \"256,0,0\": not a valid CMY value"},
    {{"XYZ=1,2,3"}, 1, "", "kcxhost: no model named \"XYZ\" (loaded: HLS, CMYK, YUV, DWORD, CMY)"},
    // Names that name nothing suggest the nearest known one.
    {{"HSL=211,20,128"}, 1, "", "kcxhost: no model named \"HSL\" (did you mean HLS?)"},
    {{"tomatoe"}, 1, "", "kcxhost: unknown colour name \"tomatoe\" (did you mean \"tomato\"?)"},
    {{"LightGoldenrod"},
     1,
     "",
     "kcxhost: unknown colour name \"LightGoldenrod\" (did you mean \"lightgoldenrodyellow\"?)"},
    {{"DWORD"}, 1, "", "kcxhost: DWORD \"\": expected 1 number, found 0"},
    // A model named in an option that has nothing to offer is bad usage.
    {{"--settings", "CMYK"}, 2, "", "kcxhost: CMYK has no settings"},
    {{"--settings", "XYZ"}, 2, "", "kcxhost: no model named \"XYZ\""},
    // A bad colour after --settings (on a terminal it stops the question too).
    {{"--settings", "HLS", "300,0,0"},
     1,
     "",
     "kcxhost: RGB \"300,0,0\": 300 is not a channel value (0..255)"},
    // Bad usage.
    {{"--bogus"}, 2, "", "kcxhost: "},
    {{"--list", "10,20,30"}, 2, "", "kcxhost: "},
    {{"--settings"}, 2, "", "kcxhost: "},
    {{"--color", "sometimes", "10,20,30"}, 2, "", "kcxhost: "},
    {{"convert", "10,20,30", "--to", "HLS"}, 2, "", "kcxhost: "},
    {{"--list", "check", "HLS.KCX"}, 2, "", "kcxhost: "},
};

TEST_F(HostTest, ArgumentsGiveTheColourOrOneErrorLine) {
  for (const CliCase& c : kCliCases) {
    const std::string what = "kcxhost " + Joined(c.args);
    RunResult run = Run(c.args);
    EXPECT_EQ(run.status, c.status) << what << "\nstderr: " << run.err;
    if (c.rgbLine.empty()) {
      EXPECT_EQ(run.out, "") << what;
    } else {
      std::vector<std::string> lines = Lines(run.out);
      ASSERT_FALSE(lines.empty()) << what;
      EXPECT_EQ(lines[0], c.rgbLine) << what;
      EXPECT_EQ(lines.size(), 6u) << what << "\n" << run.out;
    }
    if (c.error.empty()) {
      EXPECT_EQ(run.err, "") << what;
    } else {
      ExpectOneErrorLine(run, c.error, what);
    }
  }
}

TEST_F(HostTest, FarFetchedNamesGetNoSuggestion) {
  for (const std::string typed : {"xyzzy", "qq", "nosuchcolourname"}) {
    RunResult run = Run({typed});
    EXPECT_EQ(run.status, 1) << typed;
    EXPECT_EQ(run.err, "kcxhost: unknown colour name \"" + typed + "\"\n") << typed;
  }
  RunResult run = Run({"QQQ=1,2,3"});
  EXPECT_EQ(run.err, "kcxhost: no model named \"QQQ\" (loaded: HLS, CMYK, YUV, DWORD, CMY)\n");
}

// --color always shows the swatch wherever the output goes, NO_COLOR or not;
// auto (the default) only on a terminal, and never not at all.
TEST_F(HostTest, ColorAlwaysShowsTheSwatchEvenInAPipe) {
  // The nearest of 256 colours unless COLORTERM announces 24-bit colour.
  const std::string swatch = "#0A141E       \x1b[48;5;233m            \x1b[0m\n";
  RunResult run = Run({"--color", "always", "10,20,30"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(swatch), std::string::npos) << run.out;
  EXPECT_EQ(Lines(run.out).size(), 6u);
  for (const std::string& line : Lines(run.out)) {
    EXPECT_NE(line.find("\x1b[48;5;233m            \x1b[0m"), std::string::npos) << line;
  }
  for (const char* announced : {"truecolor", "24bit"}) {
    environment_["COLORTERM"] = announced;
    run = Run({"--color", "always", "10,20,30"});
    EXPECT_NE(run.out.find("#0A141E       \x1b[48;2;10;20;30m            \x1b[0m\n"),
              std::string::npos)
        << announced << ": " << run.out;
  }
  environment_.erase("NO_COLOR");
  for (const char* when : {"auto", "never"}) {
    run = Run({"--color", when, "10,20,30"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << when << ": " << run.out;
  }
}

TEST_F(HostTest, ShowsEveryNotationOnOneAlignedLineEach) {
  RunResult run = Run({"10,20,30"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "RGB    10, 20, 30     #0A141E\n"
            "HLS    211, 20, 128   (L, S 0\u2013255)\n"
            "CMYK   20,10,0,225\n"
            "YUV    18, 7, -6\n"
            "DWORD  1971210        0x1E140A\n"
            "CMY    245, 235, 225\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(HostTest, JsonIsOneObjectWithEveryModelInDisplayOrder) {
  RunResult run = Run({"--json", "10,20,30"});
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(Lines(run.out).size(), 1u) << run.out;
  const std::string parts[] = {
      "{\"rgb\":[10,20,30],\"hex\":\"#0A141E\",\"models\":[",
      "{\"name\":\"HLS\",\"kind\":\"ThreeNumbers\",\"value\":[211,20,128],"
      "\"setting\":{\"value\":0,\"words\":\"L, S 0\u2013255\"}}",
      "{\"name\":\"CMYK\",\"kind\":\"Text\",\"value\":\"20,10,0,225\"}",
      "{\"name\":\"YUV\",\"kind\":\"ThreeNumbers\",\"value\":[18,7,-6]}",
      "{\"name\":\"DWORD\",\"kind\":\"SingleNumber\",\"value\":1971210}",
      "{\"name\":\"CMY\",\"kind\":\"ThreeNumbers\",\"value\":[245,235,225]}",
      "]}"};
  std::size_t from = 0;
  for (const std::string& part : parts) {
    std::size_t found = run.out.find(part, from);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << part << "\n" << run.out;
    from = found + part.size();
  }

  // A typed value's result, the same way.
  run = Run({"--json", "CMYK=20,10,0,200"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("{\"rgb\":[35,45,55],\"hex\":\"#232D37\",", 0), 0u) << run.out;
}

TEST_F(HostTest, ListShowsEachModulesIdentityAndExports) {
  RunResult run = Run({"--list"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines = ListTable(run.out);
  // file, name, author, low half, high half, exports found: what each module
  // itself says, in display order.
  std::vector<std::vector<std::string>> expected = {
      {"FILE", "MODEL", "AUTHOR", "LOW", "HIGH", "EXPORTS"}};
  for (const char* model : kModels) {
    const std::unique_ptr<kcx::host::PluginModule> module = LoadModule(model);
    ASSERT_NE(module, nullptr);
    PluginInfoRecord info{};
    module->pluginInfo(&info);
    std::vector<std::string> row = {std::string(model) + ".KCX", info.name, info.author,
                                    std::to_string(info.versions & 0xFFFFu),
                                    std::to_string(info.versions >> 16)};
    for (const std::string& name : module->FoundExports()) row.push_back(name);
    expected.push_back(row);
  }
  ASSERT_EQ(lines.size(), expected.size()) << run.out;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(Words(lines[i]), expected[i]) << "line: " << lines[i];
  }

  run = Run({"--list", "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("{\"file\":\"CMYK.KCX\",\"name\":\"CMYK\",\"author\":\"Talvek\","
                         "\"versionLow\":101,\"versionHigh\":100,"
                         "\"exports\":[\"PluginInfo\",\"RGBtoX\",\"XtoRGB\"]}"),
            std::string::npos)
      << run.out;
}

// A model the build makes that the host has no description of (the
// test-only ones) is shown, listed and converted like the others, after them.
TEST_F(HostTest, AModelAddedToTheBuildIsShownListedAndConverted) {
  std::vector<const char*> extra;
  for (const kcx::built::BuiltModel& model : kBuiltModels) {
    if (model.testOnly) extra.push_back(model.name);
  }
  ASSERT_FALSE(extra.empty()) << "the build makes no test-only model";
  AddModules(plugins_, extra);
  const std::size_t all = kModels.size() + extra.size();

  RunResult run = Run({"10,20,30"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 1 + all) << run.out;  // RGB, then one line a model
  for (std::size_t i = 0; i < extra.size(); ++i) {
    EXPECT_EQ(Words(lines[1 + kModels.size() + i]).at(0), extra[i]) << run.out;
  }

  run = Run({"--list"});
  EXPECT_EQ(run.status, 0) << run.err;
  lines = ListTable(run.out);
  ASSERT_EQ(lines.size(), 1 + all) << run.out;  // a header, then one line a model
  EXPECT_EQ(Words(lines.back()).at(0), std::string(extra.back()) + ".KCX") << run.out;

  run = Run({"convert", "--to", "all"}, "10,20,30\n");
  EXPECT_EQ(run.status, 0) << run.err;
  lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 1u) << run.out;
  std::size_t columns = 1;
  for (char c : lines[0]) columns += c == '\t' ? 1 : 0;
  EXPECT_EQ(columns, all) << run.out;
}

TEST_F(HostTest, DefaultPluginFolderIsTheProgramsOwn) {
  RunResult run = RunBare({"--ini", ini_.string(), "--json", "10,20,30"});
  EXPECT_EQ(run.status, 0) << run.err;
  for (const char* model : kProductModels) {
    EXPECT_NE(run.out.find("{\"name\":\"" + std::string(model) + "\""), std::string::npos)
        << model << " missing from\n"
        << run.out;
  }
}

TEST_F(HostTest, FilesThatAreNotModulesAreReportedAndTheOthersShown) {
  WriteFile(plugins_ / "JUNK.KCX", "not a module\n");
  std::vector<std::string> broken = {"JUNK.KCX"};
#ifndef _WIN32
  const std::string cLibrary = CLibraryPath();
  ASSERT_FALSE(cLibrary.empty());
  fs::create_symlink(cLibrary, plugins_ / "NOEXPORT.KCX");
  broken.push_back("NOEXPORT.KCX");
#endif

  RunResult run = Run({"10,20,30"});
  EXPECT_EQ(run.status, 1) << "a module that did not load";
  std::vector<std::string> out = Lines(run.out);
  ASSERT_EQ(out.size(), 6u) << run.out;
  EXPECT_EQ(out[0], "RGB    10, 20, 30     #0A141E");
  EXPECT_EQ(out[1], "HLS    211, 20, 128   (L, S 0\u2013255)");
  std::vector<std::string> errors = Lines(run.err);
  ASSERT_EQ(errors.size(), broken.size()) << run.err;
  for (std::size_t i = 0; i < broken.size(); ++i) {
    EXPECT_EQ(errors[i].rfind("kcxhost: ", 0), 0u) << errors[i];
    EXPECT_NE(errors[i].find(broken[i]), std::string::npos) << errors[i];
  }
  EXPECT_NE(errors[0].find("not a loadable module"), std::string::npos) << errors[0];
#ifndef _WIN32
  EXPECT_NE(errors[1].find("no PluginInfo export"), std::string::npos) << errors[1];
#endif

  // What was asked for failing wins over the broken file.
  run = Run({"HLS=400,0,0"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("kcxhost: HLS \"400,0,0\": not a valid HLS value"), std::string::npos)
      << run.err;

  run = Run({"--list"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ListTable(run.out).size(), 6u) << run.out;
}

TEST_F(HostTest, MissingOrEmptyPluginFolderIsOneErrorLine) {
  const fs::path missing = temp_ / "no-such-folder";
  RunResult run = RunBare({"--plugins", missing.string(), "--ini", ini_.string(), "10,20,30"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  ExpectOneErrorLine(run, "kcxhost: " + missing.string() + ": ", "missing folder");

  const fs::path empty = temp_ / "empty";
  fs::create_directory(empty);
  run = RunBare({"--plugins", empty.string(), "--ini", ini_.string(), "10,20,30"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "kcxhost: no .KCX module in " + empty.string() +
                         " (name the modules' folder with --plugins DIR)\n");

  // Files that all fail to load leave nothing to work with either.
  WriteFile(empty / "JUNK.KCX", "not a module\n");
  run = RunBare({"--plugins", empty.string(), "--ini", ini_.string(), "10,20,30"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  std::vector<std::string> errors = Lines(run.err);
  ASSERT_EQ(errors.size(), 2u) << run.err;
  EXPECT_NE(errors[0].find("JUNK.KCX: not a loadable module"), std::string::npos) << errors[0];
  EXPECT_EQ(errors[1], "kcxhost: " + empty.string() + ": no .KCX module that loads");
}

// A plain display writes nothing, so a settings file in a missing folder is
// read as missing; a settings command, which may write it, fails first.
TEST_F(HostTest, SettingsFileInAMissingFolderFailsOnlyASettingsCommand) {
  const fs::path ini = temp_ / "no-such-folder" / "kcxhost.ini";
  RunResult run = RunBare({"--plugins", plugins_.string(), "--ini", ini.string(), "10,20,30"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(run.out).at(0), "RGB    10, 20, 30     #0A141E");
  EXPECT_EQ(run.err, "");

  run = RunBare({"--plugins", plugins_.string(), "--ini", ini.string(), "--settings", "HLS"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "kcxhost: --ini: folder " + ini.parent_path().string() + " does not exist\n");
  run = RunBare({"--plugins", plugins_.string(), "--ini", ini.string()}, "settings hls\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "kcxhost: line 1: --ini: folder " + ini.parent_path().string() + " does not exist\n");
  EXPECT_FALSE(fs::exists(ini.parent_path())) << "--ini never makes folders";
}

// A settings file that is a folder is refused before anything is read or
// written, and the folder is left as it was.
TEST_F(HostTest, SettingsFileThatIsAFolderIsBadUsage) {
  const fs::path folder = temp_ / "a-folder";
  fs::create_directory(folder);
  for (const std::vector<std::string>& rest :
       {std::vector<std::string>{"10,20,30"}, std::vector<std::string>{"--settings", "HLS"}}) {
    std::vector<std::string> args = {"--plugins", plugins_.string(), "--ini", folder.string()};
    args.insert(args.end(), rest.begin(), rest.end());
    const RunResult run = RunBare(args);
    EXPECT_EQ(run.status, 2) << Joined(rest);
    EXPECT_EQ(run.out, "") << Joined(rest);
    EXPECT_EQ(run.err, "kcxhost: --ini: " + fs::absolute(folder).string() +
                           " is a folder (see kcxhost --help)\n");
    EXPECT_TRUE(fs::is_empty(folder)) << Joined(rest);
  }
}

#ifndef _WIN32
// A settings path the system cannot take, in a folder that exists: a file
// name of more than 255 bytes, or a path longer than PATH_MAX (4096 bytes)
// through folders made one at a time. Said as what it is, not as a missing
// folder.
TEST_F(HostTest, SettingsPathTooLongForTheSystemIsSaidSo) {
  const std::string name(250, 'd');
  int folder = ::open(temp_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  fs::path deep = temp_;
  for (int level = 0; level < 20; ++level) {
    ASSERT_EQ(::mkdirat(folder, name.c_str(), 0700), 0);
    const int inner = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(folder);
    ASSERT_GE(inner, 0);
    folder = inner;
    deep /= name;
  }
  ::close(folder);
  for (const fs::path& ini : {temp_ / std::string(300, 'n'), deep / "kcxhost.ini"}) {
    SCOPED_TRACE(ini.string().size());
    RunResult run = RunBare({"--plugins", plugins_.string(), "--ini", ini.string(), "10,20,30"});
    EXPECT_EQ(run.status, 2);
    ExpectOneErrorLine(run, "kcxhost: --ini: the path or a name in it is too long", "a long path");
  }
  // Removed from the bottom up, a folder at a time: the whole path is too
  // long for a removal by name.
  for (int level = 20; level > 0; --level) {
    int parent = ::open(temp_.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i + 1 < level && parent >= 0; ++i) {
      const int inner = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY);
      ::close(parent);
      parent = inner;
    }
    ASSERT_GE(parent, 0);
    EXPECT_EQ(::unlinkat(parent, name.c_str(), AT_REMOVEDIR), 0);
    ::close(parent);
  }
}
#endif  // !_WIN32

// The HLS module reads its scale from the file the host names, so a stored
// 0-100 scale shows whether PluginInitialize got the right path.
TEST_F(HostTest, HlsReadsItsScaleFromTheHostsSettingsFile) {
  const std::string stored = "[Plug-in]\nHlsRange0to100=1\n";
  WriteFile(ini_, stored);
  RunResult run = Run({"10,20,30"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\nHLS    211, 8, 50     (L, S 0\u2013100)\n"), std::string::npos)
      << run.out;
  run = Run({"HLS=211,8,50"});
  EXPECT_EQ(Lines(run.out).at(0), "RGB    10, 20, 30     #0A141E") << run.out;
  // A value of the other scale is refused, saying which scale holds; JSON
  // tells the setting too.
  run = Run({"HLS=211,20,128"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "kcxhost: HLS \"211,20,128\": not a valid HLS value (H 0\u2013359, L, S 0\u2013100)\n");
  run = Run({"--json", "10,20,30"});
  EXPECT_NE(run.out.find("\"value\":[211,8,50],\"setting\":{\"value\":1,\"words\":\"L, S "
                         "0\u2013100\"}}"),
            std::string::npos)
      << run.out;

  // The default file, in the user's settings folder.
  fs::create_directories(config_ / "kcxhost");
  WriteFile(config_ / "kcxhost" / "kcxhost.ini", stored);
  run = RunBare({"--plugins", plugins_.string(), "10,20,30"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\nHLS    211, 8, 50     (L, S 0\u2013100)\n"), std::string::npos)
      << run.out;
}

#ifndef _WIN32

struct DefaultIniCase {
  const char* xdgConfigHome;  // nullptr: unset; "@" stands for the test's folder
  const char* file;           // where the host looks, below the test's folder
};

// XDG_CONFIG_HOME, the settings file used
const DefaultIniCase kDefaultIniCases[] = {
    {"@/xdg", "xdg/kcxhost/kcxhost.ini"},
    {nullptr, "home/.config/kcxhost/kcxhost.ini"},
    {"", "home/.config/kcxhost/kcxhost.ini"},
    // A relative path is not a valid XDG_CONFIG_HOME.
    {"relative/xdg", "home/.config/kcxhost/kcxhost.ini"},
};

TEST_F(HostTest, DefaultSettingsFileFollowsXdgConfigHomeThenHome) {
  for (const DefaultIniCase& c : kDefaultIniCases) {
    const std::string label = c.xdgConfigHome == nullptr ? "unset" : c.xdgConfigHome;
    environment_.erase("XDG_CONFIG_HOME");
    if (c.xdgConfigHome != nullptr) {
      std::string value = c.xdgConfigHome;
      if (value.rfind("@", 0) == 0) value = temp_.string() + value.substr(1);
      environment_["XDG_CONFIG_HOME"] = value;
    }
    const fs::path file = temp_ / c.file;
    fs::create_directories(file.parent_path());
    WriteFile(file, "[Plug-in]\nHlsRange0to100=1\n");
    RunResult run = RunBare({"--plugins", plugins_.string(), "10,20,30"});
    EXPECT_EQ(run.status, 0) << "XDG_CONFIG_HOME " << label << ": " << run.err;
    EXPECT_NE(run.out.find("\nHLS    211, 8, 50     (L, S 0\u2013100)\n"), std::string::npos)
        << "XDG_CONFIG_HOME " << label << " should read " << c.file << "\n"
        << run.out;
    fs::remove(file);
  }
}

// With no terminal to ask on, the HLS question is answered No.
TEST_F(HostTest, SettingsWithoutATerminalChangeNothing) {
  const std::string stored = "; kept as it is\n[Plug-in]\nHlsRange0to100=0\n";
  WriteFile(ini_, stored);
  RunResult run = Run({"--settings", "HLS"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "kcxhost: no terminal to ask on: the module's question gets No\n"
            "kcxhost: HLS: unchanged\n");
  EXPECT_EQ(ReadFile(ini_), stored);

  run = Run({"--settings", "hls", "10,20,30"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\nHLS    211, 20, 128   (L, S 0\u2013255)\n"), std::string::npos)
      << run.out;
  EXPECT_EQ(ReadFile(ini_), stored);

  // The default file's folder is made before the module may write there.
  fs::remove_all(config_);
  run = RunBare({"--plugins", plugins_.string(), "--settings", "HLS"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_directory(config_ / "kcxhost"));
  EXPECT_FALSE(fs::exists(config_ / "kcxhost" / "kcxhost.ini")) << "No writes nothing";
}

#endif  // !_WIN32

TEST_F(HostTest, LinesFromAPipeAreReadWithoutPrompts) {
  RunResult run = Run({}, "hls 211 20 128\nHLS 400 0 0\n\nsettings\n#FFFFFF\nquit\n10,20,30\n");
  EXPECT_EQ(run.status, 1) << "two lines failed";
  std::vector<std::string> out = Lines(run.out);
  ASSERT_EQ(out.size(), 12u) << run.out;
  EXPECT_EQ(out[0], "RGB    10, 20, 30     #0A141E");
  EXPECT_EQ(out[6], "RGB    255, 255, 255  #FFFFFF");
  EXPECT_EQ(run.out.find("kcxhost>"), std::string::npos) << "no prompt";
  std::vector<std::string> errors = Lines(run.err);
  ASSERT_EQ(errors.size(), 2u) << run.err;
  // Each error names its line, as convert's do.
  EXPECT_EQ(
      errors[0],
      "kcxhost: line 2: HLS \"400 0 0\": not a valid HLS value (H 0\u2013359, L, S 0\u2013255)");
  EXPECT_EQ(errors[1], "kcxhost: line 4: settings takes one model name, as in \"settings HLS\"");

  run = Run({}, "CMYK 20,10,0,200\nlist\nhelp\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(run.out).at(0), "RGB    35, 45, 55     #232D37");
  EXPECT_NE(run.out.find("\nHLS.KCX "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("settings HLS"), std::string::npos) << run.out;
}

#ifndef _WIN32

// The host on a terminal (HostTest::OnTerminal).
using HostOnTerminalTest = HostTest;

// A picture is never written onto a terminal: --out - there is refused.
TEST_F(HostOnTerminalTest, PictureOntoTheTerminalIsRefused) {
  const kcx::test::PtyResult run = OnTerminal({"plane", "HLS", "--out", "-"}, {}, "none");
  if (run.output.find("built without libpng") != std::string::npos) {
    GTEST_SKIP() << "this kcxhost draws no pictures";
  }
  EXPECT_EQ(run.exitCode, 2) << run.output;
  EXPECT_NE(run.output.find("kcxhost: plane: --out -: standard output is a terminal, not a file"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("PNG"), std::string::npos) << "no picture bytes: " << run.output;
}

TEST_F(HostOnTerminalTest, InteractiveModeShowsEachNewColour) {
  kcx::test::PtyResult run =
      OnTerminal({}, {"HLS 211 20 128", "cmyk 20,10,0,200", "HLS 400 0 0", "quit"}, "kcxhost> ");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.promptsSeen, 4) << run.output;
  // Nothing before the first colour typed: not the black a session starts with.
  EXPECT_EQ(run.output.find("RGB    0, 0, 0"), std::string::npos) << run.output;
  const std::string expected[] = {"HLS 211 20 128", "RGB    10, 20, 30     #0A141E",
                                  "cmyk 20,10,0,200", "RGB    35, 45, 55     #232D37",
                                  "kcxhost: HLS \"400 0 0\": not a valid HLS value"};
  std::size_t from = 0;
  for (const std::string& part : expected) {
    std::size_t found = run.output.find(part, from);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << part << "\n"
                                        << run.output;
    from = found + part.size();
  }
  // Line editing may move the cursor; no colour is shown.
  EXPECT_EQ(run.output.find("\x1b[48;2;"), std::string::npos) << "NO_COLOR is set";
}

// With libedit, the up arrow brings back the line before, in this run and,
// from the history file, in the next.
TEST_F(HostOnTerminalTest, LinesCanBeEditedAndComeBackFromTheHistory) {
  RunResult version = Run({"--version"});
  if (version.out.find("line editing: libedit") == std::string::npos) {
    GTEST_SKIP() << "built without line editing: " << version.out;
  }
  const std::string up = "\x1b[A";
  kcx::test::PtyResult run =
      OnTerminal({}, {"HLS 211 20 128", "#FFFFFF", up + up, "quit"}, "kcxhost> ");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.promptsSeen, 4) << run.output;
  const std::string colour = "RGB    10, 20, 30     #0A141E";
  const std::size_t first = run.output.find(colour);
  ASSERT_NE(first, std::string::npos) << run.output;
  const std::size_t white = run.output.find("RGB    255, 255, 255  #FFFFFF", first);
  ASSERT_NE(white, std::string::npos) << run.output;
  EXPECT_NE(run.output.find(colour, white), std::string::npos)
      << "two lines up is the HLS value again\n"
      << run.output;
  EXPECT_EQ(run.output.find("kcxhost: "), std::string::npos) << run.output;

  const fs::path history = temp_ / "home" / ".local" / "state" / "kcxhost" / "history";
  EXPECT_TRUE(fs::exists(history));
  // The last run's lines, newest first: quit, the HLS value brought back.
  run = OnTerminal({}, {up + up, "quit"}, "kcxhost> ");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find(colour), std::string::npos) << "from the last run\n" << run.output;
}

// Ctrl-C drops the line being typed and gives a new prompt, as python and
// sqlite3 do; each line is in the history file as soon as it is typed, so a
// session that ends by a signal keeps it; Tab completes names and commands.
TEST_F(HostOnTerminalTest, InterruptHistoryAndCompletion) {
  RunResult version = Run({"--version"});
  if (version.out.find("line editing: libedit") == std::string::npos) {
    GTEST_SKIP() << "built without line editing: " << version.out;
  }
  kcx::test::PtyResult run =
      OnTerminal({}, {"HLS 211 20 128", "#FFFFFF\x03", "rebeccapur\t", "quit"}, "kcxhost> ");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.promptsSeen, 4) << run.output;
  EXPECT_NE(run.output.find("RGB    10, 20, 30     #0A141E"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("#FFFFFF  "), std::string::npos) << "the interrupted line is dropped\n"
                                                             << run.output;
  EXPECT_NE(run.output.find("RGB    102, 51, 153   #663399"), std::string::npos)
      << "Tab completes the colour name\n"
      << run.output;

  // Ended by a signal (Ctrl-\\), the session's line is in the history.
  const fs::path history = temp_ / "home" / ".local" / "state" / "kcxhost" / "history";
  fs::remove(history);
  run = OnTerminal({}, {"CMY=1,2,3", "\x1c\x03"}, "kcxhost> ");
  EXPECT_NE(run.exitCode, 0) << run.output;
  EXPECT_NE(ReadFile(history).find("CMY=1,2,3"), std::string::npos) << ReadFile(history);
}

// A Ctrl-C typed while the host is between its prompt and its wait for a key
// (as when a busy machine stops it right there) drops the line all the same,
// instead of leaving the wait to block with the interrupt already taken.
TEST_F(HostOnTerminalTest, InterruptBeforeTheWaitForAKeyIsNotLost) {
  RunResult version = Run({"--version"});
  if (version.out.find("line editing: libedit") == std::string::npos) {
    GTEST_SKIP() << "built without line editing: " << version.out;
  }
  environment_["LD_PRELOAD"] = std::string(KCX_HELPERS_DIR) + "/libkcx_fault_shim.so";
  environment_["KCX_FAULT"] = "slow-stdin";
  // The fault holds back a wait that finds nothing typed yet. On a busy
  // machine the keys can beat the host to its first wait, and then there is
  // nothing to hold back: the run is made again, a few times at most.
  kcx::test::PtyResult run;
  for (int attempt = 0; attempt < 5; ++attempt) {
    run = OnTerminal({}, {"#FFFFFF\x03", "quit"}, "kcxhost> ");
    if (run.output.find("kcx-fault: slow-stdin made") != std::string::npos) break;
  }
  EXPECT_NE(run.output.find("kcx-fault: slow-stdin made"), std::string::npos)
      << "the fault library is in place\n"
      << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.promptsSeen, 2) << run.output;
  EXPECT_EQ(run.output.find("#FFFFFF  "), std::string::npos) << "the interrupted line is dropped\n"
                                                             << run.output;
}

TEST_F(HostOnTerminalTest, SwatchOnlyWithoutNoColor) {
  environment_.erase("NO_COLOR");
  environment_["COLORTERM"] = "truecolor";
  kcx::test::PtyResult run = OnTerminal({"10,20,30"}, {}, "none");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("#0A141E       \x1b[48;2;10;20;30m            \x1b[0m"),
            std::string::npos)
      << run.output;
  environment_.erase("COLORTERM");
  run = OnTerminal({"10,20,30"}, {}, "none");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("#0A141E       \x1b[48;5;233m            \x1b[0m"), std::string::npos)
      << "no COLORTERM: the nearest of 256\n"
      << run.output;

  environment_["NO_COLOR"] = "1";
  run = OnTerminal({"10,20,30"}, {}, "none");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("#0A141E"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("\x1b["), std::string::npos) << run.output;
}

TEST_F(HostOnTerminalTest, SettingsAnsweredOnTheTerminal) {
  // A colour that cannot parse fails before anything is asked.
  kcx::test::PtyResult bad =
      OnTerminal({"--settings", "HLS", "300,0,0"}, {"y"}, kcx::test::kYesNoPrompt);
  EXPECT_EQ(bad.exitCode, 1) << bad.output;
  EXPECT_EQ(bad.promptsSeen, 0) << bad.output;
  EXPECT_FALSE(fs::exists(ini_));

  // No: the scale stays 0-255 and nothing is written.
  kcx::test::PtyResult run =
      OnTerminal({"--settings", "HLS", "255,0,0"}, {"n"}, kcx::test::kYesNoPrompt);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.promptsSeen, 1) << run.output;
  EXPECT_NE(run.output.find("HLS    0, 127, 255"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(ini_));

  // Yes: the new scale shows at once, and is stored for the next run.
  run = OnTerminal({"--settings", "HLS", "255,0,0"}, {"y"}, kcx::test::kYesNoPrompt);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("HLS    0, 50, 100"), std::string::npos) << run.output;
  EXPECT_NE(ReadFile(ini_).find("HlsRange0to100=1"), std::string::npos) << ReadFile(ini_);
  RunResult next = Run({"255,0,0"});
  EXPECT_NE(next.out.find("\nHLS    0, 50, 100     (L, S 0\u2013100)\n"), std::string::npos)
      << next.out;
}

#endif  // !_WIN32

// Input the host must refuse, skip or show safely, in each mode that reads it.
struct BadInputCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  int status;
  std::string firstOut;  // the first line of standard output ("" for an empty one, or none)
  std::string error;     // standard error, whole
};

using namespace std::string_literals;

const std::string kLongestLine = "10,20,30" + std::string(kLineLimit - 8, ' ');

// name, args, standard input, status, first output line, standard error
const BadInputCase kBadInputCases[] = {
    // A NUL would cut the value a module is handed short.
    {"LineModeRefusesANul",
     {},
     "CMYK=20,10,0,225\0garbage\n10,20,30\n"s,
     1,
     "RGB    10, 20, 30     #0A141E",
     "kcxhost: line 1: a NUL byte in the line\n"},
    {"ConvertRefusesANul",
     {"convert", "--to", "HEX"},
     "CMYK=20,10,0,225\0garbage\n10,20,30\n"s,
     1,
     "",
     "kcxhost: line 1: a NUL byte in the line\n"},
    // Lines are read through a fixed block in both modes.
    {"LineModeCapsALine",
     {},
     std::string(kLineLimit + 1, '1') + "\n10,20,30\n",
     1,
     "RGB    10, 20, 30     #0A141E",
     "kcxhost: line 1: longer than 65535 bytes\n"},
    {"LineModeTakesTheLongestLine",
     {},
     kLongestLine + "\n",
     0,
     "RGB    10, 20, 30     #0A141E",
     ""},
    {"ConvertTakesTheLongestLine",
     {"convert", "--to", "HEX"},
     kLongestLine + "\n",
     0,
     "#0A141E",
     ""},
    // A file saved by Notepad starts with a byte order mark.
    {"LineModeSkipsAByteOrderMark",
     {},
     "\xEF\xBB\xBF"
     "10,20,30\n",
     0,
     "RGB    10, 20, 30     #0A141E",
     ""},
    {"ConvertSkipsAByteOrderMark",
     {"convert", "--to", "HEX"},
     "\xEF\xBB\xBF#0A141E\n20,20,20\n",
     0,
     "#0A141E",
     ""},
    {"AByteOrderMarkAloneIsNoInput", {"convert", "--to", "HEX"}, "\xEF\xBB\xBF", 0, "", ""},
// C1 controls (here CSI) and bytes that are not UTF-8 are escaped.
#ifndef _WIN32
    // (Windows hands a program its arguments through the ANSI code page.)
    {"ArgumentWithACsi",
     {"HLS=\xC2\x9B"
      "2J"},
     "",
     1,
     "",
     "kcxhost: HLS \"\\xC2\\x9B2J\": expected 3 numbers, found 1\n"},
#endif
    {"LineModeWithALatin1Byte",
     {},
     "\xE9\n",
     1,
     "",
     "kcxhost: line 1: RGB \"\\xE9\": expected 3 numbers, found 1\n"},
    {"ConvertWithACsi",
     {"convert", "--to", "HEX"},
     "HLS=\xC2\x9B\n",
     1,
     "",
     "kcxhost: line 1: HLS \"\\xC2\\x9B\": expected 3 numbers, found 1\n"},
    // JSON lines stay UTF-8 and say which line failed.
    {"ConvertJsonWithALatin1Byte",
     {"convert", "--to", "HEX", "--json"},
     "#0A141E\n\xE9\n",
     1,
     "{\"rgb\":[10,20,30],\"hex\":\"#0A141E\",\"models\":[]}",
     "kcxhost: line 2: RGB \"\\xE9\": expected 3 numbers, found 1\n"},
};

void PrintTo(const BadInputCase& c, std::ostream* out) {
  *out << c.name;
}

class HostBadInput : public HostTest, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(HostBadInput, IsRefusedSkippedOrShownSafely) {
  const BadInputCase& c = GetParam();
  const RunResult run = Run(c.args, c.input);
  EXPECT_EQ(run.status, c.status) << run.err;
  const std::vector<std::string> out = Lines(run.out);
  EXPECT_EQ(out.empty() ? std::string() : out[0], c.firstOut) << run.out;
  EXPECT_EQ(run.err, c.error);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostBadInput, ::testing::ValuesIn(kBadInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostTest, ConvertJsonErrorsNameTheirLineAndStayUtf8) {
  const RunResult run = Run({"convert", "--to", "HEX", "--json"}, "#0A141E\n\xE9\xC2\x9B\n");
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> out = Lines(run.out);
  ASSERT_EQ(out.size(), 2u) << run.out;
  EXPECT_EQ(out[1],
            "{\"line\":2,\"error\":\"RGB \\\"\\\\xE9\\\\xC2\\\\x9B\\\": expected 3 numbers, "
            "found 1\"}");
}

TEST_F(HostTest, UsageErrorsEscapeWhatWasTyped) {
  const RunResult run = Run({"--color",
                             "\xC2\x9B"
                             "2J\xE9",
                             "10,20,30"});
  EXPECT_EQ(run.status, 2);
  ExpectOneErrorLine(run, "kcxhost: ", "a bad --color");
#ifdef _WIN32
  // Windows hands a program its arguments in UTF-16: the byte that is not
  // UTF-8 comes as U+FFFD, which is text, and the control character (CSI)
  // is escaped.
  EXPECT_NE(run.err.find("\"\\xC2\\x9B2J\xEF\xBF\xBD\""), std::string::npos) << run.err;
#else
  EXPECT_NE(run.err.find("\\xC2\\x9B2J\\xE9"), std::string::npos) << run.err;
  for (const char c : run.err) {
    EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "a raw byte in " << run.err;
  }
#endif
}

#ifndef _WIN32

// A line far past the block is skipped, not held: the program's peak size
// stays far below the line's.
TEST_F(HostTest, LineModeMemoryStaysFlatWhateverTheLinesLength) {
#ifdef KCX_SANITIZER_SHADOW
  GTEST_SKIP() << "a sanitizer's shadow memory has a size of its own";
#endif
  const fs::path input = temp_ / "long.txt";
  {
    std::ofstream out(input, std::ios::binary);
    const std::string block(1 << 20, '1');
    for (int i = 0; i < 48; ++i) out << block;
    out << "\n10,20,30\n";
  }
  std::vector<std::string> argv = {KCX_HOST_PATH, "--plugins", plugins_.string(), "--ini",
                                   ini_.string()};
  const int status = RunProcess(argv, environment_, input, temp_ / "long.out", temp_ / "long.err");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(ReadFile(temp_ / "long.err"), "kcxhost: line 1: longer than 65535 bytes\n");
  EXPECT_EQ(Lines(ReadFile(temp_ / "long.out")).at(0), "RGB    10, 20, 30     #0A141E");
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  constexpr long kLimitKilobytes = 24 * 1024;
  EXPECT_LT(usage.ru_maxrss, kLimitKilobytes) << "peak size in kilobytes";
}

// Every command that writes to standard output tells when it could not: one
// line and the cannot-write status, with standard output closed and on a
// disk that is full (the fault library: some machines have no /dev/full).
struct OutputCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
};

// name, args, standard input
const OutputCase kOutputCases[] = {
    {"List", {"--list"}, ""},
    {"ListJson", {"--list", "--json"}, ""},
    {"Show", {"tomato"}, ""},
    {"ShowJson", {"--json", "tomato"}, ""},
    {"Help", {"--help"}, ""},
    {"Version", {"--version"}, ""},
    {"LineMode", {}, "10,20,30\nlist\n"},
    {"Convert", {"convert", "--to", "HLS"}, "10,20,30\n"},
    {"Check", {"check", ModulePath("DWORD")}, ""},
};

constexpr char kCannotWrite[] = "kcxhost: standard output: cannot write";

void PrintTo(const OutputCase& c, std::ostream* out) {
  *out << c.name;
}

class HostOutput : public HostTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(HostOutput, ClosedStandardOutputIsOneLineAndStatusTwo) {
  const OutputCase& c = GetParam();
  const RunResult run = Run(c.args, c.input, true);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.err, std::string(kCannotWrite) + "\n");
}

TEST_P(HostOutput, FullDiskIsOneLineAndStatusTwo) {
  const OutputCase& c = GetParam();
  environment_["LD_PRELOAD"] = std::string(KCX_HELPERS_DIR) + "/libkcx_fault_shim.so";
  environment_["KCX_FAULT"] = "stdout:ENOSPC";
  const RunResult run = Run(c.args, c.input);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.out, "");
  std::vector<std::string> errors = Lines(run.err);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0], "kcx-fault: stdout failed with ENOSPC") << "the fault library is in place";
  errors.erase(errors.begin());
  EXPECT_EQ(errors, std::vector<std::string>{kCannotWrite}) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Commands, HostOutput, ::testing::ValuesIn(kOutputCases),
                         [](const auto& info) { return std::string(info.param.name); });

#endif  // !_WIN32

}  // namespace
