// kcxhost run as a user runs it: the built program with arguments, standard
// input from a file, standard output and standard error caught in files, and
// its exit status. Each test gets a plug-in folder of its own holding the five
// built modules, a settings file in a fresh folder and NO_COLOR set.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pty_harness.h"
#endif

namespace {

namespace fs = std::filesystem;

const char* const kModels[] = {"HLS", "CMYK", "YUV", "DWORD", "CMY"};

using Environment = std::map<std::string, std::string>;

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A Windows program writes CR LF in text mode; compare lines alone.
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines += text[i];
  }
  return lines;
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string Joined(const std::vector<std::string>& args) {
  std::string joined;
  for (const std::string& arg : args) joined += (joined.empty() ? "" : " ") + arg;
  return joined;
}

#ifdef _WIN32

// The command line the way the C runtime splits it again: each argument in
// quotes, with backslashes doubled where they come before a quote.
std::string CommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) {
    if (!line.empty()) line += ' ';
    line += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
  }
  return line;
}

// Runs `argv` with `environment` added to the test's own (Windows programs
// need SystemRoot and the like) and waits for it.
int RunProcess(const std::vector<std::string>& argv, const Environment& environment,
               const fs::path& input, const fs::path& output, const fs::path& errors) {
  Environment merged;
  if (char* strings = GetEnvironmentStringsA()) {
    for (const char* entry = strings; *entry != '\0'; entry += std::strlen(entry) + 1) {
      std::string text = entry;
      std::size_t equals = text.find('=', 1);
      if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    FreeEnvironmentStringsA(strings);
  }
  for (const auto& [name, value] : environment) merged[name] = value;
  std::string block;
  for (const auto& [name, value] : merged) block += name + "=" + value + '\0';
  block += '\0';

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE in = CreateFileA(input.string().c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE out = CreateFileA(output.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE err = CreateFileA(errors.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  std::string command = CommandLine(argv);
  BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, block.data(),
                                nullptr, &startup, &process);
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  if (!started) return -1;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return static_cast<int>(code);
}

#else

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::vector<std::string> EnvironmentStrings(const Environment& environment) {
  std::vector<std::string> strings;
  for (const auto& [name, value] : environment) strings.push_back(name + "=" + value);
  return strings;
}

// Runs `argv` with exactly `environment`, in a session of its own (so with no
// controlling terminal: a question the program asks gets No), and waits for it.
int RunProcess(std::vector<std::string> argv, const Environment& environment, const fs::path& input,
               const fs::path& output, const fs::path& errors) {
  std::vector<std::string> envStrings = EnvironmentStrings(environment);
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> env = Pointers(envStrings);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    setsid();
    const int in = open(input.c_str(), O_RDONLY);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || dup2(in, STDIN_FILENO) < 0 ||
        dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) {
      _exit(126);
    }
    execve(args[0], args.data(), env.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A shared library that is surely loadable and has none of the exports: the C
// library this test runs with.
std::string CLibraryPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&std::getenv), &info) == 0 || info.dli_fname == nullptr) {
    return std::string();
  }
  return info.dli_fname;
}

#endif

fs::path MakeTempFolder() {
  std::random_device seed;
  std::mt19937 pick(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path folder = fs::temp_directory_path() / ("kcxhost-test-" + std::to_string(pick()));
    if (fs::create_directory(folder)) return folder;
  }
  return fs::path();
}

// Puts the five built modules into `folder`, as links where the system has
// them cheaply.
void AddModules(const fs::path& folder) {
  for (const char* model : kModels) {
    fs::path module = fs::path(KCX_MODULE_DIR) / (std::string(model) + ".KCX");
#ifdef _WIN32
    fs::copy_file(module, folder / module.filename());
#else
    fs::create_symlink(module, folder / module.filename());
#endif
  }
}

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = MakeTempFolder();
    ASSERT_FALSE(temp_.empty()) << "no temporary folder";
    plugins_ = temp_ / "plugins";
    fs::create_directory(plugins_);
    AddModules(plugins_);
    ini_ = temp_ / "kcxhost.ini";
    config_ = temp_ / "config";
    fs::create_directory(config_);
#ifdef _WIN32
    environment_["APPDATA"] = config_.string();
#else
    environment_["HOME"] = (temp_ / "home").string();
    environment_["XDG_CONFIG_HOME"] = config_.string();
    for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) environment_[name] = value;
    }
#endif
    environment_["NO_COLOR"] = "1";
  }

  void TearDown() override {
    std::error_code ignored;
    if (!temp_.empty()) fs::remove_all(temp_, ignored);
  }

  // The host with `args` alone, and `input` on standard input.
  RunResult RunBare(const std::vector<std::string>& args, const std::string& input = "") {
    const fs::path inputFile = temp_ / "stdin.txt";
    WriteFile(inputFile, input);
    std::vector<std::string> argv = {KCX_HOST_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult result;
    result.status =
        RunProcess(argv, environment_, inputFile, temp_ / "stdout.txt", temp_ / "stderr.txt");
    result.out = ReadFile(temp_ / "stdout.txt");
    result.err = ReadFile(temp_ / "stderr.txt");
    return result;
  }

  // The host with this test's plug-in folder and settings file, then `args`.
  RunResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> all = {"--plugins", plugins_.string(), "--ini", ini_.string()};
    all.insert(all.end(), args.begin(), args.end());
    return RunBare(all, input);
  }

  fs::path temp_;
  fs::path plugins_;
  fs::path ini_;
  fs::path config_;
  Environment environment_;
};

// Every error is one line on standard error, led by the program's name.
void ExpectOneErrorLine(const RunResult& run, const std::string& start, const std::string& what) {
  std::vector<std::string> lines = Lines(run.err);
  ASSERT_EQ(lines.size(), 1u) << what << "\nstandard error:\n" << run.err;
  EXPECT_EQ(lines[0].rfind(start, 0), 0u)
      << what << "\nexpected a line starting: " << start << "\nactual: " << lines[0];
}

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
    {{"#0A141"}, 1, "", "kcxhost: RGB \"#0A141\": expected \"#\" and six hex digits"},
    {{"10,20"}, 1, "", "kcxhost: RGB \"10,20\": expected 3 numbers, found 2"},
    // Values the model refuses, named as the module names itself.
    {{"HLS=360,128,255"}, 1, "", "kcxhost: HLS \"360,128,255\": not a valid HLS value"},
    {{"hls=0,256,0"}, 1, "", "kcxhost: HLS \"0,256,0\": not a valid HLS value"},
    {{"CMYK=20,10,0"}, 1, "", "kcxhost: CMYK \"20,10,0\": not a valid CMYK value"},
    {{"CMYK=256,0,0,0"}, 1, "", "kcxhost: CMYK \"256,0,0,0\": not a valid CMYK value"},
    {{"YUV=256,0,0"}, 1, "", "kcxhost: YUV \"256,0,0\": not a valid YUV value"},
    {{"DWORD=16777216"}, 1, "", "kcxhost: DWORD \"16777216\": not a valid DWORD value"},
    {{"DWORD=-1"}, 1, "", "kcxhost: DWORD \"-1\": not a valid DWORD value"},
    {{"CMY=256,0,0"}, 1, "", "kcxhost: CMY \"256,0,0\": not a valid CMY value"},
    {{"XYZ=1,2,3"}, 1, "", "kcxhost: no model named \"XYZ\" (loaded: HLS, CMYK, YUV, DWORD, CMY)"},
    {{"--settings", "CMYK"}, 1, "", "kcxhost: CMYK has no settings"},
    {{"--settings", "XYZ"}, 1, "", "kcxhost: no model named \"XYZ\""},
    // A bad colour after --settings (on a terminal it stops the question too).
    {{"--settings", "HLS", "300,0,0"},
     1,
     "",
     "kcxhost: RGB \"300,0,0\": 300 is not a channel value (0..255)"},
    // Bad usage.
    {{"--bogus"}, 2, "", "kcxhost: "},
    {{"--list", "10,20,30"}, 2, "", "kcxhost: "},
    {{"--settings"}, 2, "", "kcxhost: "},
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

TEST_F(HostTest, ShowsEveryNotationOnOneAlignedLineEach) {
  RunResult run = Run({"10,20,30"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "RGB    10, 20, 30     #0A141E\n"
            "HLS    211, 20, 128\n"
            "CMYK   20,10,0,225\n"
            "YUV    18, 7, -6\n"
            "DWORD  1971210\n"
            "CMY    245, 235, 225\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(HostTest, JsonIsOneObjectWithEveryModelInDisplayOrder) {
  RunResult run = Run({"--json", "10,20,30"});
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(Lines(run.out).size(), 1u) << run.out;
  const std::string parts[] = {
      "{\"rgb\":[10,20,30],\"hex\":\"#0A141E\",\"models\":[",
      "{\"name\":\"HLS\",\"kind\":\"ThreeNumbers\",\"value\":[211,20,128]}",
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
  std::vector<std::string> lines = Lines(run.out);
  // file, name, author, low half, high half, exports found
  const std::vector<std::vector<std::string>> expected = {
      {"FILE", "MODEL", "AUTHOR", "LOW", "HIGH", "EXPORTS"},
      {"CMY.KCX", "CMY", "Talvek", "100", "101", "PluginInfo", "RGBtoX", "XtoRGB"},
      {"CMYK.KCX", "CMYK", "Talvek", "101", "100", "PluginInfo", "RGBtoX", "XtoRGB"},
      {"DWORD.KCX", "DWORD", "Talvek", "100", "101", "PluginInfo", "RGBtoX", "XtoRGB"},
      {"HLS.KCX", "HLS", "Talvek", "100", "101", "PluginInfo", "RGBtoX", "XtoRGB",
       "PluginInitialize", "ColorSetting"},
      {"YUV.KCX", "YUV", "Talvek", "100", "100", "PluginInfo", "RGBtoX", "XtoRGB"}};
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

TEST_F(HostTest, DefaultPluginFolderIsTheProgramsOwn) {
  RunResult run = RunBare({"--ini", ini_.string(), "--json", "10,20,30"});
  EXPECT_EQ(run.status, 0) << run.err;
  for (const char* model : kModels) {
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
  EXPECT_EQ(run.status, 3) << "a module that did not load";
  std::vector<std::string> out = Lines(run.out);
  ASSERT_EQ(out.size(), 6u) << run.out;
  EXPECT_EQ(out[0], "RGB    10, 20, 30     #0A141E");
  EXPECT_EQ(out[1], "HLS    211, 20, 128");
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
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(Lines(run.out).size(), 6u) << run.out;
}

TEST_F(HostTest, MissingOrEmptyPluginFolderIsOneErrorLine) {
  const fs::path missing = temp_ / "no-such-folder";
  RunResult run = RunBare({"--plugins", missing.string(), "--ini", ini_.string(), "10,20,30"});
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.out, "");
  ExpectOneErrorLine(run, "kcxhost: " + missing.string() + ": ", "missing folder");

  const fs::path empty = temp_ / "empty";
  fs::create_directory(empty);
  run = RunBare({"--plugins", empty.string(), "--ini", ini_.string(), "10,20,30"});
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.out, "");
  ExpectOneErrorLine(run, "kcxhost: " + empty.string() + ": ", "empty folder");
}

TEST_F(HostTest, SettingsFileInAMissingFolderIsBadUsage) {
  const fs::path ini = temp_ / "no-such-folder" / "kcxhost.ini";
  RunResult run = RunBare({"--plugins", plugins_.string(), "--ini", ini.string(), "10,20,30"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  ExpectOneErrorLine(run, "kcxhost: --ini: ", "settings file in a missing folder");
  EXPECT_FALSE(fs::exists(ini.parent_path())) << "--ini never makes folders";
}

// The HLS module reads its scale from the file the host names, so a stored
// 0-100 scale shows whether PluginInitialize got the right path.
TEST_F(HostTest, HlsReadsItsScaleFromTheHostsSettingsFile) {
  const std::string stored = "[Plug-in]\nHlsRange0to100=1\n";
  WriteFile(ini_, stored);
  RunResult run = Run({"10,20,30"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\nHLS    211, 8, 50\n"), std::string::npos) << run.out;
  run = Run({"HLS=211,8,50"});
  EXPECT_EQ(Lines(run.out).at(0), "RGB    10, 20, 30     #0A141E") << run.out;

  // The default file, in the user's settings folder.
  fs::create_directories(config_ / "kcxhost");
  WriteFile(config_ / "kcxhost" / "kcxhost.ini", stored);
  run = RunBare({"--plugins", plugins_.string(), "10,20,30"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\nHLS    211, 8, 50\n"), std::string::npos) << run.out;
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
    EXPECT_NE(run.out.find("\nHLS    211, 8, 50\n"), std::string::npos)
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
  EXPECT_EQ(ReadFile(ini_), stored);

  run = Run({"--settings", "hls", "10,20,30"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\nHLS    211, 20, 128\n"), std::string::npos) << run.out;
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
  EXPECT_EQ(errors[0], "kcxhost: HLS \"400 0 0\": not a valid HLS value");
  EXPECT_EQ(errors[1], "kcxhost: settings takes one model name, as in \"settings HLS\"");

  run = Run({}, "CMYK 20,10,0,200\nlist\nhelp\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(run.out).at(0), "RGB    35, 45, 55     #232D37");
  EXPECT_NE(run.out.find("\nHLS.KCX "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("settings HLS"), std::string::npos) << run.out;
}

#ifndef _WIN32

class HostOnTerminalTest : public HostTest {
 protected:
  // The host on a fresh terminal of its own; each answer is typed when
  // `prompt` appears.
  kcx::test::PtyResult RunOnTerminal(const std::vector<std::string>& args,
                                     const std::vector<std::string>& answers,
                                     const std::string& prompt) {
    std::vector<std::string> argv = {KCX_HOST_PATH, "--plugins", plugins_.string(), "--ini",
                                     ini_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    environment_["TERM"] = "xterm-256color";
    std::vector<std::string> envStrings = EnvironmentStrings(environment_);
    return kcx::test::RunOnTerminal(
        [&] {
          std::vector<char*> argp = Pointers(argv);
          std::vector<char*> envp = Pointers(envStrings);
          execve(argp[0], argp.data(), envp.data());
          return 127;
        },
        answers, prompt);
  }
};

TEST_F(HostOnTerminalTest, InteractiveModeShowsEachNewColour) {
  kcx::test::PtyResult run =
      RunOnTerminal({}, {"HLS 211 20 128", "cmyk 20,10,0,200", "HLS 400 0 0", "quit"}, "kcxhost> ");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.promptsSeen, 4) << run.output;
  const std::string expected[] = {
      "RGB    0, 0, 0        #000000", "HLS 211 20 128",
      "RGB    10, 20, 30     #0A141E", "cmyk 20,10,0,200",
      "RGB    35, 45, 55     #232D37", "kcxhost: HLS \"400 0 0\": not a valid HLS value"};
  std::size_t from = 0;
  for (const std::string& part : expected) {
    std::size_t found = run.output.find(part, from);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << part << "\n"
                                        << run.output;
    from = found + part.size();
  }
  EXPECT_EQ(run.output.find("\x1b["), std::string::npos) << "NO_COLOR is set";
}

TEST_F(HostOnTerminalTest, SwatchOnlyWithoutNoColor) {
  environment_.erase("NO_COLOR");
  kcx::test::PtyResult run = RunOnTerminal({"10,20,30"}, {}, "none");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("#0A141E  \x1b[48;2;10;20;30m      \x1b[0m"), std::string::npos)
      << run.output;

  environment_["NO_COLOR"] = "1";
  run = RunOnTerminal({"10,20,30"}, {}, "none");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("#0A141E"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("\x1b["), std::string::npos) << run.output;
}

TEST_F(HostOnTerminalTest, SettingsAnsweredOnTheTerminal) {
  // A colour that cannot parse fails before anything is asked.
  kcx::test::PtyResult bad =
      RunOnTerminal({"--settings", "HLS", "300,0,0"}, {"y"}, kcx::test::kYesNoPrompt);
  EXPECT_EQ(bad.exitCode, 1) << bad.output;
  EXPECT_EQ(bad.promptsSeen, 0) << bad.output;
  EXPECT_FALSE(fs::exists(ini_));

  // No: the scale stays 0-255 and nothing is written.
  kcx::test::PtyResult run =
      RunOnTerminal({"--settings", "HLS", "255,0,0"}, {"n"}, kcx::test::kYesNoPrompt);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.promptsSeen, 1) << run.output;
  EXPECT_NE(run.output.find("HLS    0, 127, 255"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(ini_));

  // Yes: the new scale shows at once, and is stored for the next run.
  run = RunOnTerminal({"--settings", "HLS", "255,0,0"}, {"y"}, kcx::test::kYesNoPrompt);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("HLS    0, 50, 100"), std::string::npos) << run.output;
  EXPECT_NE(ReadFile(ini_).find("HlsRange0to100=1"), std::string::npos) << ReadFile(ini_);
  RunResult next = Run({"255,0,0"});
  EXPECT_NE(next.out.find("\nHLS    0, 50, 100\n"), std::string::npos) << next.out;
}

#endif  // !_WIN32

}  // namespace
