// What `kcxhost check` measures of its own child process, and how it takes
// the child off the terminal: one source file per platform,
// check_process_posix.cpp and check_process_win32.cpp.
#ifndef KCX_HOST_CHECK_PROCESS_H
#define KCX_HOST_CHECK_PROCESS_H

#include <cstdint>

namespace kcx::host::check {

// The descriptors (on Windows, handles) this process holds open; -1 if
// that cannot be told.
long OpenDescriptorCount();

// The memory this process holds, in bytes: its resident pages (on Windows,
// its private bytes); 0 if that cannot be told.
uint64_t MemoryInUse();

// Puts this process in a session of its own, with no controlling terminal,
// so that a module's question cannot reach the user. Returns true if no
// terminal is left to open; always false on Windows, which has none to drop.
bool LeaveTerminal();

// Whether a module's question shows on screen, whatever the check's own
// process does: true on Windows, where ColorSetting shows a message box.
bool QuestionsShowOnScreen();

}  // namespace kcx::host::check

#endif  // KCX_HOST_CHECK_PROCESS_H
