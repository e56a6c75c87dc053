#include "host_system.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <cstdio>
#else
#include <iconv.h>
#include <poll.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#endif

namespace kcx::host {

#ifdef _WIN32

bool StdinIsTerminal() {
  return _isatty(_fileno(stdin)) != 0;
}
bool StdoutIsTerminal() {
  return _isatty(_fileno(stdout)) != 0;
}
bool StderrIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

std::size_t ReadSome(std::FILE* in, char* buffer, std::size_t size) {
  constexpr std::size_t kMostAtOnce = 1u << 30;  // _read takes an unsigned int count
  const int got =
      _read(_fileno(in), buffer, static_cast<unsigned>(size < kMostAtOnce ? size : kMostAtOnce));
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

bool PrepareConsole() {
  SetConsoleOutputCP(CP_UTF8);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!StdoutIsTerminal() || !GetConsoleMode(out, &mode)) return false;
  // Consoles older than Windows 10 refuse this mode and show no colours.
  return SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void* OwnerWindow() {
  return GetConsoleWindow();
}

std::string ExecutableFolder(const char* argv0) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length > 0 && length < MAX_PATH) {
    return std::filesystem::path(std::string(path, length)).parent_path().string();
  }
  std::error_code failure;
  return std::filesystem::absolute(argv0, failure).parent_path().string();
}

std::string UserConfigFolder() {
  const char* appData = std::getenv("APPDATA");
  return appData != nullptr ? appData : "";
}

std::string UserStateFolder() {
  const char* localAppData = std::getenv("LOCALAPPDATA");
  return localAppData != nullptr ? localAppData : "";
}

bool ConvertCp932(std::string_view cp932, std::string& utf8) {
  constexpr UINT kShiftJis = 932;
  utf8.clear();
  // One character at a time, so that a byte that does not convert (a lead
  // byte without a fitting trail byte) becomes U+FFFD and the rest goes on.
  std::size_t i = 0;
  while (i < cp932.size()) {
    const auto lead = static_cast<unsigned char>(cp932[i]);
    if (lead < 0x80) {
      utf8 += cp932[i++];
      continue;
    }
    const int length = IsDBCSLeadByteEx(kShiftJis, lead) && i + 1 < cp932.size() ? 2 : 1;
    wchar_t wide[2];
    const int units =
        MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS, cp932.data() + i, length, wide, 2);
    char bytes[8];
    const int written = units > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide, units, bytes,
                                                        sizeof bytes, nullptr, nullptr)
                                  : 0;
    if (written > 0) {
      utf8.append(bytes, static_cast<std::size_t>(written));
      i += static_cast<std::size_t>(length);
    } else {
      utf8 += "\xEF\xBF\xBD";  // U+FFFD
      ++i;
    }
  }
  return true;
}

namespace {

// The argument as the C runtime splits a command line again: in quotes, with
// backslashes doubled where they come before a quote.
std::string QuoteArgument(const std::string& arg) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

// What an exception code that ended a process means, as a crash.
std::string ExceptionName(DWORD code) {
  switch (code) {
    case 0xC0000005u:
      return "access violation";
    case 0xC000001Du:
      return "illegal instruction";
    case 0xC00000FDu:
      return "stack overflow";
    case 0xC0000094u:
      return "integer division by zero";
    case 0xC0000409u:
      return "stack buffer overrun";
    default: {
      char text[32];
      std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
      return text;
    }
  }
}

constexpr char kChildFlag[] = "--kcx-child";

// A crash in the child ends it at once with the exception's code, which the
// parent reads as the crash: no error box, no debugger waiting for a user.
LONG WINAPI EndOnCrash(EXCEPTION_POINTERS* exception) {
  TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void ChildLink::Send(std::string_view text) {
  HANDLE pipe = reinterpret_cast<HANDLE>(channel_);
  while (!text.empty()) {
    DWORD put = 0;
    if (!WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) || put == 0)
      return;
    text.remove_prefix(put);
  }
}

ChildOutcome RunInChild(const NamedChildWork& work, const std::vector<std::string>& args,
                        std::size_t wordCount, std::chrono::milliseconds quiet) {
  ChildOutcome outcome;
  const DWORD bytes = static_cast<DWORD>(wordCount * sizeof(uint32_t));
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0, bytes, nullptr);
  if (mapping == nullptr) {
    outcome.what = "no shared memory (error " + std::to_string(GetLastError()) + ")";
    return outcome;
  }
  auto* words =
      static_cast<volatile uint32_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, bytes));
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (words == nullptr || !CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    outcome.what = "no pipe (error " + std::to_string(GetLastError()) + ")";
    if (words != nullptr) UnmapViewOfFile(const_cast<uint32_t*>(words));
    CloseHandle(mapping);
    return outcome;
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  char self[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string command = QuoteArgument(std::string(self, length)) + " " + kChildFlag + " " +
                        work.name + " " + std::to_string(reinterpret_cast<uintptr_t>(mapping)) +
                        " " + std::to_string(wordCount) + " " +
                        std::to_string(reinterpret_cast<uintptr_t>(writeEnd));
  for (const std::string& arg : args) command += " " + QuoteArgument(arg);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessA(self, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  CloseHandle(writeEnd);
  if (!started) {
    outcome.what = "cannot start a child (error " + std::to_string(GetLastError()) + ")";
  } else {
    auto drain = [&] {
      DWORD waiting = 0;
      while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
        char buffer[4096];
        DWORD got = 0;
        if (!ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
        outcome.sent.append(buffer, got);
      }
    };
    uint32_t lastBeat = words[0];
    auto lastChange = std::chrono::steady_clock::now();
    for (;;) {
      drain();
      if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) {
        drain();
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        if (code >= 0xC0000000u) {
          outcome.how = ChildOutcome::kCrashed;
          outcome.what = ExceptionName(code);
        } else {
          outcome.how = ChildOutcome::kExited;
          outcome.exitCode = static_cast<int>(code);
        }
        break;
      }
      const auto now = std::chrono::steady_clock::now();
      if (words[0] != lastBeat) {
        lastBeat = words[0];
        lastChange = now;
      } else if (now - lastChange > quiet) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        drain();
        outcome.how = ChildOutcome::kHung;
        break;
      }
    }
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  for (std::size_t i = 0; i < wordCount; ++i)
    outcome.words.push_back(static_cast<uint32_t>(words[i]));
  CloseHandle(readEnd);
  UnmapViewOfFile(const_cast<uint32_t*>(words));
  CloseHandle(mapping);
  return outcome;
}

bool RunChildWorkIfAsked(int argc, char** argv, std::span<const NamedChildWork> works,
                         int& exitCode) {
  if (argc < 6 || std::string_view(argv[1]) != kChildFlag) return false;
  // No error boxes for a crash: the parent reports it.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(EndOnCrash);
  exitCode = 125;
  const NamedChildWork* found = nullptr;
  for (const NamedChildWork& work : works) {
    if (std::string_view(work.name) == argv[2]) found = &work;
  }
  const auto mapping = reinterpret_cast<HANDLE>(std::strtoull(argv[3], nullptr, 10));
  const std::size_t count = std::strtoull(argv[4], nullptr, 10);
  const auto pipe = static_cast<intptr_t>(std::strtoull(argv[5], nullptr, 10));
  void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, count * sizeof(uint32_t));
  if (found == nullptr || view == nullptr || count == 0) return true;
  ChildLink link(static_cast<volatile uint32_t*>(view), count, pipe);
  std::vector<std::string> args(argv + 6, argv + argc);
  exitCode = found->work(args, link);
  return true;
}

#else

bool StdinIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}
bool StdoutIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}
bool StderrIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

std::size_t ReadSome(std::FILE* in, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = read(fileno(in), buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
}

bool PrepareConsole() {
  const char* term = std::getenv("TERM");
  return StdoutIsTerminal() && !(term != nullptr && std::string_view(term) == "dumb");
}

void* OwnerWindow() {
  return nullptr;
}

std::string ExecutableFolder(const char* argv0) {
  std::error_code failure;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failure);
  if (failure) self = std::filesystem::absolute(argv0, failure);
  return self.parent_path().string();
}

std::string UserConfigFolder() {
  // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory
  // rules say.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return config;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config";
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return std::string(found->pw_dir) + "/.config";
  }
  return std::string();
}

std::string UserStateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return state;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state";
  return std::string();
}

bool ConvertCp932(std::string_view cp932, std::string& utf8) {
  static const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
  utf8.clear();
  iconv_t converter = iconv_open("UTF-8", "CP932");
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  // iconv's interface takes non-const input; it does not write through it.
  char* in = const_cast<char*>(cp932.data());
  std::size_t inLeft = cp932.size();
  while (inLeft > 0) {
    char buffer[256];
    char* end = buffer;
    std::size_t outLeft = sizeof buffer;
    std::size_t result = iconv(converter, &in, &inLeft, &end, &outLeft);
    const int error = errno;
    utf8.append(buffer, static_cast<std::size_t>(end - buffer));
    if (result == static_cast<std::size_t>(-1) && error != E2BIG) {
      // A byte that starts no code page 932 character, or half a character:
      // replace it and go on after it.
      utf8 += kReplacement;
      ++in;
      --inLeft;
      iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(converter);
  return true;
}

namespace {

std::string SignalName(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "segmentation fault";
    case SIGBUS:
      return "bus error";
    case SIGILL:
      return "illegal instruction";
    case SIGFPE:
      return "arithmetic exception";
    case SIGABRT:
      return "abort";
    default:
      return "signal " + std::to_string(signal);
  }
}

}  // namespace

void ChildLink::Send(std::string_view text) {
  const int pipe = static_cast<int>(channel_);
  while (!text.empty()) {
    const ssize_t put = write(pipe, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

ChildOutcome RunInChild(const NamedChildWork& work, const std::vector<std::string>& args,
                        std::size_t wordCount, std::chrono::milliseconds quiet) {
  ChildOutcome outcome;
  const std::size_t bytes = wordCount * sizeof(uint32_t);
  void* shared = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    outcome.what = std::string("no shared memory (") + std::strerror(errno) + ")";
    return outcome;
  }
  auto* words = static_cast<volatile uint32_t*>(shared);  // zero, as mmap gives it
  int ends[2];
  if (pipe(ends) != 0) {
    outcome.what = std::string("no pipe (") + std::strerror(errno) + ")";
    munmap(shared, bytes);
    return outcome;
  }
  std::fflush(nullptr);  // no buffered output may be written twice
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    ChildLink link(words, wordCount, ends[1]);
    // The child's life ends here: none of the parent's exit handlers run.
    _exit(work.work(args, link));
  }
  close(ends[1]);
  if (pid < 0) {
    outcome.what = std::string("cannot start a child (") + std::strerror(errno) + ")";
  } else {
    bool open = true;
    auto readSome = [&](int timeout) {
      pollfd ready{ends[0], POLLIN, 0};
      if (!open || poll(&ready, 1, timeout) <= 0) return;
      char buffer[4096];
      const ssize_t got = read(ends[0], buffer, sizeof buffer);
      if (got > 0) {
        outcome.sent.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        open = false;
      }
    };
    uint32_t lastBeat = words[0];
    auto lastChange = std::chrono::steady_clock::now();
    int status = 0;
    for (;;) {
      readSome(20);
      if (!open) usleep(5000);
      if (waitpid(pid, &status, WNOHANG) == pid) {
        while (open) readSome(0);
        if (WIFSIGNALED(status)) {
          outcome.how = ChildOutcome::kCrashed;
          outcome.what = SignalName(WTERMSIG(status));
        } else {
          outcome.how = ChildOutcome::kExited;
          outcome.exitCode = WEXITSTATUS(status);
        }
        break;
      }
      const auto now = std::chrono::steady_clock::now();
      if (words[0] != lastBeat) {
        lastBeat = words[0];
        lastChange = now;
      } else if (now - lastChange > quiet) {
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        outcome.how = ChildOutcome::kHung;
        break;
      }
    }
  }
  close(ends[0]);
  for (std::size_t i = 0; i < wordCount; ++i)
    outcome.words.push_back(static_cast<uint32_t>(words[i]));
  munmap(shared, bytes);
  return outcome;
}

bool RunChildWorkIfAsked(int, char**, std::span<const NamedChildWork>, int&) {
  return false;  // children are forked, never started again
}

#endif

}  // namespace kcx::host
