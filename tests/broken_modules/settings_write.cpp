// SETTINGSWRITE.KCX: PluginInitialize adds its default setting to the
// settings file it is given, which it must only read.
#include <cstdio>

#include "broken_module.h"

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  return kcx::broken::Identify(info, "SETTINGSWRITE");
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  return kcx::broken::Complement(color, value);
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  return kcx::broken::Restore(value, color);
}
KCX_EXPORT int32_t KCX_CALL PluginInitialize(const PluginHostInfo* host) {
  if (std::FILE* file = std::fopen(host->iniPath, "a")) {
    std::fputs("SettingsWriteScale=0\n", file);
    std::fclose(file);
  }
  return KCX_DONE;
}

}  // extern "C"
