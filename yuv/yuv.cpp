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
  return kcx::yuv::RgbToXRecord(*color, *value);
}

KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  return kcx::yuv::XtoRgbRecord(*value, *color);
}

}  // extern "C"
