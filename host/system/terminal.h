// The host's terminal: whether each standard stream is one, reading what it
// has without buffering, and showing code page 932 text on it. One file per
// platform: terminal_posix.cpp, terminal_win32.cpp.
#ifndef KCX_HOST_TERMINAL_H
#define KCX_HOST_TERMINAL_H

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace kcx::host {

bool StdinIsTerminal();
bool StderrIsTerminal();
bool StdoutIsTerminal();

// Where a module's yes/no question is answered: "the terminal" (POSIX, on
// the controlling terminal, answered y or n) or "a message box" (Windows).
// Empty when the program has no controlling terminal: the question then gets
// No at once.
std::string QuestionPlace();
// How the question is answered there: "y or n once it is shown (keys typed
// before it do not count)", "Yes or No".
std::string_view QuestionAnswers();

// How many times the interrupt key (Ctrl-C) was taken by a handler of this
// program that lets it go on (the line mode's): a wait the user may cut
// short looks at it. Counted in the handler.
inline volatile std::sig_atomic_t& InterruptsTaken() {
  static volatile std::sig_atomic_t count = 0;
  return count;
}

// Sets the console up for UTF-8 output (Windows). True if standard output is
// a terminal that shows 24-bit ANSI colours.
bool PrepareConsole();

// The window that owns a dialog a module shows: the console's on Windows,
// none elsewhere.
void* OwnerWindow();

// Reads what `in` has, up to `size` bytes, with no buffering of its own: a
// terminal gives a line as soon as it is typed. 0 at the end of the input
// or on an error.
std::size_t ReadSome(std::FILE* in, char* buffer, std::size_t size);

// Standard output carries bytes as they are written (on Windows, no CR
// before each LF): for a picture written to it.
void StandardOutputTakesBytes();

// Code page 932 text as UTF-8, with U+FFFD for what does not convert; false
// if the system has no converter (the caller then keeps ASCII alone).
bool ConvertCp932(std::string_view cp932, std::string& utf8);

}  // namespace kcx::host

#endif  // KCX_HOST_TERMINAL_H
