// CRASH.KCX: a colour-model module that crashes, for the tests of a host
// that must survive one. It is built into a folder of its own, so that no
// host finds it among the real modules.
//
//   KCX_CRASH_IN=PluginInfo|PluginInitialize|RGBtoX|XtoRGB|ColorSetting
//                the export that crashes (RGBtoX when unset)
//   KCX_CRASH_BY=segv|fpe|trap|stack
//                how: a write through a null pointer, an integer division by
//                zero, a trap instruction, or a recursion that runs out of
//                stack (segv when unset)
//
// Until then it is a model of its own, "CRASH", whose value is the colour's
// channels as three numbers. It is built without sanitizers, so that each
// crash is the real fault and not a sanitizer's report of it.
#include <cstdlib>
#include <cstring>

#include "plugin_interface.h"

namespace {

bool CrashesIn(const char* name) {
  const char* chosen = std::getenv("KCX_CRASH_IN");
  return std::strcmp(chosen != nullptr ? chosen : "RGBtoX", name) == 0;
}

// Kept out of the compiler's sight, so that each fault happens at run time
// (1 / x, for one, is compiled without a division).
volatile int zero = 0;
volatile int one = 1;
int* volatile nowhere = nullptr;

int Deeper(int depth) {
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  return zero == 0 ? Deeper(depth + 1) + frame[0] : 0;
}

void CrashIf(const char* name) {
  if (!CrashesIn(name)) return;
  const char* how = std::getenv("KCX_CRASH_BY");
  const char* by = how != nullptr ? how : "segv";
  if (std::strcmp(by, "fpe") == 0) {
    zero = one / zero;
  } else if (std::strcmp(by, "trap") == 0) {
    __builtin_trap();
  } else if (std::strcmp(by, "stack") == 0) {
    zero = Deeper(0);
  } else {
    *nowhere = 1;
  }
}

}  // namespace

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  CrashIf("PluginInfo");
  info->reserved = 0;
  info->versions = KcxVersions(1, 1);
  info->name = "CRASH";
  info->author = "Test";
  info->extra = nullptr;
  return KCX_DONE;
}

KCX_EXPORT int32_t KCX_CALL PluginInitialize(const PluginHostInfo*) {
  CrashIf("PluginInitialize");
  return KCX_DONE;
}

KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  CrashIf("RGBtoX");
  value->kind = ThreeNumbers;
  value->component1 = static_cast<int32_t>(color->red);
  value->component2 = static_cast<int32_t>(color->green);
  value->component3 = static_cast<int32_t>(color->blue);
  return KCX_DONE;
}

KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  CrashIf("XtoRGB");
  color->red = static_cast<uint32_t>(value->component1) & 0xFF;
  color->green = static_cast<uint32_t>(value->component2) & 0xFF;
  color->blue = static_cast<uint32_t>(value->component3) & 0xFF;
  return KCX_DONE;
}

KCX_EXPORT int32_t KCX_CALL ColorSetting(const PluginHostInfo*) {
  CrashIf("ColorSetting");
  return KCX_DONE;
}

}  // extern "C"
