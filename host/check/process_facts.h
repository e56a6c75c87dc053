// What `kcxhost check` measures of its own child process, and how it takes
// the child off the terminal: one source file per platform,
// process_facts_posix.cpp and process_facts_win32.cpp.
#ifndef KCX_HOST_CHECK_PROCESS_FACTS_H
#define KCX_HOST_CHECK_PROCESS_FACTS_H

#include <cstdint>

namespace kcx::host::check {

// The descriptors (on Windows, handles) this process holds open; -1 if
// that cannot be told.
long OpenDescriptorCount();

// The private memory this process holds, in bytes: its resident anonymous
// pages, not those of mapped files (on Windows, its private bytes); 0 if
// that cannot be told.
uint64_t MemoryInUse();

// Puts this process in a session of its own, with no controlling terminal,
// so that a module's question cannot reach the user. Returns true if no
// terminal is left to open; always false on Windows, which has none to drop.
bool LeaveTerminal();

// Whether a module's question shows on screen, whatever the check's own
// process does: true on Windows, where ColorSetting shows a message box.
bool QuestionsShowOnScreen();

// Whether `address` lies in the loaded image (its mapped segments) of the
// module that holds `inModule`; true where that cannot be told.
bool InSameImage(const void* address, const void* inModule);

// For the check's own process: a SIGINT, SIGTERM or SIGHUP (a Ctrl-C, a CI
// job's timeout) ends the running child at once and is noted, so that the
// check can remove what it made and then end with that signal. Nothing on
// Windows, where the child's job ends with the check.
void CatchInterrupts();
// The signal that interrupted the check, or 0.
int Interruption();
// Ends this process with the signal that interrupted it.
[[noreturn]] void EndWithInterruption();
// For the child: the signals' default actions back, as a module expects them.
void DefaultSignals();

}  // namespace kcx::host::check

#endif  // KCX_HOST_CHECK_PROCESS_FACTS_H
