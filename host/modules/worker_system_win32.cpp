// A module worker's watch on the faults Windows keeps from the host.
//
// The loader runs a module's DllMain (its static constructors and
// destructors) under a handler of its own: a fault there fails LoadLibrary
// with an error number, or is swallowed by FreeLibrary. A vectored handler
// sees every exception first; it only records the first fault while the
// loader runs the module's code, which the process then ends with, once the
// loader is done. (A module that handles an exception of its own in its
// DllMain is therefore told as a crash if its load fails, or at unload.)
//
// A module built by this toolchain carries its own C++ runtime: an
// exception that leaves it is not seen by the worker's runtime, but ends in
// the module's terminate handler, which says "terminate called after
// throwing ..." on the C runtime's standard error and calls abort. The
// worker keeps that standard error in a buffer of its own, and its abort
// handler tells the one from a plain abort.
#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "modules/worker_system.h"
#include "modules/worker_wire.h"

namespace kcx::host {
namespace {

using namespace wire;

ChildLink* watched = nullptr;
std::atomic<bool> inLoader{false};
std::atomic<DWORD> loaderFault{0};

// What the module writes on standard error, the last of it: a full buffer
// goes to the null device, the worker's standard error.
char errorText[1 << 16];
constexpr std::string_view kTerminated = "terminate called after throwing";

LONG CALLBACK RecordLoaderFault(EXCEPTION_POINTERS* exception) {
  const DWORD code = exception->ExceptionRecord->ExceptionCode;
  // Errors only, not the notices that OutputDebugString and the like raise.
  if (code >= 0xC0000000u && inLoader.load()) {
    DWORD none = 0;
    loaderFault.compare_exchange_strong(none, code);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

void OnAbort(int) {
  const uint32_t stage = AreaOf(watched->words()).stage;
  const std::string_view written(errorText, sizeof errorText);
  const std::string text = written.find(kTerminated) != std::string_view::npos
                               ? "threw a C++ exception" + StagePlace(stage)
                               : "crashed" + StagePlace(stage) + " (abort)";
  const Header header{kFault, 0, static_cast<uint32_t>(text.size())};
  watched->Send(std::string(reinterpret_cast<const char*>(&header), sizeof header) + text);
  // The status abort would end with; the host has the report.
  TerminateProcess(GetCurrentProcess(), 3);
}

}  // namespace

void WatchLoaderFaults() {
  AddVectoredExceptionHandler(1, RecordLoaderFault);
}

void WatchModuleFaults(ChildLink& link) {
  watched = &link;
  WatchLoaderFaults();
  std::setvbuf(stderr, errorText, _IOFBF, sizeof errorText);
  std::signal(SIGABRT, OnAbort);
}

void BeginLoaderCall() {
  loaderFault = 0;
  inLoader = true;
}

void EndLoaderCall(bool judged) {
  inLoader = false;
  const DWORD code = loaderFault.load();
  if (judged && code != 0) TerminateProcess(GetCurrentProcess(), code);
}

int RunWorker(ChildLink& link, const std::function<int()>& serve) {
  WatchModuleFaults(link);
  return serve();
}

uint64_t ChannelIdentity(intptr_t) {
  return 0;
}

}  // namespace kcx::host
