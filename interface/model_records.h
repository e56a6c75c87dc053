// What a model's folder tells the rest of the tree about it, as plain data:
// its description for the host (the names of its value's numbers, the
// picture of it, the setting it keeps) and its benchmark rows. The model
// folders fill these records; the host and the benchmarks read them, so that
// neither side includes the other. Not part of the installed interface.
#ifndef KCX_INTERFACE_MODEL_RECORDS_H
#define KCX_INTERFACE_MODEL_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "plugin_interface.h"

namespace kcx {

// What the host knows of a model beyond the module contract. A module with
// no description, or one the build does not know, is shown generically.
struct ModelDescription {
  // The numbers of the value, in order: "hue", "lightness", "saturation".
  std::span<const char* const> labels;

  // How the numbers are found in a value. Components: a ThreeNumbers
  // value's three. PackedBytes: a SingleNumber's three low bytes, low byte
  // first. CommaSeparated: a Text value's decimal numbers between commas.
  enum class Numbers { kComponents, kPackedBytes, kCommaSeparated };
  Numbers numbers = Numbers::kComponents;

  // The picture: which numbers run across and down, and where the others
  // are held by default (their low end, their middle or their top).
  std::size_t across = 0;
  std::size_t down = 1;
  enum class Held { kLow, kMiddle, kHigh };
  Held held = Held::kMiddle;

  // The key of the host's settings file in which the model keeps its setting
  // (section and key); null for a model that keeps none.
  const char* settingsSection = nullptr;
  const char* settingsKey = nullptr;

  // The states of that setting as the host shows them: the number the key
  // holds, the words beside the value ("L, S 0-100") and, in English,
  // what the settings command asks in that state ("whether to switch L and S
  // from 0-255 to 0-100"). A missing key reads as the first state's
  // number; a number no state names reads as the last state.
  struct SettingState {
    int32_t value;
    const char* words;
    const char* question;
  };
  std::span<const SettingState> settingStates = {};
  // The language the settings command asks in ("Japanese"); null for none.
  const char* settingsLanguage = nullptr;

  // The values XtoRGB takes, as a refusal names them ("Y 0\u2013255, U, V
  // -128\u2013128"); a setting's words follow them. Null to name none.
  const char* ranges = nullptr;
  // A SingleNumber value is also shown in hexadecimal with at least this
  // many digits ("1971210  0x1E140A"); 0 for decimal alone.
  int hexDigits = 0;
};

namespace bench {

// A row's cost as a ratio to the call floor, per direction, in the native
// build.
struct Target {
  double rgbToX;
  double xToRgb;
};

// The setting a row runs with, put to the module as a host does: a settings
// file holding `[section]` and `key=value`, handed to PluginInitialize. No
// section: the row needs no setting.
struct Setting {
  const char* section = nullptr;
  const char* key = nullptr;
  int value = 0;
};

// One row of the benchmark table, for both directions: its name
// ("HLS 0-255"), the model whose module it calls, its target and its setting.
struct ModelRow {
  const char* name;
  const char* model;
  Target target;
  Setting setting{};
};

// The compute limit of a model whose record wrappers take nothing beyond the
// records: the wrappers the module's exports call, inlined into the loop.
template <auto toX, auto toRgb>
struct RecordLimit {
  int32_t RgbToX(const RGBColor* color, XValue* value) const { return toX(*color, *value); }
  int32_t XtoRgb(const XValue* value, RGBColor* color) const { return toRgb(*value, *color); }
};

}  // namespace bench

}  // namespace kcx

#endif  // KCX_INTERFACE_MODEL_RECORDS_H
