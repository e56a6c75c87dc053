/*
 * Builds the fixed JSON around each model's value once, in AddModel, so that Write only has to put
 * the kind and value between two ready strings.
 */
#include "commands/colour_json.h"

#include <charconv>

#include "text/json.h"

namespace kcx::host {

void StringWriter::PutNumber(int64_t number) {
  char digits[24];
  const auto [end, failure] = std::to_chars(digits, digits + sizeof digits, number);
  (void)failure;  // 24 characters hold any 64-bit number
  text_.append(digits, static_cast<std::size_t>(end - digits));
}

// `lead` stops right after "kind":, where WriteValue goes on. `tail` closes the model's object, so
// with a setting it ends in two braces.
void ColourJson::AddModel(std::string_view name, std::optional<int32_t> settingValue,
                          const char* settingWords) {
  Entry entry{"{\"name\":" + text::JsonString(Cp932ToUtf8(name)) + ",\"kind\":", "}"};
  if (settingValue && settingWords != nullptr) {
    entry.tail = ",\"setting\":{\"value\":" + std::to_string(*settingValue) +
                 ",\"words\":" + text::JsonString(settingWords) + "}}";
  }
  entries_.push_back(std::move(entry));
}

bool ColourJson::IsPlainJsonText(std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // A byte of 0x7F or above needs the code page conversion, the others an escape.
    if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') return false;
  }
  return true;
}

std::string ColourJson::ModuleTextJson(std::string_view bytes) {
  return text::JsonString(Cp932ToUtf8(bytes));
}

}  // namespace kcx::host
