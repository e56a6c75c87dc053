// GREY: a colour as one grey level, the mean of its three channels.
//
//   grey = (red + green + blue + 1) / 3, on 0..255, rounded to the nearest
//          (a third rounds down, two thirds up; the sum of three whole
//          numbers is never half-way between two multiples of 3);
//   back: a level g in 0..255 gives (g, g, g); anything else is refused.
//
// Channels above 255 count as 255, so the sum stays below 2^32 and the level
// in 0..255. A grey colour comes back unchanged; any other comes back as the
// grey of the same mean.
//
// The example plug-in of docs/writing-a-plugin.md: CMakeLists.txt beside it
// builds it against the installed package alone, and the tests build the
// same file as their model GREY (tests/grey/).
#include <kcx/plugin_interface.h>

#include <cstdint>

namespace {

constexpr char kName[] = "GREY";
constexpr char kAuthor[] = "kcx tests";

constexpr uint32_t kVersions = KcxVersions(100, 100);
static_assert(kVersions == 0x00640064u);

constexpr uint32_t kFullScale = 255;

constexpr uint32_t Clamped(uint32_t channel) {
  return channel < kFullScale ? channel : kFullScale;
}

constexpr int32_t GreyOf(uint32_t red, uint32_t green, uint32_t blue) {
  return static_cast<int32_t>((Clamped(red) + Clamped(green) + Clamped(blue) + 1) / 3);
}
static_assert(GreyOf(0, 0, 0) == 0 && GreyOf(255, 255, 255) == 255);
static_assert(GreyOf(1, 0, 0) == 0 && GreyOf(1, 1, 0) == 1);  // a third down, two up
static_assert(GreyOf(0xFFFFFFFFu, 0, 0) == 85);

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
  value->kind = SingleNumber;
  value->component1 = GreyOf(color->red, color->green, color->blue);
  return KCX_DONE;
}

KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  const int32_t grey = value->component1;
  if (grey < 0 || grey > static_cast<int32_t>(kFullScale)) return KCX_REFUSED;
  const auto level = static_cast<uint32_t>(grey);
  color->red = level;
  color->green = level;
  color->blue = level;
  return KCX_DONE;
}

}  // extern "C"
