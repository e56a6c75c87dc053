// The CMYK module: identity and the two conversions, exchanged as one line of
// text that the module writes and reads back.
#include "cmyk.h"

#include "plugin_interface.h"

namespace {

constexpr char kName[] = "CMYK";
constexpr char kAuthor[] = "Talvek";

// The halves are the other way round from the other modules: 0x00640065.
constexpr uint32_t kVersions = KcxVersions(101, 100);
static_assert(kVersions == 0x00640065u);

// Handed out as `extra`; the module never reads or writes it.
uint32_t extraWord = 0;

// The value text. Every RGBtoX overwrites it, so a text handed out stays valid
// until the next RGBtoX; the host copies it if it wants to keep it.
char valueText[kcx::cmyk::kTextBufferSize];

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
  return kcx::cmyk::RgbToXRecord(*color, *value, valueText);
}

KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  return kcx::cmyk::XtoRgbRecord(*value, *color);
}

}  // extern "C"
