// The CMY module: identity and the channel complements.
#include "cmy.h"

#include "plugin_interface.h"

namespace {

// Three C exports fill the caller's records in place, and both conversions return the status that
// cmy.h gives them.
constexpr char kName[] = "CMY";
constexpr char kAuthor[] = "Talvek";

// The first argument is the low half: 100 is 0x64, with 101, 0x65, above it.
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
  return kcx::cmy::RgbToXRecord(*color, *value);
}

// A component of -1 or 256 gives KCX_REFUSED and leaves the colour as it was.
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  return kcx::cmy::XtoRgbRecord(*value, *color);
}

}  // extern "C"
