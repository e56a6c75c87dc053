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

#include "modules/models.h"
#include "plugin_interface.h"

namespace kcx::host {

class ColourJson {
 public:
  // The next model of the object: its name (code page 932) and its
  // described setting, if any. What does not change from colour to colour is
  // written once, here, for batch conversion's sake.
  void AddModel(std::string_view name, std::optional<int32_t> settingValue,
                const char* settingWords);

  // Appends the object for `colour`, `values[i]` (one per model added) being
  // model i's value of it; a null value leaves the model out.
  void Append(std::string& out, const RGBColor& colour,
              std::span<const Notation* const> values) const;

 private:
  struct Entry {
    std::string lead;  // {"name":"HLS","kind":
    std::string tail;  // } or ,"setting":{...}}
  };
  std::vector<Entry> entries_;
};

}  // namespace kcx::host

#endif  // KCX_HOST_COLOUR_JSON_H
