// What the host prints: the colour in every notation as aligned text or as
// JSON, and the table of loaded modules.
#ifndef KCX_HOST_OUTPUT_H
#define KCX_HOST_OUTPUT_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/models.h"
#include "notation/notation_text.h"
#include "plugin_interface.h"
#include "text/escape.h"
#include "text/json.h"

namespace kcx::host {

// The colour swatch of the display: none, the nearest of a terminal's 256
// colours, or the colour itself (24-bit).
enum class Swatch { kNone, k256, kTrueColour };

// The nearest of the 240 colours of a 256-colour terminal's cube and grey
// ramp (16..255), by squared distance.
int Nearest256(const RGBColor& colour);

// One line of the colour display: a model's name and its notation.
// Where the model's description names them: its setting's number and the
// words of its state, shown beside the value, and the hex digits of a
// SingleNumber shown beside the decimal.
struct ModelRow {
  std::string name;
  Notation notation;
  std::optional<int32_t> settingValue = std::nullopt;
  const char* settingWords = nullptr;
  int hexDigits = 0;
};

// The colour and one line per model, names padded to one width:
//   RGB    10, 20, 30     #0A141E
//   HLS    211, 20, 128
//   CMYK   20,10,0,225
//   DWORD  1971210        0x1E140A
// A setting's words follow the value: "HLS    211, 8, 50     (L, S 0-100)". With
// a swatch, every line ends in a band of the colour, 12 cells wide, after
// the longest line: a block as tall as the display.
std::string RenderText(const RGBColor& colour, const std::vector<ModelRow>& rows, Swatch swatch);

// {"rgb":[10,20,30],"hex":"#0A141E","models":[{"name":"HLS","kind":
// "ThreeNumbers","value":[211,20,128]},...]} and a newline. A value of an
// unknown kind has its kind as a number and the value null. A model with a
// setting has "setting":{"value":1,"words":"L, S 0-100"} after its value.
std::string RenderJson(const RGBColor& colour, const std::vector<ModelRow>& rows);

// The folder and files the host uses: "" for one it has none of.
struct FilesInUse {
  std::string pluginFolder;
  std::string settingsFile;
  std::string historyFile;
};

// Each module's file, model name, author, the two version halves and the
// exports found, as an aligned table with a header line and, after a blank
// line, the files in use ("plug-in folder  DIR", ...); or as JSON:
// {"modules":[{"file":"HLS.KCX","name":"HLS","author":"Talvek",
// "versionLow":100,"versionHigh":101,"exports":["PluginInfo",...]},...],
// "pluginFolder":"DIR","settingsFile":"FILE","historyFile":"FILE"}.
std::string RenderList(const std::vector<const Model*>& models, bool json,
                       const FilesInUse& files = {});

}  // namespace kcx::host

#endif  // KCX_HOST_OUTPUT_H
