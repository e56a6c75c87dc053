// SMALLBUFFER.KCX: a text model ("rgb(R,G,B)" of the colour's complement)
// whose RGBtoX writes its text into a static buffer too small for it: 17
// bytes into 12 for most colours. Nothing shows it unless the module is
// built with AddressSanitizer, which then ends the program with a report on
// standard error.
#include <cstdio>
#include <cstring>

#include "broken_module.h"

namespace {

char text[12];

}  // namespace

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  return kcx::broken::Identify(info, "SMALLBUFFER");
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  char made[32];
  std::snprintf(made, sizeof made, "rgb(%u,%u,%u)", 255 - color->red, 255 - color->green,
                255 - color->blue);
  std::memcpy(text, made, std::strlen(made) + 1);  // the fault: up to 17 bytes
  value->kind = Text;
  value->text = text;
  return KCX_DONE;
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  if (value->text == nullptr) return KCX_REFUSED;
  unsigned channels[3];
  char end = 0;
  if (std::sscanf(value->text, "rgb(%u,%u,%u)%c", &channels[0], &channels[1], &channels[2], &end) !=
      3)
    return KCX_REFUSED;
  XValue numbers = *value;
  numbers.component1 = static_cast<int32_t>(channels[0] & 0xFFFF);
  numbers.component2 = static_cast<int32_t>(channels[1] & 0xFFFF);
  numbers.component3 = static_cast<int32_t>(channels[2] & 0xFFFF);
  return kcx::broken::Restore(&numbers, color);
}

}  // extern "C"
