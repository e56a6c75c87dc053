// TYPED.KCX: a text model whose name and texts are code page 932, as a
// module for Japanese users writes them. Its name, 色ｱ表ア, holds a kanji
// (90 46), a half-width katakana (B1), a lead byte whose trail byte is "\"
// (表, 95 5C) and one whose trail byte is a capital letter (ア, 83 41). Its
// text of a colour is 色(R G B) and then ￢Ⅰポｱ: two characters with other
// codes in the IBM extensions (81 CA, not EE F9 or FA 54; 87 54, not FA 4A),
// a trail byte "|" (ポ, 83 7C) and a half-width katakana. XtoRGB takes
// exactly those bytes back.
#include <cstdio>
#include <cstring>

#include "plugin_interface.h"

namespace {

constexpr char kName[] = "\x90\x46\xB1\x95\x5C\x83\x41";
constexpr char kStart[] = "\x90\x46(";
constexpr char kEnd[] = ")\x81\xCA\x87\x54\x83\x7C\xB1";
char text[64];

// A decimal number of 0..255 at `at`, moved past.
bool Channel(const char*& at, uint32_t& channel) {
  if (*at < '0' || *at > '9') return false;
  channel = 0;
  for (int digits = 0; *at >= '0' && *at <= '9'; ++at) {
    if (++digits > 3) return false;
    channel = channel * 10 + static_cast<uint32_t>(*at - '0');
  }
  return channel <= 255;
}

}  // namespace

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  info->reserved = 0;
  info->versions = KcxVersions(1, 2);
  info->name = kName;
  info->author = "kcx tests";
  info->extra = nullptr;
  return KCX_DONE;
}

KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  std::snprintf(text, sizeof text, "%s%u %u %u%s", kStart, color->red, color->green, color->blue,
                kEnd);
  value->kind = Text;
  value->text = text;
  return KCX_DONE;
}

KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  if (value->kind != Text || value->text == nullptr) return KCX_REFUSED;
  const char* at = value->text;
  if (std::strncmp(at, kStart, sizeof kStart - 1) != 0) return KCX_REFUSED;
  at += sizeof kStart - 1;
  RGBColor read{};
  if (!Channel(at, read.red) || *at++ != ' ' || !Channel(at, read.green) || *at++ != ' ' ||
      !Channel(at, read.blue) || std::strcmp(at, kEnd) != 0) {
    return KCX_REFUSED;
  }
  *color = read;
  return KCX_DONE;
}

}  // extern "C"
