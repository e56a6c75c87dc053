// The CMY module: identity and the channel complements.
#include "cmy.h"

#include "plugin_interface.h"

namespace {

constexpr char kName[] = "CMY";
constexpr char kAuthor[] = "Talvek";

constexpr uint32_t kVersions = KcxVersions(100, 101);
static_assert(kVersions == 0x00650064u);

}  // namespace

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  info->reserved = 0;
  info->versions = kVersions;
  info->name = kName;
  info->author = kAuthor;
  info->extra = nullptr;
  return KCX_DONE;
}

KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  const kcx::cmy::Cmy cmy = kcx::cmy::RgbToCmy(color->red, color->green, color->blue);
  value->kind = ThreeNumbers;
  value->component1 = cmy.cyan;
  value->component2 = cmy.magenta;
  value->component3 = cmy.yellow;
  return KCX_DONE;
}

KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  kcx::cmy::Rgb rgb{};
  if (!kcx::cmy::CmyToRgb({value->component1, value->component2, value->component3}, rgb)) {
    return KCX_REFUSED;
  }
  color->red = rgb.red;
  color->green = rgb.green;
  color->blue = rgb.blue;
  return KCX_DONE;
}

}  // extern "C"
