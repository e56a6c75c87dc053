// CRASH.KCX: a colour-model module that crashes, for the tests of a host
// that must survive one. It is built into a folder of its own, so that no
// host finds it among the real modules.
//
//   KCX_CRASH_IN=PluginInfo|PluginInitialize|RGBtoX|XtoRGB|ColorSetting|load|unload
//                the export that crashes (RGBtoX when unset), or the
//                module's constructor (load) or destructor (unload)
//   KCX_CRASH_BY=segv|fpe|trap|stack|hang|alloc|throw|exit|exit124|abort|close
//                how: a write through a null pointer, an integer division by
//                zero, a trap instruction, a recursion that runs out of
//                stack, a loop that never ends, one that allocates and frees
//                for ever, in blocks too large for a per-thread cache (so
//                that a host which stops it from outside finds the
//                allocator's lock held), a C++ exception thrown through the
//                export, exit(3), exit(124) (the code a worker whose channel
//                is gone ends with), abort(), or (on POSIX) closing every
//                descriptor past the standard streams and going on (segv
//                when unset)
//   KCX_CRASH_BY=census|forge|endhost|spawn
//                on Windows, in RGBtoX, instead of failing: gives the count
//                of the sections, pipes and files (disk or console) it holds
//                as its three numbers; writes "FORGED by a module" into
//                every file or console it holds; ends its parent with status
//                0; or starts a suspended copy of its own program, breaking
//                away from the job it is in if it can, and writes the new
//                process's id into the file KCX_TEST_PID_FILE names
//   KCX_CRASH_SIGDFL=1
//                at load, sets SIGSEGV's action back to the default: a module
//                that would turn off a host's own handler for every module
//   KCX_CRASH_AFTER=N
//                the export works N times before it fails (0 when unset)
//   KCX_CRASH_BY=at16|at1|unterminated|long
//                or, in PluginInfo and RGBtoX, by handing out a text the host
//                cannot read: at address 0x10 or 1, one with no NUL before an
//                unmapped page, or one of 5000 bytes; RGBtoX then gives a
//                Text value, PluginInfo the name (or, with
//                KCX_CRASH_TEXT=author, the author)
//   KCX_SETTING_CHANGES=file|results
//                what its settings command changes, for the host's report of
//                it: a line added to the settings file with its results
//                unchanged, or its results (each channel inverted) with the
//                file untouched; nothing when unset
//
// Until then it is a model of its own, "CRASH", whose value is the colour's
// channels as three numbers. It is built without sanitizers, so that each
// crash is the real fault and not a sanitizer's report of it.
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "plugin_interface.h"

namespace {

// Calls of the failing export so far, for KCX_CRASH_AFTER. The host calls a
// module from one thread at a time.
long callsSoFar = 0;

bool CrashesIn(const char* name) {
  const char* chosen = std::getenv("KCX_CRASH_IN");
  return std::strcmp(chosen != nullptr ? chosen : "RGBtoX", name) == 0;
}

// Whether this call of the export is one that fails; counts it.
bool FailsNow(const char* name) {
  if (!CrashesIn(name)) return false;
  const char* after = std::getenv("KCX_CRASH_AFTER");
  return callsSoFar++ >= (after != nullptr ? std::atol(after) : 0);
}

// Kept out of the compiler's sight, so that each fault happens at run time
// (1 / x, for one, is compiled without a division).
volatile int zero = 0;
volatile int one = 1;
int* volatile nowhere = nullptr;

// Set by a settings command that changes the results.
bool inverted = false;

uint32_t Shown(uint32_t channel) {
  return inverted ? 255 - (channel & 0xFF) : channel;
}

int Deeper(int depth) {
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  return zero == 0 ? Deeper(depth + 1) + frame[0] : 0;
}

const char* CrashBy() {
  const char* how = std::getenv("KCX_CRASH_BY");
  return how != nullptr ? how : "segv";
}

// A text that ends in an unmapped page, with no NUL before it.
const char* Unterminated() {
#ifdef _WIN32
  constexpr std::size_t page = 4096;
  void* pages = VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (pages == nullptr) return "VirtualAlloc failed";
  auto* bytes = static_cast<char*>(pages);
  std::memset(bytes, 'A', page);
  DWORD old = 0;
  VirtualProtect(bytes + page, page, PAGE_NOACCESS, &old);
#else
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) return "mmap failed";
  auto* bytes = static_cast<char*>(pages);
  std::memset(bytes, 'A', page);
  mprotect(bytes + page, page, PROT_NONE);
#endif
  return bytes + page - 100;
}

char longText[5001];

// The bad text KCX_CRASH_BY asks for.
const char* BadText() {
  const char* by = CrashBy();
  if (std::strcmp(by, "at16") == 0) return reinterpret_cast<const char*>(std::uintptr_t{0x10});
  if (std::strcmp(by, "at1") == 0) return reinterpret_cast<const char*>(std::uintptr_t{1});
  if (std::strcmp(by, "unterminated") == 0) return Unterminated();
  if (std::strcmp(by, "long") == 0) {
    std::memset(longText, 'L', sizeof longText - 1);
    return longText;
  }
  return "";
}

#ifdef _WIN32
// Handle values are multiples of 4 from 4 up, far below this in a small
// process.
constexpr uintptr_t kHighestHandle = 0x10000;

// The sections, pipes and files this process holds.
void CountHandles(int32_t counts[3]) {
  counts[0] = counts[1] = counts[2] = 0;
  for (uintptr_t value = 4; value < kHighestHandle; value += 4) {
    HANDLE handle = reinterpret_cast<HANDLE>(value);
    DWORD flags = 0;
    if (!GetHandleInformation(handle, &flags)) continue;
    if (void* view = MapViewOfFile(handle, FILE_MAP_READ, 0, 0, 1)) {
      UnmapViewOfFile(view);
      ++counts[0];
      continue;
    }
    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_PIPE) ++counts[1];
    if (type == FILE_TYPE_DISK || type == FILE_TYPE_CHAR) ++counts[2];
  }
}

void Forge() {
  constexpr char kForged[] = "FORGED by a module\n";
  for (uintptr_t value = 4; value < kHighestHandle; value += 4) {
    HANDLE handle = reinterpret_cast<HANDLE>(value);
    DWORD flags = 0;
    if (!GetHandleInformation(handle, &flags)) continue;
    const DWORD type = GetFileType(handle);
    if (type != FILE_TYPE_DISK && type != FILE_TYPE_CHAR) continue;
    DWORD put = 0;
    WriteFile(handle, kForged, sizeof kForged - 1, &put, nullptr);
  }
}

// This process's parent, by the system's list of processes.
DWORD ParentId() {
  using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  // ProcessBasicInformation: its last field but one is the parent's id.
  const auto query = reinterpret_cast<Query>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
  ULONG_PTR basic[6] = {};
  if (query == nullptr || query(GetCurrentProcess(), 0, basic, sizeof basic, nullptr) != 0)
    return 0;
  return static_cast<DWORD>(basic[5]);
}

void EndHost() {
  if (HANDLE parent = OpenProcess(PROCESS_TERMINATE, FALSE, ParentId())) {
    TerminateProcess(parent, 0);
    CloseHandle(parent);
  }
}

void Spawn() {
  char self[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  char command[] = "kcxhost --version";
  if (!CreateProcessA(self, command, nullptr, nullptr, FALSE,
                      CREATE_SUSPENDED | CREATE_BREAKAWAY_FROM_JOB, nullptr, nullptr, &startup,
                      &process) &&
      !CreateProcessA(self, command, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                      &startup, &process)) {
    return;
  }
  if (const char* path = std::getenv("KCX_TEST_PID_FILE")) {
    if (std::FILE* file = std::fopen(path, "w")) {
      std::fprintf(file, "%lu\n", static_cast<unsigned long>(process.dwProcessId));
      std::fclose(file);
    }
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

// Does what KCX_CRASH_BY asks of RGBtoX on Windows alone; false if it asks
// for none of it.
bool DoneOnWindows(XValue* value) {
  const char* by = CrashBy();
  if (std::strcmp(by, "census") == 0) {
    int32_t counts[3];
    CountHandles(counts);
    value->kind = ThreeNumbers;
    value->component1 = counts[0];
    value->component2 = counts[1];
    value->component3 = counts[2];
    return true;
  }
  if (std::strcmp(by, "forge") == 0) {
    Forge();
  } else if (std::strcmp(by, "endhost") == 0) {
    EndHost();
  } else if (std::strcmp(by, "spawn") == 0) {
    static bool spawned = false;
    if (!spawned) Spawn();
    spawned = true;
  } else {
    return false;
  }
  value->kind = ThreeNumbers;
  value->component1 = value->component2 = value->component3 = 0;
  return true;
}
#endif

bool HandsOutText() {
  const char* by = CrashBy();
  return std::strcmp(by, "at16") == 0 || std::strcmp(by, "at1") == 0 ||
         std::strcmp(by, "unterminated") == 0 || std::strcmp(by, "long") == 0;
}

// Fails as KCX_CRASH_BY says when this call of `name` is to fail; true if
// the call is then to hand out a bad text instead.
bool FailIf(const char* name) {
  if (!FailsNow(name)) return false;
  if (HandsOutText()) return true;
  const char* by = CrashBy();
  if (std::strcmp(by, "hang") == 0) {
    // A volatile read each time round: a loop with no side effect at all
    // would be undefined behaviour, not a hang.
    while (one != 0) {
    }
  } else if (std::strcmp(by, "alloc") == 0) {
    while (one != 0) {
      void* volatile block = std::malloc(100000);
      std::free(block);
    }
  } else if (std::strcmp(by, "throw") == 0) {
    throw std::runtime_error("thrown by CRASH.KCX");
  } else if (std::strcmp(by, "exit") == 0) {
    std::exit(3);
  } else if (std::strcmp(by, "exit124") == 0) {
    std::exit(124);
  } else if (std::strcmp(by, "abort") == 0) {
    std::abort();
  } else if (std::strcmp(by, "close") == 0) {
#ifndef _WIN32
    for (int fd = 3; fd < 65536; ++fd) close(fd);
#endif
  } else if (std::strcmp(by, "fpe") == 0) {
    zero = one / zero;
  } else if (std::strcmp(by, "trap") == 0) {
    __builtin_trap();
  } else if (std::strcmp(by, "stack") == 0) {
    zero = Deeper(0);
  } else {
    *nowhere = 1;
  }
  return false;
}

// The module's own load and unload: a constructor and a destructor that fail
// as asked, as a C++ module's static objects would.
struct LoadAndUnload {
  LoadAndUnload() {
    const char* sigdfl = std::getenv("KCX_CRASH_SIGDFL");
    if (sigdfl != nullptr && std::strcmp(sigdfl, "1") == 0) std::signal(SIGSEGV, SIG_DFL);
    FailIf("load");
  }
  ~LoadAndUnload() { FailIf("unload"); }
} loadAndUnload;

bool TextIsAuthor() {
  const char* text = std::getenv("KCX_CRASH_TEXT");
  return text != nullptr && std::strcmp(text, "author") == 0;
}

}  // namespace

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  const bool bad = FailIf("PluginInfo");
  info->reserved = 0;
  info->versions = KcxVersions(1, 1);
  info->name = bad && !TextIsAuthor() ? BadText() : "CRASH";
  info->author = bad && TextIsAuthor() ? BadText() : "Test";
  info->extra = nullptr;
  return KCX_DONE;
}

KCX_EXPORT int32_t KCX_CALL PluginInitialize(const PluginHostInfo*) {
  FailIf("PluginInitialize");
  return KCX_DONE;
}

KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
#ifdef _WIN32
  if (DoneOnWindows(value)) return KCX_DONE;
#endif
  if (FailIf("RGBtoX")) {
    value->kind = Text;
    value->text = BadText();
    return KCX_DONE;
  }
  value->kind = ThreeNumbers;
  value->component1 = static_cast<int32_t>(Shown(color->red));
  value->component2 = static_cast<int32_t>(Shown(color->green));
  value->component3 = static_cast<int32_t>(Shown(color->blue));
  return KCX_DONE;
}

KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  FailIf("XtoRGB");
  color->red = static_cast<uint32_t>(value->component1) & 0xFF;
  color->green = static_cast<uint32_t>(value->component2) & 0xFF;
  color->blue = static_cast<uint32_t>(value->component3) & 0xFF;
  return KCX_DONE;
}

KCX_EXPORT int32_t KCX_CALL ColorSetting(const PluginHostInfo* host) {
  FailIf("ColorSetting");
  const char* changes = std::getenv("KCX_SETTING_CHANGES");
  if (changes != nullptr && std::strcmp(changes, "results") == 0) inverted = !inverted;
  if (changes != nullptr && std::strcmp(changes, "file") == 0) {
    if (std::FILE* file = std::fopen(host->iniPath, "a")) {
      std::fputs("[CRASH]\nTouched=1\n", file);
      std::fclose(file);
    }
  }
  return KCX_DONE;
}

}  // extern "C"
