// PAGEIN.KCX and HOARDER.KCX: what a module's loads do to the memory the
// reload check watches. PAGEIN, from its 10th load on, reads a byte of every
// page of the files mapped into its process (the check's program and the
// libraries it shares with it): those pages become resident, but they are
// no memory of the module's, and it conforms. HOARDER keeps 64 KiB of heap,
// written, at each load and never frees it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "broken_module.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef KCX_KEEP_HEAP

char* Keep() {
  constexpr std::size_t kKept = 64 << 10;
  char* kept = static_cast<char*>(std::malloc(kKept));
  if (kept != nullptr) std::memset(kept, 0x5A, kKept);
  return kept;
}

[[maybe_unused]] char* volatile kept = Keep();

#else

volatile unsigned char sink = 0;

// (Not instrumented: these pages hold the red zones a sanitizer poisons
// around the globals of the programs and libraries it instruments.)
#if defined(__GNUC__) || defined(__clang__)
__attribute__((no_sanitize_address))
#endif
void ReadPages(uintptr_t start, uintptr_t end, uintptr_t page) {
  for (uintptr_t at = start; at < end; at += page)
    sink = *reinterpret_cast<volatile unsigned char*>(at);
}

// How many times this module has been loaded into its process, this load
// counted: kept where unloading does not reset it, in the environment.
int LoadsSoFar() {
  constexpr const char* kName = "KCX_PAGEIN_LOADS";
#ifdef _WIN32
  char text[16] = "";
  const DWORD length = GetEnvironmentVariableA(kName, text, sizeof text);
  const int loads = (length > 0 && length < sizeof text ? std::atoi(text) : 0) + 1;
  char next[16];
  std::snprintf(next, sizeof next, "%d", loads);
  SetEnvironmentVariableA(kName, next);
#else
  const char* text = std::getenv(kName);
  const int loads = (text != nullptr ? std::atoi(text) : 0) + 1;
  char next[16];
  std::snprintf(next, sizeof next, "%d", loads);
  setenv(kName, next, 1);
#endif
  return loads;
}

// Reads every page of the read-only or executable file mappings but this
// module's own.
void PageIn() {
#ifdef _WIN32
  MEMORY_BASIC_INFORMATION own{};
  if (VirtualQuery(reinterpret_cast<const void*>(&PageIn), &own, sizeof own) == 0) return;
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  const auto* at = static_cast<const char*>(system.lpMinimumApplicationAddress);
  const auto* last = static_cast<const char*>(system.lpMaximumApplicationAddress);
  MEMORY_BASIC_INFORMATION region{};
  while (at < last && VirtualQuery(at, &region, sizeof region) != 0) {
    const DWORD readable = PAGE_READONLY | PAGE_EXECUTE_READ | PAGE_WRITECOPY |
                           PAGE_EXECUTE_WRITECOPY | PAGE_READWRITE | PAGE_EXECUTE_READWRITE;
    if (region.Type == MEM_IMAGE && region.State == MEM_COMMIT &&
        region.AllocationBase != own.AllocationBase && (region.Protect & readable) != 0 &&
        (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) == 0) {
      const auto start = reinterpret_cast<uintptr_t>(region.BaseAddress);
      ReadPages(start, start + region.RegionSize, system.dwPageSize);
    }
    at = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
  }
#else
  const auto own = reinterpret_cast<uintptr_t>(&PageIn);
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return;
  char ownPath[512] = "";
  char line[1024];
  // Twice: first the file of this module's own code, then the others.
  for (int pass = 0; pass < 2; ++pass) {
    std::rewind(maps);
    while (std::fgets(line, sizeof line, maps) != nullptr) {
      unsigned long start = 0, end = 0;
      char perms[8] = "";
      char path[512] = "";
      if (std::sscanf(line, "%lx-%lx %7s %*s %*s %*s %511s", &start, &end, perms, path) < 4)
        continue;
      if (pass == 0) {
        if (own >= start && own < end) std::strcpy(ownPath, path);
      } else if (path[0] == '/' && std::strcmp(path, ownPath) != 0 && perms[0] == 'r' &&
                 perms[1] == '-') {
        ReadPages(start, end, page);
      }
    }
  }
  std::fclose(maps);
#endif
}

[[maybe_unused]] const bool pagedIn = LoadsSoFar() >= 10 && (PageIn(), true);

#endif

}  // namespace

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
#ifdef KCX_KEEP_HEAP
  return kcx::broken::Identify(info, "HOARDER");
#else
  return kcx::broken::Identify(info, "PAGEIN");
#endif
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  return kcx::broken::Complement(color, value);
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  return kcx::broken::Restore(value, color);
}

}  // extern "C"
