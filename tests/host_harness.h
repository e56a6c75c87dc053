// Running kcxhost as a user runs it, for the host's tests: the built program
// with arguments, standard input from a file, standard output and standard
// error caught in files, and its exit status. HostTest gives each test a
// plug-in folder of its own holding the built modules of kModels, a settings file
// in a fresh folder and NO_COLOR set.
#ifndef KCX_TESTS_HOST_HARNESS_H
#define KCX_TESTS_HOST_HARNESS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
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
#endif

#include "system/command_line.h"
#include "system/path_text.h"
#include "test_support.h"
#ifdef _WIN32
#include "system/path_text_win32.h"
#else
#include "pty_harness.h"
#endif

namespace kcx::test {

namespace fs = std::filesystem;

// The models whose output the host's tests spell out, in display order: each
// test's plug-in folder holds these and no other, so that a model the build
// adds changes nothing the tests expect (the tests that go over every built
// model cover it).
inline const std::vector<const char*> kModels = {"HLS", "CMYK", "YUV", "DWORD", "CMY"};

using Environment = std::map<std::string, std::string>;

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A Windows program writes CR LF in text mode; compare lines alone.
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines += text[i];
  }
  return lines;
}

inline void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The table of kcxhost --list: its lines before the blank one that leads the
// files in use.
inline std::vector<std::string> ListTable(const std::string& text) {
  std::vector<std::string> lines = Lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) lines.resize(i);
  }
  return lines;
}

inline std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

inline std::string Joined(const std::vector<std::string>& args) {
  std::string joined;
  for (const std::string& arg : args) joined += (joined.empty() ? "" : " ") + arg;
  return joined;
}

#ifdef _WIN32

using kcx::host::CommandLine;
using kcx::host::Utf8Of;
using kcx::host::WideOf;

// Runs `argv` (UTF-8) with `environment` added to the test's own (Windows
// programs need SystemRoot and the like) and waits for it; in `folder`, if
// given. Through the system's UTF-16 calls, as a user's shell starts it,
// so that a name in any language reaches the program as it is.
inline int RunProcess(const std::vector<std::string>& argv, const Environment& environment,
                      const fs::path& input, const fs::path& output, const fs::path& errors,
                      const fs::path& folder = fs::path()) {
  // Windows sorts the block by name, in any letter case.
  std::map<std::wstring, std::wstring> merged;
  if (wchar_t* strings = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring text = entry;
      const std::size_t equals = text.find(L'=', 1);
      if (equals != std::wstring::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    FreeEnvironmentStringsW(strings);
  }
  for (const auto& [name, value] : environment) {
    // One entry for a name, whatever its letter case in the test's own.
    const std::wstring wide = WideOf(name);
    for (auto it = merged.begin(); it != merged.end();) {
      it = _wcsicmp(it->first.c_str(), wide.c_str()) == 0 ? merged.erase(it) : std::next(it);
    }
    merged[wide] = WideOf(value);
  }
  std::wstring block;
  for (const auto& [name, value] : merged) block += name + L"=" + value + L'\0';
  block += L'\0';

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE in = CreateFileW(input.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE out = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE err = CreateFileW(errors.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  std::wstring command = WideOf(CommandLine(argv));
  BOOL started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                     block.data(), folder.empty() ? nullptr : folder.c_str(), &startup, &process);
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

inline std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

inline std::vector<std::string> EnvironmentStrings(const Environment& environment) {
  std::vector<std::string> strings;
  for (const auto& [name, value] : environment) strings.push_back(name + "=" + value);
  return strings;
}

// Runs `argv` with exactly `environment`, in a session of its own (so with no
// controlling terminal: a question the program asks gets No), and waits for it.
// An empty `output` starts it with standard output closed.
inline int RunProcess(std::vector<std::string> argv, const Environment& environment,
                      const fs::path& input, const fs::path& output, const fs::path& errors) {
  std::vector<std::string> envStrings = EnvironmentStrings(environment);
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> env = Pointers(envStrings);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    setsid();
    const int in = open(input.c_str(), O_RDONLY);
    const int out = output.empty() ? -1 : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || (out < 0 && !output.empty()) || err < 0 || dup2(in, STDIN_FILENO) < 0 ||
        (out < 0 ? close(STDOUT_FILENO) : dup2(out, STDOUT_FILENO)) < 0 ||
        dup2(err, STDERR_FILENO) < 0) {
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
inline std::string CLibraryPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&std::getenv), &info) == 0 || info.dli_fname == nullptr) {
    return std::string();
  }
  return info.dli_fname;
}

#endif

// Puts the built modules of `models` (by default those of kModels) into
// `folder`, as links where the system has them cheaply.
inline void AddModules(const fs::path& folder, const std::vector<const char*>& models = kModels) {
  for (const char* model : models) {
    const fs::path module = ModulePath(model);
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
    temp_ = scratch_.path();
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

  // The host with `args` alone, and `input` on standard input; with
  // `closedStdout`, with standard output closed.
  RunResult RunBare(const std::vector<std::string>& args, const std::string& input = "",
                    bool closedStdout = false) {
    const fs::path inputFile = temp_ / "stdin.txt";
    WriteFile(inputFile, input);
    std::vector<std::string> argv = {KCX_HOST_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    // A check takes all the time it needs unless the test sets its budget:
    // what it finds may not hang on how busy the machine is (under wine on a
    // loaded machine one load of a module can take 200 ms).
    if (args.size() > 0 && args[0] == "check" &&
        std::find(args.begin(), args.end(), "--budget") == args.end()) {
      argv.insert(argv.begin() + 2, {"--budget", "86400"});
    }
    RunResult result;
    result.status =
        RunProcess(argv, environment_, inputFile, closedStdout ? fs::path() : temp_ / "stdout.txt",
                   temp_ / "stderr.txt");
    result.out = closedStdout ? std::string() : ReadFile(temp_ / "stdout.txt");
    result.err = ReadFile(temp_ / "stderr.txt");
    return result;
  }

#ifndef _WIN32
  // The host with this test's plug-in folder and settings file, then `args`,
  // on a fresh terminal of its own; each answer is typed when `prompt`
  // appears.
  // With `prompts`, one for each answer in turn (see RunOnTerminal).
  PtyResult OnTerminal(const std::vector<std::string>& args,
                       const std::vector<std::string>& answers,
                       const std::string& prompt = kYesNoPrompt,
                       const std::vector<std::string>& prompts = {}) {
    std::vector<std::string> argv = {KCX_HOST_PATH, "--plugins", plugins_.string(), "--ini",
                                     ini_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    environment_["TERM"] = "xterm-256color";
    std::vector<std::string> envStrings = EnvironmentStrings(environment_);
    return RunOnTerminal(
        [&] {
          std::vector<char*> argp = Pointers(argv);
          std::vector<char*> envp = Pointers(envStrings);
          execve(argp[0], argp.data(), envp.data());
          return 127;
        },
        answers, prompt, kChildTimeLimit, prompts);
  }
#endif

  // The host with this test's plug-in folder and settings file, then `args`.
  RunResult Run(const std::vector<std::string>& args, const std::string& input = "",
                bool closedStdout = false) {
    std::vector<std::string> all = {"--plugins", plugins_.string(), "--ini", ini_.string()};
    all.insert(all.end(), args.begin(), args.end());
    return RunBare(all, input, closedStdout);
  }

  ScratchFolder scratch_{"kcxhost-test"};
  fs::path temp_;
  fs::path plugins_;
  fs::path ini_;
  fs::path config_;
  Environment environment_;
};

// Every error is one line on standard error, led by the program's name.
inline void ExpectOneErrorLine(const RunResult& run, const std::string& start,
                               const std::string& what) {
  std::vector<std::string> lines = Lines(run.err);
  ASSERT_EQ(lines.size(), 1u) << what << "\nstandard error:\n" << run.err;
  EXPECT_EQ(lines[0].rfind(start, 0), 0u)
      << what << "\nexpected a line starting: " << start << "\nactual: " << lines[0];
}

}  // namespace kcx::test

#endif  // KCX_TESTS_HOST_HARNESS_H
