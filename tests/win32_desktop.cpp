// Keeps wine's desktop open for a test run (the fixture of every test under
// wine). wine closes its desktop, and with it the display it was opened on,
// a moment after the last program that uses it ends; the next program opens
// it anew on its own display, or on none. A test run whose tests have no
// display except the question's would then lose the message boxes. This
// program opens the desktop on the run's display and holds it until killed.
#include <windows.h>

#include <cstdio>

int main() {
  // Opens the desktop, or joins it, and returns once it is there.
  if (GetDesktopWindow() == nullptr) return 1;
  std::puts("ready");
  std::fflush(stdout);
  Sleep(INFINITE);
  return 0;
}
