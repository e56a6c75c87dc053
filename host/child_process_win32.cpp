// Work in a child process on Windows: this program started again, in a job
// that kills everything in it when closed.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "child_process.h"
#include "child_watch.h"
#include "command_line.h"

namespace kcx::host {

namespace {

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

// The job of the child being watched, for EndRunningChild.
std::atomic<HANDLE> runningJob{nullptr};

// A crash in the child ends it at once with the exception's code, which the
// parent reads as the crash: no error box, no debugger waiting for a user.
LONG WINAPI EndOnCrash(EXCEPTION_POINTERS* exception) {
  TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

// A started child as WatchChild watches it: its pipe, drained without
// waiting, and its process, whose end is waited for a moment at each look.
struct StartedChild {
  HANDLE process;
  HANDLE pipe;

  void Drain(std::string& sent) {
    DWORD waiting = 0;
    while (sent.size() <= kMostChildOutput &&
           PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
      char buffer[4096];
      DWORD got = 0;
      if (!ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
      KeepSent(sent, buffer, got);
    }
  }

  // The pipe cannot be waited on together with the process: what is there is
  // taken, and Ended does the waiting.
  void ReadFor(int, std::string& sent) { Drain(sent); }

  bool Ended(ChildOutcome& outcome) {
    if (WaitForSingleObject(process, kWatchStepMilliseconds) != WAIT_OBJECT_0) return false;
    Drain(outcome.sent);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    if (code >= 0xC0000000u) {
      outcome.how = ChildOutcome::kCrashed;
      outcome.what = ExceptionName(code);
    } else {
      outcome.how = ChildOutcome::kExited;
      outcome.exitCode = static_cast<int>(code);
    }
    return true;
  }

  void Kill() {
    TerminateProcess(process, 1);
    WaitForSingleObject(process, INFINITE);
  }
};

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
    StartedChild child{process.hProcess, readEnd};
    runningJob = job;
    WatchChild(child, words, quiet, outcome);
    runningJob = nullptr;
    if (outcome.how == ChildOutcome::kHung) child.Drain(outcome.sent);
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

void EndRunningChild() {
  if (HANDLE job = runningJob) TerminateJobObject(job, 1);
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

}  // namespace kcx::host
