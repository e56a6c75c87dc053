// Calls into a module that survive the module crashing or hanging.
//
// A module runs inside the host's process, so a fault in it (a bad pointer,
// a division by zero, a trap, a runaway recursion) would end the host and
// every other model with it, and a call that never returns would hang it. On
// POSIX systems a call made through CallGuarded catches the fault signals the
// call raises (SIGSEGV, SIGBUS, SIGFPE, SIGILL) and, for a timed call, stops
// it once it has run past the time limit; either way it returns from the call
// at once and says what happened; the host then stops using that module and
// goes on with the others.
//
// Why this is sound:
//  - A fault is the module's only while a guard is active on the thread it
//    happens on: during the module's call or the host's bounded copy of what
//    the module handed out (CopyModuleText), which is plain loads and stores.
//    Any other fault is the host's own bug: the handler puts back the handler
//    there was before (the default action, or a sanitizer's report) and the
//    fault happens again under it, so the host crashes as it would unguarded.
//  - While a guard is active the host holds nothing: no lock, no allocation
//    under way, no stdio. The jump out of the signal handler abandons only the
//    module's frames and the guard's own, which own nothing (the call is a
//    plain function with a trivially destructible context), so nothing is
//    left half-done. The module's own state may be; it is never called again.
//  - The handler runs on an alternate signal stack, so that a call that ran
//    out of stack is caught too. Each thread has its own: the guard installs
//    one on every thread the first time it makes a guarded call there (unless
//    the thread has one already, as a sanitizer's runtime sets up), and takes
//    it down when the thread ends.
//  - The jump restores no signal mask (that would be a system call on every
//    guarded call): the handlers are installed with SA_NODEFER, so no signal
//    is left blocked by leaving them.
//
// The time limit costs no system call per call. A timed call marks a
// per-thread counter on the way in and on the way out (plain stores); one
// watchdog thread, started with the first timed call, looks at the counters
// a few times a second. A call it sees running with the same count for the
// whole limit is interrupted: the watchdog sends that thread a real-time signal
// (pthread_kill), and the handler, on finding that very call still running,
// jumps out of it. A signal that comes after the call returned finds a
// different count, and is ignored.
//
// What this cannot do: undo what the module did before it crashed (a module
// that wrote over the host's memory has done that), stop a module that
// blocks the interrupt signal, or catch a module that ends the process
// itself (abort, exit). Only a child process contains those, at the price of
// a process and a round trip per call, which the host pays only in
// `kcxhost check`. Under ThreadSanitizer the interrupt reaches a thread only
// when it next calls into the sanitizer's runtime, which a module spinning in
// its own code never does. Elsewhere than POSIX (kcxhost.exe) the call is
// made unguarded and untimed.
#ifndef KCX_HOST_MODULE_GUARD_H
#define KCX_HOST_MODULE_GUARD_H

#include <chrono>
#include <cstddef>
#include <string>
#include <type_traits>

namespace kcx::host {

// Why a guarded call did not return.
struct CallFailure {
  int signal = 0;         // the fault signal it raised, or 0
  bool timedOut = false;  // it ran past the time limit
};

// The time limit of every timed call from now on, on every thread; zero (the
// default) for none.
void SetCallTimeLimit(std::chrono::milliseconds limit);
std::chrono::milliseconds CallTimeLimit();

// Runs call(context). True if it returned; false, with `failure` set, if it
// raised a fault signal or (when `timed`) ran past the time limit, which
// ended it where it was. Nothing that `call` owns is destroyed then: the
// module's export frames hold nothing that needs it, and neither may the
// caller's code between here and the module.
bool CallGuarded(void (*call)(void*), void* context, bool timed, CallFailure& failure);

// The same for any callable: the lambda is run from CallGuarded.
template <typename Call>
bool Guarded(Call&& call, bool timed, CallFailure& failure) {
  auto run = [](void* context) { (*static_cast<std::remove_reference_t<Call>*>(context))(); };
  return CallGuarded(run, &call, timed, failure);
}

// Copies the NUL-terminated `text` a module handed out into `buffer`, the
// NUL included, reading at most `size` bytes. False if there is no NUL among
// them. Call it inside the guarded call: a bad pointer then faults as the
// module's call would. It allocates nothing and calls nothing.
bool CopyModuleText(const char* text, char* buffer, std::size_t size);

// "segmentation fault" for SIGSEGV, and so on; "no return within 5 seconds"
// for a call that ran past the limit.
std::string DescribeFailure(const CallFailure& failure);

}  // namespace kcx::host

#endif  // KCX_HOST_MODULE_GUARD_H
