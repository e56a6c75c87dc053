// Work in a child process on Windows: this program started again, in a job
// that kills everything in it when closed, holding no handle but its own
// channel, shared words and null device, and with a token that cannot end,
// suspend or write into this process.
#include <windows.h>
// (after windows.h)
#include <aclapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <mutex>
#include <vector>

#include "system/child_process.h"
#include "system/child_watch.h"
#include "system/command_line.h"
#include "system/path_text.h"
#include "system/path_text_win32.h"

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

}  // namespace

bool ChildLink::Send(std::string_view text) {
  HANDLE pipe = reinterpret_cast<HANDLE>(channel_);
  while (!text.empty()) {
    DWORD put = 0;
    if (!WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) || put == 0)
      return false;
    text.remove_prefix(put);
  }
  return true;
}

bool ChildLink::Receive(void* data, std::size_t size) {
  HANDLE input = reinterpret_cast<HANDLE>(input_);
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    DWORD got = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
    if (!ReadFile(input, at, asked, &got, nullptr) || got == 0) return false;
    at += got;
    size -= got;
  }
  return true;
}

// A child's end and this one's are one duplex named pipe, with overlapped
// reads and writes on this side so that a wait for the child's answer can
// also be a wait for its end.
struct Child::Parts {
  HANDLE process = nullptr;
  HANDLE job = nullptr;
  HANDLE mapping = nullptr;
  HANDLE pipe = nullptr;
  HANDLE readDone = nullptr;  // the event of the read in flight
  OVERLAPPED read{};
  bool reading = false;
  char buffer[1 << 16];
  bool ended = false;
  bool closed = false;
  ChildOutcome outcome;
};

namespace {

// How a process that has ended ended: an exception code is a crash.
void EndedAs(HANDLE process, ChildOutcome& outcome) {
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  if (code >= 0xC0000000u) {
    outcome.how = ChildOutcome::kCrashed;
    outcome.what = ExceptionName(code);
  } else {
    outcome.how = ChildOutcome::kExited;
    outcome.exitCode = static_cast<int>(code);
  }
}

}  // namespace

namespace {

// The shared words, in memory whose handle the child inherits; null, with
// `error` set, if there is none.
void* MapSharedWords(Child::Parts& parts, DWORD bytes, SECURITY_ATTRIBUTES& inherit,
                     std::string& error) {
  parts.mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0, bytes, nullptr);
  void* view = parts.mapping == nullptr
                   ? nullptr
                   : MapViewOfFile(parts.mapping, FILE_MAP_ALL_ACCESS, 0, 0, bytes);
  if (view == nullptr) {
    error = "no shared memory (error " + std::to_string(GetLastError()) + ")";
    if (parts.mapping != nullptr) CloseHandle(parts.mapping);
  }
  return view;
}

// This end of the channel in `parts`, and the child's end, which it
// inherits; INVALID_HANDLE_VALUE, with `error` set, if there is none.
HANDLE OpenChannel(Child::Parts& parts, SECURITY_ATTRIBUTES& inherit, std::string& error) {
  // A name no other program can guess, opened by this process for the child
  // before the child starts: the pipe has room for that one client only.
  static std::atomic<unsigned> serial{0};
  char name[128];
  std::snprintf(name, sizeof name, "\\\\.\\pipe\\kcx-%lu-%u-%llu",
                static_cast<unsigned long>(GetCurrentProcessId()), ++serial,
                static_cast<unsigned long long>(GetTickCount64()));
  parts.pipe = CreateNamedPipeA(
      name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 1 << 16,
      1 << 16, 0, nullptr);
  HANDLE childEnd =
      parts.pipe == INVALID_HANDLE_VALUE
          ? INVALID_HANDLE_VALUE
          : CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr);
  if (childEnd == INVALID_HANDLE_VALUE) {
    error = "no channel (error " + std::to_string(GetLastError()) + ")";
    if (parts.pipe != INVALID_HANDLE_VALUE) CloseHandle(parts.pipe);
  }
  return childEnd;
}

// The command line that starts this program (`self`) again as the child
// doing `work`, with its shared words, its end of the channel and its
// heartbeat's key. (The key is in the child's memory either way; on the
// channel it would cost the start a wait for the child to read it.)
std::string ChildCommand(const std::string& self, const NamedChildWork& work,
                         const std::vector<std::string>& args, HANDLE mapping,
                         std::size_t wordCount, HANDLE childEnd, uint64_t heartbeatKey) {
  const std::string handle = std::to_string(reinterpret_cast<uintptr_t>(childEnd));
  std::string command = QuoteArgument(self) + " " + kChildFlag + " " + work.name + " " +
                        std::to_string(reinterpret_cast<uintptr_t>(mapping)) + " " +
                        std::to_string(wordCount) + " " + handle + " " + handle + " " +
                        std::to_string(heartbeatKey);
  for (const std::string& arg : args) command += " " + QuoteArgument(arg);
  return command;
}

// A job that kills its processes when its last handle, this process's, is
// closed: however this process ends, the child ends too. Null if there is
// none.
HANDLE KillingJob() {
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  if (job != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  return job;
}

// The logon kinds a process's token names (interactive, over the network,
// as a batch job, as a service): every process of the user's session holds
// one of them, which is how this process's guard below lets the user's own
// tools (Task Manager, taskkill) end it.
constexpr DWORD kLogonKinds[] = {SECURITY_INTERACTIVE_RID, SECURITY_NETWORK_RID, SECURITY_BATCH_RID,
                                 SECURITY_SERVICE_RID, SECURITY_REMOTE_LOGON_RID};

// The child's token: this process's own, with the logon kinds used for
// denying only, so that no access this process grants by them reaches the
// child. Null (the child then gets this process's token) if there is none.
HANDLE ChildToken() {
  static const HANDLE token = [] {
    HANDLE own = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_QUERY,
                          &own)) {
      return HANDLE{nullptr};
    }
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    SID_AND_ATTRIBUTES disabled[std::size(kLogonKinds)]{};
    DWORD count = 0;
    for (DWORD kind : kLogonKinds) {
      if (AllocateAndInitializeSid(&nt, 1, kind, 0, 0, 0, 0, 0, 0, 0, &disabled[count].Sid))
        ++count;
    }
    HANDLE restricted = nullptr;
    if (!CreateRestrictedToken(own, 0, count, disabled, 0, nullptr, 0, nullptr, &restricted))
      restricted = nullptr;
    for (DWORD i = 0; i < count; ++i) FreeSid(disabled[i].Sid);
    CloseHandle(own);
    return restricted;
  }();
  return token;
}

// Narrows every grant of `object`'s access list to the rights in `open`
// (waiting for it, asking what it is) and gives `all` rights to the logon
// kinds and the system alone: the user's own tools keep them, a child
// (ChildToken) has no more than `open`.
void GuardFromChildren(HANDLE object, DWORD all, DWORD open) {
  PACL held = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &held,
                      nullptr, &descriptor) != ERROR_SUCCESS) {
    return;
  }
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID granted[std::size(kLogonKinds) + 1]{};
  DWORD count = 0;
  for (DWORD kind : kLogonKinds) {
    if (AllocateAndInitializeSid(&nt, 1, kind, 0, 0, 0, 0, 0, 0, 0, &granted[count])) ++count;
  }
  if (AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0,
                               &granted[count])) {
    ++count;
  }
  // No access list at all (as wine gives a thread) lets everyone in: it is
  // narrowed as a grant to everyone would be.
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  if (held == nullptr &&
      !AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone)) {
    everyone = nullptr;
  }
  ACL_SIZE_INFORMATION size{};
  if (held != nullptr) GetAclInformation(held, &size, sizeof size, AclSizeInformation);
  const DWORD bytes = sizeof(ACL) + size.AclBytesInUse +
                      (count + 2) * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE);
  std::vector<char> room(bytes);
  auto* guarded = reinterpret_cast<PACL>(room.data());
  bool built = InitializeAcl(guarded, bytes, ACL_REVISION) != FALSE;
  constexpr DWORD kGeneric = GENERIC_ALL | GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE;
  for (DWORD i = 0; built && i < size.AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(held, i, &entry)) {
      built = false;
      break;
    }
    auto* header = static_cast<ACE_HEADER*>(entry);
    std::vector<char> copy(static_cast<char*>(entry), static_cast<char*>(entry) + header->AceSize);
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(copy.data());
      allowed->Mask = ((allowed->Mask & kGeneric) != 0 ? all : allowed->Mask) & open;
    }
    built = AddAce(guarded, ACL_REVISION, MAXDWORD, copy.data(), header->AceSize) != FALSE;
  }
  if (built && everyone != nullptr)
    built = AddAccessAllowedAce(guarded, ACL_REVISION, open, everyone) != FALSE;
  // The owner (the user, and so every child) is otherwise let in to change
  // the list itself, whatever it says.
  SID_IDENTIFIER_AUTHORITY creator = SECURITY_CREATOR_SID_AUTHORITY;
  PSID owner = nullptr;
  if (built && AllocateAndInitializeSid(&creator, 1, SECURITY_CREATOR_OWNER_RIGHTS_RID, 0, 0, 0, 0,
                                        0, 0, 0, &owner)) {
    built = AddAccessAllowedAce(guarded, ACL_REVISION, open, owner) != FALSE;
    FreeSid(owner);
  }
  for (DWORD i = 0; built && i < count; ++i)
    built = AddAccessAllowedAce(guarded, ACL_REVISION, all, granted[i]) != FALSE;
  if (built) {
    SetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, guarded,
                    nullptr);
  }
  for (DWORD i = 0; i < count; ++i) FreeSid(granted[i]);
  if (everyone != nullptr) FreeSid(everyone);
  if (descriptor != nullptr) LocalFree(descriptor);
}

// The thread that started this program (its main thread), taken as the
// program starts.
const DWORD mainThread = GetCurrentThreadId();

// Keeps the thread `id` of this process out of its children's reach.
void GuardThread(DWORD id) {
  if (HANDLE thread = OpenThread(READ_CONTROL | WRITE_DAC, FALSE, id)) {
    GuardFromChildren(
        thread, THREAD_ALL_ACCESS,
        SYNCHRONIZE | READ_CONTROL | THREAD_QUERY_INFORMATION | THREAD_QUERY_LIMITED_INFORMATION);
    CloseHandle(thread);
  }
}

// Keeps this process and its main thread out of its children's reach: no
// child can end, suspend, write into or take a handle of it, so that a
// module cannot end the host (with status 0, say), stop it, or reach
// another worker's handles through it. Once, before the first child starts;
// each thread that starts a child is kept so too (GuardStartingThread).
void GuardThisProcess() {
  GuardFromChildren(
      GetCurrentProcess(), PROCESS_ALL_ACCESS,
      SYNCHRONIZE | READ_CONTROL | PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION);
  GuardThread(mainThread);
}

// The thread that starts a child (one of several, side by side) and waits
// for it, kept out of the children's reach the first time it does.
void GuardStartingThread() {
  thread_local bool guarded = false;
  if (!guarded && GetCurrentThreadId() != mainThread) GuardThread(GetCurrentThreadId());
  guarded = true;
}

// The handles a child inherits, and none other: a list that CreateProcess
// takes in place of "every inheritable handle", so that children started
// side by side on several threads never get each other's.
class InheritedOnly {
 public:
  explicit InheritedOnly(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T bytes = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &bytes);
    room_.resize(bytes);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(room_.data());
    if (InitializeProcThreadAttributeList(list, 1, 0, &bytes)) {
      list_ = list;
      if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
        DeleteProcThreadAttributeList(list_);
        list_ = nullptr;
      }
    }
  }
  ~InheritedOnly() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  InheritedOnly(const InheritedOnly&) = delete;
  InheritedOnly& operator=(const InheritedOnly&) = delete;
  // Null if the system keeps no such list: the child must then not start.
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> room_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// This program's own file, as the system names it; empty if it cannot say.
std::wstring ThisProgram() {
  std::wstring path(MAX_PATH, L'\0');
  while (path.size() <= 32768) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) break;
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
  return std::wstring();
}

// Starts the child suspended, its standard streams the null device, with
// nothing of this process but `inherited`; false, with the system's error in
// `startError`, if it did not start. The command line goes over in UTF-16,
// so that the child's arguments (a module's path) come back as they were,
// whatever the ANSI code page.
bool StartSuspended(const std::wstring& self, const std::string& command,
                    std::vector<HANDLE> inherited, bool endsLeftovers, PROCESS_INFORMATION& process,
                    DWORD& startError) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE null = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            &inherit, OPEN_EXISTING, 0, nullptr);
  if (null == INVALID_HANDLE_VALUE) {
    startError = GetLastError();
    return false;
  }
  inherited.push_back(null);
  const InheritedOnly only(std::move(inherited));
  if (only.list() == nullptr) {
    startError = GetLastError();
    CloseHandle(null);
    return false;
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null;
  startup.StartupInfo.hStdOutput = null;
  startup.StartupInfo.hStdError = null;
  startup.lpAttributeList = only.list();
  // A module's worker starts with no console (under wine a console of its
  // own is a console host process, started with it and costing as much);
  // the check's child keeps this one, so that programs a module starts need
  // no console host either.
  const DWORD flags =
      CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT | (endsLeftovers ? 0 : DETACHED_PROCESS);
  static std::once_flag guarded;
  std::call_once(guarded, GuardThisProcess);
  GuardStartingThread();
  const HANDLE token = ChildToken();
  std::wstring line = WideOf(command);
  const BOOL started =
      token != nullptr
          ? CreateProcessAsUserW(token, self.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                                 nullptr, nullptr, &startup.StartupInfo, &process)
          : CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                           nullptr, &startup.StartupInfo, &process);
  startError = GetLastError();
  CloseHandle(null);
  return started != FALSE;
}

}  // namespace

std::unique_ptr<Child> Child::Start(const NamedChildWork& work,
                                    const std::vector<std::string>& args, std::size_t wordCount,
                                    std::string& error, bool endsLeftovers, uint64_t heartbeatKey) {
  auto parts = std::make_unique<Parts>();
  wordCount = std::max<std::size_t>(wordCount, 1);
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  void* view =
      MapSharedWords(*parts, static_cast<DWORD>(wordCount * sizeof(uint32_t)), inherit, error);
  if (view == nullptr) return nullptr;
  HANDLE childEnd = OpenChannel(*parts, inherit, error);
  if (childEnd == INVALID_HANDLE_VALUE) {
    UnmapViewOfFile(view);
    CloseHandle(parts->mapping);
    return nullptr;
  }
  parts->readDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  const std::wstring self = ThisProgram();
  const std::string command =
      ChildCommand(Utf8Of(self), work, args, parts->mapping, wordCount, childEnd, heartbeatKey);
  parts->job = KillingJob();
  PROCESS_INFORMATION process{};
  DWORD startError = 0;
  const bool started =
      StartSuspended(self, command, {parts->mapping, childEnd}, endsLeftovers, process, startError);
  CloseHandle(childEnd);
  if (!started) {
    error = "cannot start a child (error " + std::to_string(startError) + ")";
    if (parts->job != nullptr) CloseHandle(parts->job);
    CloseHandle(parts->readDone);
    CloseHandle(parts->pipe);
    UnmapViewOfFile(view);
    CloseHandle(parts->mapping);
    return nullptr;
  }
  if (parts->job != nullptr) AssignProcessToJobObject(parts->job, process.hProcess);
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  parts->process = process.hProcess;
  // The check's child, for EndRunningChild.
  if (endsLeftovers) runningJob = parts->job;
  return std::unique_ptr<Child>(new Child(std::move(parts), static_cast<volatile uint32_t*>(view)));
}

Child::Child(std::unique_ptr<Parts> parts, volatile uint32_t* words)
    : parts_(std::move(parts)), words_(words) {}

Child::~Child() {
  Kill();
  if (parts_->job != nullptr && runningJob == parts_->job) runningJob = nullptr;
  if (parts_->reading) {
    CancelIo(parts_->pipe);
    DWORD got = 0;
    GetOverlappedResult(parts_->pipe, &parts_->read, &got, TRUE);
  }
  CloseHandle(parts_->pipe);
  CloseHandle(parts_->readDone);
  CloseHandle(parts_->process);
  if (parts_->job != nullptr) CloseHandle(parts_->job);
  UnmapViewOfFile(const_cast<uint32_t*>(words_));
  CloseHandle(parts_->mapping);
}

bool Child::Send(std::string_view data, int milliseconds) {
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  bool sent = done != nullptr;
  while (sent && !data.empty()) {
    OVERLAPPED write{};
    write.hEvent = done;
    ResetEvent(done);
    DWORD put = 0;
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 20));
    if (!WriteFile(parts_->pipe, data.data(), size, &put, &write)) {
      if (GetLastError() != ERROR_IO_PENDING) {
        sent = false;
        break;
      }
      if (WaitForSingleObject(done, static_cast<DWORD>(milliseconds)) != WAIT_OBJECT_0) {
        CancelIo(parts_->pipe);
        GetOverlappedResult(parts_->pipe, &write, &put, TRUE);
        sent = false;
        break;
      }
      if (!GetOverlappedResult(parts_->pipe, &write, &put, FALSE)) {
        sent = false;
        break;
      }
    }
    data.remove_prefix(put);
  }
  if (done != nullptr) CloseHandle(done);
  return sent;
}

bool Child::Receive(std::string& into, int milliseconds) {
  Parts& p = *parts_;
  if (p.closed) return false;
  if (!p.reading) {
    p.read = OVERLAPPED{};
    p.read.hEvent = p.readDone;
    ResetEvent(p.readDone);
    DWORD got = 0;
    if (ReadFile(p.pipe, p.buffer, sizeof p.buffer, &got, &p.read)) {
      into.append(p.buffer, got);
      return true;
    }
    if (GetLastError() != ERROR_IO_PENDING) {
      p.closed = true;
      return false;
    }
    p.reading = true;
  }
  // The read in flight, or the child's end, whichever comes first.
  HANDLE events[] = {p.readDone, p.process};
  const DWORD woke =
      WaitForMultipleObjects(2, events, FALSE, static_cast<DWORD>(std::max(milliseconds, 0)));
  if (woke != WAIT_OBJECT_0 && woke != WAIT_OBJECT_0 + 1) return true;
  DWORD got = 0;
  if (GetOverlappedResult(p.pipe, &p.read, &got, FALSE)) {
    p.reading = false;
    into.append(p.buffer, got);
    return true;
  }
  if (GetLastError() == ERROR_IO_INCOMPLETE) {
    // The child ended with the read still waiting: nothing more will come.
    CancelIo(p.pipe);
    GetOverlappedResult(p.pipe, &p.read, &got, TRUE);
    if (got > 0) into.append(p.buffer, got);
  }
  p.reading = false;
  p.closed = true;
  return false;
}

bool Child::Ended(ChildOutcome& outcome, int milliseconds) {
  Parts& p = *parts_;
  if (!p.ended) {
    if (WaitForSingleObject(p.process, static_cast<DWORD>(std::max(milliseconds, 0))) !=
        WAIT_OBJECT_0) {
      return false;
    }
    p.ended = true;
    EndedAs(p.process, p.outcome);
  }
  outcome.how = p.outcome.how;
  outcome.exitCode = p.outcome.exitCode;
  outcome.what = p.outcome.what;
  return true;
}

void Child::Kill() {
  Parts& p = *parts_;
  if (p.ended) return;
  TerminateProcess(p.process, 1);
  WaitForSingleObject(p.process, INFINITE);
  p.ended = true;
  p.outcome.how = ChildOutcome::kCrashed;
  p.outcome.what = "ended by the host";
}

void Child::LetComeToFront() {
  // Found when first needed: this program imports nothing of user32, whose
  // start-up costs every new process under wine about 45 ms.
  using AllowFunction = BOOL(WINAPI*)(DWORD);
  static const auto allow = [] {
    // From the system folder by its full path, never from a folder the
    // search order would try first.
    wchar_t path[MAX_PATH];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    constexpr wchar_t kName[] = L"\\user32.dll";
    if (length == 0 || length + std::size(kName) > MAX_PATH) return AllowFunction{nullptr};
    std::wmemcpy(path + length, kName, std::size(kName));
    HMODULE user32 = LoadLibraryW(path);
    return user32 == nullptr ? nullptr
                             : reinterpret_cast<AllowFunction>(reinterpret_cast<void (*)()>(
                                   GetProcAddress(user32, "AllowSetForegroundWindow")));
  }();
  if (allow != nullptr && !parts_->ended) allow(GetProcessId(parts_->process));
}

unsigned Child::EndLeftovers() {
  // What still runs in the job now the child has ended, it left behind; the
  // child itself may still be listed for a moment after its end. The list
  // is asked for with room for every process the job says it holds, so
  // that none goes uncounted however many the module started.
  if (parts_->job == nullptr) return 0;
  const DWORD child = GetProcessId(parts_->process);
  unsigned left = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!QueryInformationJobObject(parts_->job, JobObjectBasicAccountingInformation, &accounting,
                                   sizeof accounting, nullptr)) {
      break;
    }
    const std::size_t room = accounting.ActiveProcesses + 16;
    std::vector<ULONG_PTR> listed(room + 2);
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(listed.data());
    list->NumberOfAssignedProcesses = static_cast<DWORD>(room);
    if (QueryInformationJobObject(parts_->job, JobObjectBasicProcessIdList, list,
                                  static_cast<DWORD>(listed.size() * sizeof(ULONG_PTR)), nullptr)) {
      for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
        if (list->ProcessIdList[i] != child) ++left;
      }
      break;
    }
    if (GetLastError() != ERROR_MORE_DATA) break;  // (more started since: ask again)
  }
  TerminateJobObject(parts_->job, 1);
  return left;
}

void EndRunningChild() {
  if (HANDLE job = runningJob) TerminateJobObject(job, 1);
}

bool RunChildWorkIfAsked(int argc, char** argv, std::span<const NamedChildWork> works,
                         int& exitCode) {
  if (argc < 8 || std::string_view(argv[1]) != kChildFlag) return false;
  // No error boxes for a crash: the parent reports it.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(EndOnCrash);
  // Ctrl-C in the console is the parent's to act on.
  SetConsoleCtrlHandler(nullptr, TRUE);
  exitCode = 125;
  const NamedChildWork* found = nullptr;
  for (const NamedChildWork& work : works) {
    if (std::string_view(work.name) == argv[2]) found = &work;
  }
  const auto mapping = reinterpret_cast<HANDLE>(std::strtoull(argv[3], nullptr, 10));
  const std::size_t count = std::strtoull(argv[4], nullptr, 10);
  const auto pipe = static_cast<intptr_t>(std::strtoull(argv[5], nullptr, 10));
  const auto input = static_cast<intptr_t>(std::strtoull(argv[6], nullptr, 10));
  // What this process inherited stays its own: a process the module starts
  // gets none of it.
  for (HANDLE handle : {mapping, reinterpret_cast<HANDLE>(pipe), reinterpret_cast<HANDLE>(input)})
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
  void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, count * sizeof(uint32_t));
  if (found == nullptr || view == nullptr || count == 0) return true;
  const uint64_t key = std::strtoull(argv[7], nullptr, 10);
  ChildLink link(static_cast<volatile uint32_t*>(view), count, pipe, input == 0 ? -1 : input, key);
  std::vector<std::string> args(argv + 8, argv + argc);
  exitCode = found->work(args, link);
  return true;
}

bool StartChildrenOnThreads() {
  return true;
}

}  // namespace kcx::host
