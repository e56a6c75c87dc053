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
char valueText[68];
static_assert(sizeof valueText >= kcx::cmyk::kMaxTextSize);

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
  kcx::cmyk::FormatCmykText(kcx::cmyk::RgbToCmyk(color->red, color->green, color->blue), valueText);
  value->kind = Text;
  value->text = valueText;
  return KCX_DONE;
}

// Writes nothing unless the whole text is valid.
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  kcx::cmyk::Cmyk cmyk{};
  if (!kcx::cmyk::ParseCmykText(value->text, cmyk)) return KCX_REFUSED;
  const kcx::cmyk::Rgb rgb = kcx::cmyk::CmykToRgb(cmyk);
  color->red = rgb.red;
  color->green = rgb.green;
  color->blue = rgb.blue;
  return KCX_DONE;
}

}  // extern "C"
