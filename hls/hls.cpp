// The HLS module: identity, the two conversions, and the range setting that
// it keeps in the host's settings file.
#include "hls.h"

#include "hls_setting.h"
#include "platform.h"
#include "plugin_interface.h"

namespace {

constexpr char kName[] = "HLS";
constexpr char kAuthor[] = "Talvek";

// Nonzero selects the 0..100 scale for lightness and saturation. Only ever
// tested for zero; written only by PluginInitialize and ColorSetting.
int32_t hlsRange0to100 = 0;

constexpr const char* kSection = kcx::hls::kSettingsSection;
constexpr const char* kKey = kcx::hls::kSettingsKey;

// "L, Sの範囲を現在の[0～%d]から[0～%d]に変更しますか？" in code page 932: asks
// whether the range of L and S should change from the current maximum to the
// proposed one.
constexpr char kQuestionFormat[] =
    "L, S\x82\xCC\x94\xCD\x88\xCD\x82\xF0\x8C\xBB\x8D\xDD\x82\xCC"
    "[0\x81\x60%d]\x82\xA9\x82\xE7[0\x81\x60%d]\x82\xC9"
    "\x95\xCF\x8D\x58\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81\x48";
static_assert(sizeof(kQuestionFormat) == 52 + 1);

// "設定変更" (change of setting) in code page 932: the question's caption.
constexpr char kCaption[] = "\x90\xDD\x92\xE8\x95\xCF\x8D\x58";
static_assert(sizeof(kCaption) == 8 + 1);

constexpr char kValueFormat[] = "%d";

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
  return kcx::hls::RgbToXRecord(*color, *value, hlsRange0to100 != 0);
}

KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  return kcx::hls::XtoRgbRecord(*value, *color, hlsRange0to100 != 0);
}

// Loads the stored scale. Any nonzero stored value selects 0..100, taken as
// it is; a missing file or key reads as 0.
KCX_EXPORT int32_t KCX_CALL PluginInitialize(const PluginHostInfo* host) {
  hlsRange0to100 = kcx::platform::ReadIntSetting(kSection, kKey, 0, host->iniPath);
  return KCX_DONE;
}

// Asks whether to switch the scale and, on Yes, switches it in memory and
// stores "0" or "1". A failed write is not reported: the file keeps its old
// value (the write is atomic) and the new scale holds while loaded.
KCX_EXPORT int32_t KCX_CALL ColorSetting(const PluginHostInfo* host) {
  const int32_t current = hlsRange0to100 != 0 ? kcx::hls::kPercentScale : kcx::hls::kFullScale;
  const int32_t proposed = hlsRange0to100 != 0 ? kcx::hls::kFullScale : kcx::hls::kPercentScale;
  // Two three-digit numbers make the question 54 bytes; 56 leaves room for the NUL.
  char question[56];
  kcx::platform::FormatDecimal(question, sizeof question, kQuestionFormat, current, proposed);
  if (kcx::platform::AskYesNo(host->ownerWindow, question, kCaption)) {
    hlsRange0to100 = hlsRange0to100 == 0 ? 1 : 0;
    char text[2];  // one digit and its NUL
    kcx::platform::FormatDecimal(text, sizeof text, kValueFormat, hlsRange0to100);
    kcx::platform::WriteTextSetting(kSection, kKey, text, host->iniPath);
  }
  return KCX_DONE;
}

}  // extern "C"
