// Calls into a module that survive the module crashing.
//
// A module runs inside the host's process, so a fault in it (a bad pointer,
// a division by zero, a trap, a runaway recursion) would end the host and
// every other model with it. On POSIX systems a call made through
// CallGuarded catches the fault signals the call raises (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL), returns from the call at once and reports the signal; the
// host then stops using that module and goes on with the others.
//
// What this cannot do: undo what the module did before it crashed (a module
// that wrote over the host's memory has done that), stop a module that hangs,
// or catch a module that ends the process itself (abort, exit). Only a child
// process contains those, at the price of a process and a round trip per
// call, which the host pays only in `kcxhost check`. A guarded call costs a
// few nanoseconds more than a plain one: no system call is made on the way
// in or out.
//
// Faults outside a guarded call go to whoever handled them before (the
// default action, or a sanitizer's report). Elsewhere than POSIX the call is
// made unguarded.
#ifndef KCX_HOST_MODULE_GUARD_H
#define KCX_HOST_MODULE_GUARD_H

#include <string>
#include <type_traits>

namespace kcx::host {

// Runs call(context). True if it returned; false, with `signal` set, if it
// raised a fault signal, which ended it where it was. Nothing that `call`
// owns is destroyed then: the module's export frames hold nothing that needs
// it, and neither may the caller's code between here and the module.
bool CallGuarded(void (*call)(void*), void* context, int& signal);

// The same for any callable: the lambda is run from CallGuarded.
template <typename Call>
bool Guarded(Call&& call, int& signal) {
  auto run = [](void* context) { (*static_cast<std::remove_reference_t<Call>*>(context))(); };
  return CallGuarded(run, &call, signal);
}

// "segmentation fault" for SIGSEGV, and so on, for messages.
std::string DescribeSignal(int signal);

}  // namespace kcx::host

#endif  // KCX_HOST_MODULE_GUARD_H
