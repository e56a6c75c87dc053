#include "text/json.h"

#include "text/hex.h"
#include "text/utf8.h"

namespace kcx::text {

void AppendJsonString(std::string& json, std::string_view utf8) {
  json += '"';
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::string_view rest = utf8.substr(i);
    const std::size_t length = Utf8Length(rest);
    const char c = utf8[i];
    if (length == 0) {
      json += "\xEF\xBF\xBD";  // U+FFFD: every line stays valid UTF-8
      ++i;
      continue;
    }
    i += length;
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (c == '\n') {
      json += "\\n";
    } else if (c == '\r') {
      json += "\\r";
    } else if (c == '\t') {
      json += "\\t";
    } else if (IsControlCharacter(rest, length)) {
      // C0, DEL and C1 as \u00NN: the same text, and none drives a terminal.
      const auto code = static_cast<unsigned char>(length == 1 ? c : rest[1]);
      json += "\\u00";
      json += LowerHexDigit(code >> 4);
      json += LowerHexDigit(code);
    } else {
      json.append(rest.substr(0, length));
    }
  }
  json += '"';
}

std::string JsonString(std::string_view utf8) {
  std::string json;
  AppendJsonString(json, utf8);
  return json;
}

}  // namespace kcx::text
