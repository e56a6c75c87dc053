// HEAPTEXT.KCX: a text model (each channel's complement as six hexadecimal
// digits, "RRGGBB") whose RGBtoX text lies in a heap buffer, outside the
// module's own image. It stays valid, but nothing a check can see says so.
#include <cstdlib>

#include "broken_module.h"

namespace {

char* buffer = nullptr;

}  // namespace

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  return kcx::broken::Identify(info, "HEAPTEXT");
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  if (buffer == nullptr) buffer = static_cast<char*>(std::malloc(7));
  kcx::broken::WriteHexComplement(color, buffer);
  value->kind = Text;
  value->text = buffer;
  return KCX_DONE;
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  return kcx::broken::ReadHexComplement(value, color);
}

}  // extern "C"
