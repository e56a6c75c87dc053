// The DWORD module: identity and the packing of the colour into one number.
#include "dword.h"

#include "plugin_interface.h"

namespace {

constexpr char kName[] = "DWORD";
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
  return kcx::dword::RgbToXRecord(*color, *value);
}

KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  return kcx::dword::XtoRgbRecord(*value, *color);
}

}  // extern "C"
