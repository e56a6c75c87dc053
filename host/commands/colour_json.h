// The JSON object of a colour in several notations, one writer for the
// display (kcxhost --json) and for batch conversion (convert --json):
//   {"rgb":[10,20,30],"hex":"#0A141E","models":[{"name":"HLS","kind":
//   "ThreeNumbers","value":[211,20,128]},...]}
// A value of an unknown kind has its kind as a number and the value null. A
// model with a described setting has "setting":{"value":1,"words":"L, S
// 0-100"} after its value.
#ifndef KCX_HOST_COLOUR_JSON_H
#define KCX_HOST_COLOUR_JSON_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/output.h"
#include "modules/models.h"
#include "plugin_interface.h"

namespace kcx::host {

// Text gathered in a string, with the calls ColourJson writes through.
class StringWriter {
 public:
  explicit StringWriter(std::string& text) : text_(text) {}
  void Put(char c) { text_ += c; }
  void Put(std::string_view text) { text_.append(text); }
  void PutNumber(int64_t number);

 private:
  std::string& text_;
};

class ColourJson {
 public:
  // The next model of the object: its name (code page 932) and its
  // described setting, if any. What does not change from colour to colour is
  // written once, here, for batch conversion's sake.
  void AddModel(std::string_view name, std::optional<int32_t> settingValue,
                const char* settingWords);

  // Writes the object for `colour`, `values[i]` (one per model added) being
  // model i's value of it; a null value leaves the model out. `out` takes
  // Put(char), Put(std::string_view) and PutNumber(int64_t): convert's
  // output block, written in place, or a StringWriter.
  template <typename Out>
  void Write(Out& out, const RGBColor& colour, std::span<const Notation* const> values) const {
    out.Put("{\"rgb\":[");
    out.PutNumber(colour.red);
    out.Put(',');
    out.PutNumber(colour.green);
    out.Put(',');
    out.PutNumber(colour.blue);
    out.Put("],\"hex\":\"");
    const HexCode hex = HexCodeOf(colour);
    out.Put(std::string_view(hex.data(), hex.size()));
    out.Put("\",\"models\":[");
    bool first = true;
    for (std::size_t i = 0; i < entries_.size() && i < values.size(); ++i) {
      if (values[i] == nullptr) continue;
      if (!first) out.Put(',');
      first = false;
      out.Put(entries_[i].lead);
      WriteValue(out, *values[i]);
      out.Put(entries_[i].tail);
    }
    out.Put("]}");
  }

 private:
  template <typename Out>
  static void WriteValue(Out& out, const Notation& value) {
    switch (value.kind) {
      case ThreeNumbers:
        out.Put("\"ThreeNumbers\",\"value\":[");
        out.PutNumber(value.numbers[0]);
        out.Put(',');
        out.PutNumber(value.numbers[1]);
        out.Put(',');
        out.PutNumber(value.numbers[2]);
        out.Put(']');
        return;
      case SingleNumber:
        out.Put("\"SingleNumber\",\"value\":");
        out.PutNumber(value.numbers[0]);
        return;
      case Text:
        out.Put("\"Text\",\"value\":");
        if (IsPlainJsonText(value.text)) {
          out.Put('"');
          out.Put(value.text);
          out.Put('"');
        } else {
          out.Put(ModuleTextJson(value.text));
        }
        return;
      default:
        out.PutNumber(value.kind);
        out.Put(",\"value\":null");
    }
  }

  // Whether a module's text is plain ASCII with nothing to escape, as nearly
  // every module writes it: then it goes as it is, without a conversion.
  static bool IsPlainJsonText(std::string_view bytes);
  // Any other text, converted from code page 932 and escaped.
  static std::string ModuleTextJson(std::string_view bytes);

  struct Entry {
    std::string lead;  // {"name":"HLS","kind":
    std::string tail;  // } or ,"setting":{...}}
  };
  std::vector<Entry> entries_;
};

}  // namespace kcx::host

#endif  // KCX_HOST_COLOUR_JSON_H
