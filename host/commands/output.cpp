/*
 * Turns a colour, its notations in each model and the list of loaded modules into finished
 * strings, which the caller then writes out. The text forms build rows of cells, let one table
 * formatter align them, and only then add what depends on whole lines, such as the swatch; the
 * JSON forms bypass the table. For text, model names, authors and text values are converted from
 * CP932 to UTF-8 first and made fit for the terminal second. The functions keep no state between
 * calls, though the text list also asks the file system whether the settings file exists.
 */
#include "commands/output.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <system_error>

#include "commands/colour_json.h"
#include "notation/colour_input.h"
#include "notation/kept_names.h"
#include "notation/notation_text.h"
#include "system/host_system.h"
#include "system/path_text.h"
#include "text/escape.h"
#include "text/hex.h"
#include "text/json.h"

namespace kcx::host {
namespace {

// Rows of cells, each column padded to its widest cell plus two blanks; the
// last cell of a row is not padded, so no line ends in blanks.
std::string FormatTable(const std::vector<std::vector<std::string>>& rows) {
  // Two passes, since a cell can be padded only when the widest cell of its column is known. Rows
  // may differ in length: the widths grow with the longest one.
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (widths.size() <= i) widths.push_back(0);
      if (row[i].size() > widths[i]) widths[i] = row[i].size();
    }
  }
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      out += row[i];
      // The width is at least the cell's own size, so the unsigned subtraction cannot wrap: "RGB"
      // in a column 4 wide gets 4 - 3 + 2 = 3 blanks.
      if (i + 1 < row.size()) out.append(widths[i] - row[i].size() + 2, ' ');
    }
    out += '\n';
  }
  return out;
}

std::string Numbers(const RGBColor& colour) {
  return std::to_string(colour.red) + ", " + std::to_string(colour.green) + ", " +
         std::to_string(colour.blue);
}

// "0x1E140A": at least `digits` upper-case hex digits of the number as
// unsigned, as a packed value is read.
std::string HexNumber(int32_t number, int digits) {
  std::string hex = "0x";
  // The cast makes a negative number its two's complement value, so -1 is passed on as 0xFFFFFFFF,
  // with no minus sign.
  text::AppendHex(hex, static_cast<uint32_t>(number), digits);
  return hex;
}

std::string NotationText(const Notation& notation) {
  switch (notation.kind) {
    case ThreeNumbers:
      return std::to_string(notation.numbers[0]) + ", " + std::to_string(notation.numbers[1]) +
             ", " + std::to_string(notation.numbers[2]);
    case SingleNumber:
      return std::to_string(notation.numbers[0]);
    case Text:
      return text::ForTerminal(Cp932ToUtf8(notation.text));
    // Reached when the kind is none of the three above; the row is still shown, with the number of
    // the kind in place of a value.
    default:
      return "(a value of unknown kind " + std::to_string(notation.kind) + ")";
  }
}

}  // namespace

// Gives an index from 16 to 255 in the terminal's 256-colour palette, comparing the best colour of
// the 6x6x6 cube with the 24 greys by squared distance. For 10, 20, 30 the cube offers black, 16,
// at distance 1400; the grey of level 18 is at 64 + 4 + 144 = 212, so the result is 233.
int Nearest256(const RGBColor& colour) {
  static constexpr int kLevels[] = {0, 95, 135, 175, 215, 255};
  auto nearestLevel = [](uint32_t channel) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
      // The channel is unsigned: without the cast a level below it would wrap to a huge number
      // instead of giving a negative difference.
      const int d = kLevels[i] - static_cast<int>(channel);
      const int b = kLevels[best] - static_cast<int>(channel);
      // A tie keeps the lower level: 115 is 20 from both 95 and 135, and gives 95.
      if (d * d < b * b) best = i;
    }
    return best;
  };
  auto distance = [&](int r, int g, int b) {
    const int dr = r - static_cast<int>(colour.red);
    const int dg = g - static_cast<int>(colour.green);
    const int db = b - static_cast<int>(colour.blue);
    return dr * dr + dg * dg + db * db;
  };
  // Each channel can be settled alone because the squared distance is a sum of one term per
  // channel; the 216 cube colours need not be tried.
  const int r = nearestLevel(colour.red);
  const int g = nearestLevel(colour.green);
  const int b = nearestLevel(colour.blue);
  // The cube starts at 16, with red counting in steps of 36 and green in steps of 6: pure red is
  // 16 + 36 * 5 = 196.
  int best = 16 + 36 * r + 6 * g + b;
  int bestDistance = distance(kLevels[r], kLevels[g], kLevels[b]);
  // The grey ramp: 8, 18, ..., 238.
  for (int i = 0; i < 24; ++i) {
    const int level = 8 + 10 * i;
    const int d = distance(level, level, level);
    // Strictly less, so a cube colour at the same distance as a grey is kept.
    if (d < bestDistance) {
      best = 232 + i;
      bestDistance = d;
    }
  }
  return best;
}

std::string RenderText(const RGBColor& colour, const std::vector<ModelRow>& rows, Swatch swatch) {
  // What goes beside a value (RGB's hex code, a number's hexadecimal, a
  // setting's words) stands in one column, past the widest value that has
  // something beside it; "255, 255, 255" is the widest RGB value, so the
  // column starts no further left whatever the colour.
  struct Line {
    std::string name, value, beside;
  };
  std::vector<Line> entries = {{"RGB", Numbers(colour), HexOf(colour)}};
  for (const ModelRow& row : rows) {
    Line line{text::ForTerminal(Cp932ToUtf8(row.name)), NotationText(row.notation), ""};
    if (row.notation.kind == SingleNumber && row.hexDigits > 0)
      line.beside = HexNumber(row.notation.numbers[0], row.hexDigits);
    // Comes after the hexadecimal and replaces it: a row with setting words shows those alone.
    if (row.settingWords != nullptr) line.beside = "(" + std::string(row.settingWords) + ")";
    entries.push_back(std::move(line));
  }
  std::size_t valueWidth = 13;
  for (const Line& line : entries) {
    if (!line.beside.empty()) valueWidth = std::max(valueWidth, line.value.size());
  }
  std::vector<std::vector<std::string>> table;
  for (Line& line : entries) {
    if (!line.beside.empty()) {
      // The value and what is beside it become one cell, so the table has two columns and a long
      // value with nothing beside it does not push the others right. "10, 20, 30" at width 13 gets
      // 13 - 10 + 2 = 5 blanks.
      line.value.append(valueWidth - line.value.size() + 2, ' ');
      line.value += line.beside;
    }
    table.push_back({std::move(line.name), std::move(line.value)});
  }
  std::string text = FormatTable(table);
  if (swatch == Swatch::kNone) return text;
  // Twelve blanks on the colour as background; the reset at the end keeps it from running into the
  // text that follows.
  const std::string band =
      (swatch == Swatch::kTrueColour
           ? "\x1b[48;2;" + std::to_string(colour.red) + ";" + std::to_string(colour.green) + ";" +
                 std::to_string(colour.blue) + "m"
           : "\x1b[48;5;" + std::to_string(Nearest256(colour)) + "m") +
      std::string(12, ' ') + "\x1b[0m";
  // Widths in characters: the text is UTF-8, and each character one cell.
  std::vector<std::string> lines;
  std::size_t widest = 0;
  std::vector<std::size_t> widths;
  for (std::size_t start = 0; start < text.size();) {
    // A line end is always found, as the table ends every row with one; the step past it relies on
    // that.
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    std::size_t width = 0;
    // Counts the bytes that do not continue a UTF-8 character (those not of the form 10xxxxxx), so
    // a two-byte letter adds 1.
    for (char c : lines.back()) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    widths.push_back(width);
    widest = std::max(widest, width);
    start = end + 1;
  }
  std::string shown;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    shown += lines[i] + std::string(widest - widths[i] + 2, ' ') + band + "\n";
  }
  return shown;
}

std::string RenderJson(const RGBColor& colour, const std::vector<ModelRow>& rows) {
  ColourJson writer;
  // Pointers into `rows`, in the order the models are added, so that each value goes with its
  // model; `rows` must stay unchanged until the write is done.
  std::vector<const Notation*> values;
  for (const ModelRow& row : rows) {
    writer.AddModel(row.name, row.settingValue, row.settingWords);
    values.push_back(&row.notation);
  }
  std::string json;
  StringWriter out(json);
  writer.Write(out, colour, values);
  out.Put('\n');
  return json;
}

std::string RenderList(const std::vector<const Model*>& models, bool json,
                       const FilesInUse& files) {
  if (json) {
    std::string out = "{\"modules\":[";
    for (std::size_t i = 0; i < models.size(); ++i) {
      const Model& model = *models[i];
      if (i > 0) out += ",";
      out += "{\"file\":" + text::JsonString(model.file()) +
             ",\"name\":" + text::JsonString(Cp932ToUtf8(model.name())) +
             ",\"author\":" + text::JsonString(Cp932ToUtf8(model.author())) +
             ",\"versionLow\":" + std::to_string(model.versionLow()) +
             ",\"versionHigh\":" + std::to_string(model.versionHigh()) + ",\"exports\":[";
      std::vector<std::string> exports = model.exports();
      for (std::size_t e = 0; e < exports.size(); ++e) {
        out += (e > 0 ? "," : "") + text::JsonString(exports[e]);
      }
      out += "]}";
    }
    return out + "],\"pluginFolder\":" + text::JsonString(files.pluginFolder) +
           ",\"settingsFile\":" + text::JsonString(files.settingsFile) +
           ",\"historyFile\":" + text::JsonString(files.historyFile) + "}\n";
  }
  std::vector<std::vector<std::string>> table;
  table.push_back({"FILE", "MODEL", "AUTHOR", "LOW", "HIGH", "EXPORTS"});
  for (const Model* model : models) {
    std::string exports;
    for (const std::string& name : model->exports()) exports += (exports.empty() ? "" : " ") + name;
    table.push_back(
        {text::ForTerminal(model->file()), text::ForTerminal(Cp932ToUtf8(model->name())),
         text::ForTerminal(Cp932ToUtf8(model->author())), std::to_string(model->versionLow()),
         std::to_string(model->versionHigh()), exports});
  }
  std::string out = FormatTable(table);
  // A module whose name the host reads as a notation of its own, after a
  // blank line: the table ends there.
  bool noted = false;
  for (const Model* model : models) {
    // The name is tested as the module gives it, in its own encoding; only the note shows it
    // converted.
    if (const std::optional<KeptName> kept = KeptNameOf(model->name())) {
      if (!noted) out += "\n";
      noted = true;
      out += text::ForTerminal(model->file()) + ": " +
             KeptNameNote(*kept, text::ForTerminal(Cp932ToUtf8(model->name()))) + "\n";
    }
  }
  // An empty plug-in folder leaves out the whole block of files, the settings and history too,
  // where the JSON form writes all three whatever they hold.
  if (files.pluginFolder.empty()) return out;
  std::error_code failure;
  // With an error code passed, a failed lookup gives false instead of throwing, and the list is
  // still shown.
  const bool settingsExist = std::filesystem::exists(PathOf(files.settingsFile), failure);
  return out + "\n" +
         FormatTable(
             {{"plug-in folder", text::ForTerminal(files.pluginFolder)},
              {"settings file",
               text::ForTerminal(files.settingsFile) + (settingsExist ? "" : " (not written yet)")},
              {"history file", files.historyFile.empty() ? std::string("none")
                                                         : text::ForTerminal(files.historyFile)}});
}

}  // namespace kcx::host
