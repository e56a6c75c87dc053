// The library entry of every module on Windows. Loading and unloading need
// no work: every static has its initial value from the image, so the entry
// reports success for every reason (process or thread, attach or detach).
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
  return TRUE;
}
