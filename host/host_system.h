// The few things the host asks of the operating system, for POSIX systems and
// for Windows: terminals, its own folder, the user's settings folder and the
// conversion of code page 932 text.
#ifndef KCX_HOST_HOST_SYSTEM_H
#define KCX_HOST_HOST_SYSTEM_H

#include <string>
#include <string_view>

namespace kcx::host {

bool StdinIsTerminal();
bool StdoutIsTerminal();

// Sets the console up for UTF-8 output (Windows). True if standard output is
// a terminal that shows 24-bit ANSI colours.
bool PrepareConsole();

// The window that owns a dialog a module shows: the console's on Windows,
// none elsewhere.
void* OwnerWindow();

// The folder that holds the running program; `argv0` is the fallback.
std::string ExecutableFolder(const char* argv0);

// The folder of the user's settings files, in which the host keeps
// "kcxhost/kcxhost.ini": $XDG_CONFIG_HOME if it is an absolute path, else
// ~/.config; on Windows %APPDATA%. Empty when none can be found.
std::string UserConfigFolder();

// Code page 932 text as UTF-8, with U+FFFD for what does not convert; false
// if the system has no converter (the caller then keeps ASCII alone).
bool ConvertCp932(std::string_view cp932, std::string& utf8);

}  // namespace kcx::host

#endif  // KCX_HOST_HOST_SYSTEM_H
