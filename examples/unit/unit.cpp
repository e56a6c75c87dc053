// UNIT: a colour as a text, each channel a fraction of full scale with three
// decimals, separated by one blank.
//
//   text = "R G B", each c/255 rounded to the nearest thousandth (a half
//          up) and written as "D.DDD": 0.000 for 0, 1.000 for 255, so
//          (10, 20, 255) is "0.039 0.078 1.000";
//   back: three such numbers, each 0.000..1.000 with exactly three
//         decimals and one blank between them, nothing before or after;
//         channel = thousandths * 255 / 1000, rounded to the nearest.
//         Anything else is refused, and the colour left as it was.
//
// The round trip is exact: a thousandth is a quarter of a channel step, so
// the nearest channel to the thousandths written is the one they came from.
// XtoRGB also takes thousandths that RGBtoX never writes (0.001 is channel
// 0), which `kcxhost check` tells as info: this comment documents them.
//
// The text example of docs/writing-a-plugin.md, beside examples/grey; the
// tests build the same file as their model UNIT (tests/unit/).
#include <kcx/plugin_interface.h>

#include <cstdint>

namespace {

constexpr char kName[] = "UNIT";
constexpr char kAuthor[] = "kcx tests";
constexpr uint32_t kVersions = KcxVersions(100, 100);

// The text RGBtoX hands out: static storage, valid until the next call.
char text[sizeof "1.000 1.000 1.000"];

constexpr uint32_t Thousandths(uint32_t channel) {
  const uint32_t c = channel < 255 ? channel : 255;
  return (c * 2000 + 255) / 510;
}
static_assert(Thousandths(0) == 0 && Thousandths(10) == 39 && Thousandths(255) == 1000);

// Reads "D.DDD" at `at` into thousandths 0..1000; false if it is not one.
bool ReadFraction(const char* at, uint32_t& thousandths) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!digit(at[0]) || at[1] != '.' || !digit(at[2]) || !digit(at[3]) || !digit(at[4]))
    return false;
  thousandths = static_cast<uint32_t>((at[0] - '0') * 1000 + (at[2] - '0') * 100 +
                                      (at[3] - '0') * 10 + (at[4] - '0'));
  return thousandths <= 1000;
}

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
  const uint32_t channels[3] = {color->red, color->green, color->blue};
  char* at = text;
  for (int i = 0; i < 3; ++i) {
    const uint32_t t = Thousandths(channels[i]);
    *at++ = static_cast<char>('0' + t / 1000);
    *at++ = '.';
    *at++ = static_cast<char>('0' + t / 100 % 10);
    *at++ = static_cast<char>('0' + t / 10 % 10);
    *at++ = static_cast<char>('0' + t % 10);
    *at++ = i < 2 ? ' ' : '\0';
  }
  value->kind = Text;
  value->text = text;
  return KCX_DONE;
}

KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  const char* given = value->text;
  if (given == nullptr) return KCX_REFUSED;
  uint32_t channels[3];
  for (int i = 0; i < 3; ++i) {
    const char* at = given + 6 * i;
    uint32_t thousandths = 0;
    // (Each field is read only once the one before it and its blank were.)
    if (!ReadFraction(at, thousandths) || at[5] != (i < 2 ? ' ' : '\0')) return KCX_REFUSED;
    channels[i] = (thousandths * 510 + 1000) / 2000;
  }
  color->red = channels[0];
  color->green = channels[1];
  color->blue = channels[2];
  return KCX_DONE;
}

}  // extern "C"
