#include "commands/colour_json.h"

#include <charconv>

#include "commands/output.h"
#include "text/json.h"

namespace kcx::host {
namespace {

void AppendNumber(std::string& out, int64_t number) {
  char digits[24];
  const auto [end, failure] = std::to_chars(digits, digits + sizeof digits, number);
  (void)failure;  // 24 characters hold any 64-bit number
  out.append(digits, static_cast<std::size_t>(end - digits));
}

void AppendRgbNumbers(std::string& out, const RGBColor& colour) {
  AppendNumber(out, colour.red);
  out += ',';
  AppendNumber(out, colour.green);
  out += ',';
  AppendNumber(out, colour.blue);
}

// A module's text as a JSON string. Plain ASCII with nothing to escape, as
// nearly every module writes, goes as it is, without a conversion.
void AppendModuleText(std::string& out, std::string_view bytes) {
  bool plain = true;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    plain = plain && byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\';
  }
  if (!plain) {
    text::AppendJsonString(out, Cp932ToUtf8(bytes));
    return;
  }
  out += '"';
  out.append(bytes);
  out += '"';
}

void AppendValue(std::string& out, const Notation& value) {
  switch (value.kind) {
    case ThreeNumbers:
      out += "\"ThreeNumbers\",\"value\":[";
      AppendNumber(out, value.numbers[0]);
      out += ',';
      AppendNumber(out, value.numbers[1]);
      out += ',';
      AppendNumber(out, value.numbers[2]);
      out += ']';
      return;
    case SingleNumber:
      out += "\"SingleNumber\",\"value\":";
      AppendNumber(out, value.numbers[0]);
      return;
    case Text:
      out += "\"Text\",\"value\":";
      AppendModuleText(out, value.text);
      return;
    default:
      AppendNumber(out, value.kind);
      out += ",\"value\":null";
  }
}

}  // namespace

void ColourJson::AddModel(std::string_view name, std::optional<int32_t> settingValue,
                          const char* settingWords) {
  Entry entry{"{\"name\":" + text::JsonString(Cp932ToUtf8(name)) + ",\"kind\":", "}"};
  if (settingValue && settingWords != nullptr) {
    entry.tail = ",\"setting\":{\"value\":" + std::to_string(*settingValue) +
                 ",\"words\":" + text::JsonString(settingWords) + "}}";
  }
  entries_.push_back(std::move(entry));
}

void ColourJson::Append(std::string& out, const RGBColor& colour,
                        std::span<const Notation* const> values) const {
  out += "{\"rgb\":[";
  AppendRgbNumbers(out, colour);
  out += "],\"hex\":\"";
  out += HexOf(colour);
  out += "\",\"models\":[";
  bool first = true;
  for (std::size_t i = 0; i < entries_.size() && i < values.size(); ++i) {
    if (values[i] == nullptr) continue;
    if (!first) out += ',';
    first = false;
    out += entries_[i].lead;
    AppendValue(out, *values[i]);
    out += entries_[i].tail;
  }
  out += "]}";
}

}  // namespace kcx::host
