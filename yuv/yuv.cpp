// The YUV module: identity and the two conversions between RGB and luma with
// signed colour differences.
#include "yuv.h"

#include "plugin_interface.h"

namespace {

constexpr char kName[] = "YUV";
constexpr char kAuthor[] = "Talvek";

constexpr uint32_t kVersions = KcxVersions(100, 100);
static_assert(kVersions == 0x00640064u);

// Handed out as `extra`; the module never reads or writes it.
uint32_t extraWord = 0;

}  // namespace

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  info->reserved = 0;
  info->versions = kVersions;
  info->name = kName;
  info->author = kAuthor;
  info->extra = &extraWord;
  return KCX_DONE;
}

KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  const kcx::yuv::Yuv yuv = kcx::yuv::RgbToYuv(color->red, color->green, color->blue);
  value->kind = ThreeNumbers;
  value->component1 = yuv.y;
  value->component2 = yuv.u;
  value->component3 = yuv.v;
  return KCX_DONE;
}

KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  kcx::yuv::Rgb rgb{};
  if (!kcx::yuv::YuvToRgb({value->component1, value->component2, value->component3}, rgb)) {
    return KCX_REFUSED;
  }
  color->red = rgb.red;
  color->green = rgb.green;
  color->blue = rgb.blue;
  return KCX_DONE;
}

}  // extern "C"
