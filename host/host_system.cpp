#include "host_system.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <cstdio>
#else
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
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

std::string MakePrivateFolder(const std::string& prefix) {
  // The temporary folder of a Windows user is the user's own.
  char temp[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof temp, temp);
  if (length == 0 || length > MAX_PATH) return std::string();
  const unsigned long seed = GetCurrentProcessId() ^ GetTickCount();
  for (unsigned long attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "-%08lX",
                  (seed * 2654435761ul + attempt * 40503ul) & 0xFFFFFFFFul);
    const std::string folder = std::string(temp, length) + prefix + name;
    if (CreateDirectoryA(folder.c_str(), nullptr)) return folder;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return std::string();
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
  // The child and all it starts run in a job that kills them all when it is
  // closed: nothing the module starts outlives the check.
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  if (job != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  // Its standard streams are NUL, so that what a module prints goes nowhere
  // near the report.
  HANDLE null = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (null != INVALID_HANDLE_VALUE) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null;
    startup.hStdOutput = null;
    startup.hStdError = null;
  }
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessA(self, command.data(), nullptr, nullptr, TRUE,
                                      CREATE_SUSPENDED, nullptr, nullptr, &startup, &process);
  CloseHandle(writeEnd);
  if (null != INVALID_HANDLE_VALUE) CloseHandle(null);
  if (started) {
    if (job != nullptr) AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
  }
  if (!started) {
    outcome.what = "cannot start a child (error " + std::to_string(GetLastError()) + ")";
  } else {
    // Reads what is waiting in the pipe, keeping at most one byte more than
    // kMostChildOutput.
    auto drain = [&] {
      DWORD waiting = 0;
      while (outcome.sent.size() <= kMostChildOutput &&
             PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
        char buffer[4096];
        DWORD got = 0;
        if (!ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
        outcome.sent.append(buffer,
                            std::min<std::size_t>(got, kMostChildOutput + 1 - outcome.sent.size()));
      }
    };
    uint32_t lastBeat = words[0];
    auto lastChange = std::chrono::steady_clock::now();
    for (;;) {
      drain();
      if (outcome.sent.size() > kMostChildOutput) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        outcome.how = ChildOutcome::kFlooded;
        break;
      }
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
    // What is still running in the job now the child has ended, the module
    // left behind.
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (job != nullptr && QueryInformationJobObject(job, JobObjectBasicAccountingInformation,
                                                    &accounting, sizeof accounting, nullptr)) {
      outcome.leftRunning = accounting.ActiveProcesses;
    }
  }
  if (job != nullptr) {
    TerminateJobObject(job, 1);
    CloseHandle(job);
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

std::string MakePrivateFolder(const std::string& prefix) {
  std::error_code failure;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(failure);
  if (failure) return std::string();
  // mkdtemp makes it anew, mode 0700, under a name nobody could take first.
  std::string name = (temp / (prefix + "-XXXXXX")).string();
  return mkdtemp(name.data()) != nullptr ? name : std::string();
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

namespace {

// The processes whose parent is this one, from /proc: each one's id and
// state ('Z' for one that has ended and waits to be reaped).
std::vector<std::pair<pid_t, char> > OwnChildren() {
  std::vector<std::pair<pid_t, char> > children;
  const pid_t self = getpid();
  DIR* folder = opendir("/proc");
  if (folder == nullptr) return children;
  while (const dirent* entry = readdir(folder)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const int stat = open(path, O_RDONLY | O_CLOEXEC);
    if (stat < 0) continue;
    char text[512];
    const ssize_t got = read(stat, text, sizeof text - 1);
    close(stat);
    if (got <= 0) continue;
    text[got] = '\0';
    // "pid (name) state ppid ...": the name may hold anything, up to the last ')'.
    const char* after = std::strrchr(text, ')');
    char state = 0;
    long parent = 0;
    if (after == nullptr || std::sscanf(after + 1, " %c %ld", &state, &parent) != 2) continue;
    if (parent == self) children.emplace_back(static_cast<pid_t>(pid), state);
  }
  closedir(folder);
  return children;
}

// Kills every process the child left behind. This process is a child
// subreaper, so each one that lost its parent (also one that called setsid)
// is its child now, and so is each child of one it kills. `known` are the
// children it had before: they are not the module's. Returns how many were
// still running.
unsigned KillLeftovers(const std::vector<pid_t>& known) {
  unsigned killed = 0;
  // A process that keeps forking is outrun in a bounded number of rounds.
  for (int round = 0; round < 10000; ++round) {
    bool found = false;
    for (const auto& [pid, state] : OwnChildren()) {
      if (std::find(known.begin(), known.end(), pid) != known.end()) continue;
      found = true;
      if (state != 'Z') {
        kill(pid, SIGKILL);
        ++killed;
      }
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    if (!found) break;
  }
  return killed;
}

// Closes every descriptor from `first` up.
void CloseFrom(int first) {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, first, ~0u, 0) == 0) return;
#endif
  const long most = sysconf(_SC_OPEN_MAX);
  for (long fd = first; fd < (most > 0 && most < 65536 ? most : 65536); ++fd)
    close(static_cast<int>(fd));
}

}  // namespace

ChildOutcome RunInChild(const NamedChildWork& work, const std::vector<std::string>& args,
                        std::size_t wordCount, std::chrono::milliseconds quiet) {
  ChildOutcome outcome;
  // Whatever the child starts and leaves behind comes back to this process,
  // to be found and killed at the end.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  std::vector<pid_t> known;
  for (const auto& [pid, state] : OwnChildren()) known.push_back(pid);
  const std::size_t bytes = wordCount * sizeof(uint32_t);
  void* shared = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    outcome.what = std::string("no shared memory (") + std::strerror(errno) + ")";
    return outcome;
  }
  auto* words = static_cast<volatile uint32_t*>(shared);  // zero, as mmap gives it
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    outcome.what = std::string("no pipe (") + std::strerror(errno) + ")";
    munmap(shared, bytes);
    return outcome;
  }
  std::fflush(nullptr);  // no buffered output may be written twice
  const pid_t pid = fork();
  if (pid == 0) {
    // The child has the pipe as descriptor 3 and nothing else of the
    // parent's: its standard streams are /dev/null, so that what a module
    // prints goes nowhere near the report.
    // (The pipe moves out of the way first: with a standard stream closed
    // in the parent, it may be one of descriptors 0 to 3.)
    constexpr int kChannel = 3;
    const int channel = fcntl(ends[1], F_DUPFD, 10);
    const int null = open("/dev/null", O_RDWR);
    if (channel < 0 || null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(null, STDOUT_FILENO) < 0 ||
        dup2(null, STDERR_FILENO) < 0 || dup2(channel, kChannel) < 0) {
      _exit(126);
    }
    CloseFrom(kChannel + 1);
    ChildLink link(words, wordCount, kChannel);
    // The child's life ends here: none of the parent's exit handlers run.
    _exit(work.work(args, link));
  }
  close(ends[1]);
  if (pid < 0) {
    outcome.what = std::string("cannot start a child (") + std::strerror(errno) + ")";
  } else {
    bool open = true;
    // Waits up to `timeout` ms for what the child sends, and keeps at most
    // kMostChildOutput bytes of it.
    auto readSome = [&](int timeout) {
      pollfd ready{ends[0], POLLIN, 0};
      if (!open) return;
      if (poll(&ready, 1, timeout) <= 0) return;
      char buffer[4096];
      const ssize_t got = read(ends[0], buffer, sizeof buffer);
      if (got > 0) {
        const std::size_t room =
            kMostChildOutput + 1 - std::min(outcome.sent.size(), kMostChildOutput + 1);
        outcome.sent.append(buffer, std::min(static_cast<std::size_t>(got), room));
      } else if (got == 0 || errno != EINTR) {
        open = false;
      }
    };
    uint32_t lastBeat = words[0];
    auto lastChange = std::chrono::steady_clock::now();
    int status = 0;
    auto end = [&](ChildOutcome::How how) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      outcome.how = how;
    };
    for (;;) {
      readSome(20);
      // With the pipe closed, the wait for the child's end is a short sleep.
      if (!open) poll(nullptr, 0, 20);
      if (outcome.sent.size() > kMostChildOutput) {
        end(ChildOutcome::kFlooded);
        break;
      }
      if (waitpid(pid, &status, WNOHANG) == pid) {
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
        end(ChildOutcome::kHung);
        break;
      }
    }
    // What the child left behind goes, and with it the last writer of the
    // pipe: what is still in it is read to its end, within a bounded time.
    outcome.leftRunning = KillLeftovers(known);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (open && outcome.sent.size() <= kMostChildOutput &&
           std::chrono::steady_clock::now() < deadline) {
      readSome(100);
    }
    if (outcome.sent.size() > kMostChildOutput && outcome.how != ChildOutcome::kHung &&
        outcome.how != ChildOutcome::kCrashed) {
      outcome.how = ChildOutcome::kFlooded;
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
