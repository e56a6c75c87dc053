// ORDER.KCX: a model whose values tell the order of the calls it got. XtoRGB
// of (R, G, B) gives that colour and keeps R; RGBtoX gives (calls so far,
// the R of the last XtoRGB, the colour's red). A host that reads a line's
// value and shows it before the next line's is read shows each line's own R
// and an even count; one that reads every value first shows the last one's.
#include <initializer_list>

#include "plugin_interface.h"

#ifndef KCX_ORDER_NAME
#define KCX_ORDER_NAME "ORDER"
#endif

namespace {

int32_t calls = 0;
int32_t lastRed = -1;

}  // namespace

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  info->reserved = 0;
  info->versions = KcxVersions(1, 2);
  info->name = KCX_ORDER_NAME;
  info->author = "kcx tests";
  info->extra = nullptr;
  return KCX_DONE;
}

KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  ++calls;
  value->kind = ThreeNumbers;
  value->component1 = calls;
  value->component2 = lastRed;
  value->component3 = static_cast<int32_t>(color->red);
  return KCX_DONE;
}

KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  ++calls;
  for (int32_t c : {value->component1, value->component2, value->component3}) {
    if (c < 0 || c > 255) return KCX_REFUSED;
  }
  lastRed = value->component1;
  color->red = static_cast<uint32_t>(value->component1);
  color->green = static_cast<uint32_t>(value->component2);
  color->blue = static_cast<uint32_t>(value->component3);
  return KCX_DONE;
}

}  // extern "C"
