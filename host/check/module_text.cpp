// A module's text in a report line as the host shows it: decoded from code
// page 932, quoted, with only the bytes that decode to nothing escaped.
#include <string>
#include <string_view>

#include "check/shared.h"
#include "notation/notation_text.h"
#include "text/escape.h"

namespace kcx::host::check {
namespace {

// Lead bytes of code page 932's two-byte characters.
bool IsLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

void AppendByte(std::string& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 15];
}

// Decoded UTF-8 with quotes and backslashes escaped, and what cannot show
// in a one-line message as \xNN.
void AppendDecoded(std::string& out, std::string_view utf8) {
  std::string plain;
  for (char c : utf8) {
    if (c == '"' || c == '\\') {
      out += text::EscapeForMessage(plain);
      plain.clear();
      out += '\\';
    }
    plain += c;
  }
  out += text::EscapeForMessage(plain);
}

}  // namespace

std::string QuoteModuleText(std::string_view text) {
  // A long text is quoted by its start, cut where a character ends.
  constexpr std::size_t kShown = 40;
  std::string_view shown = text;
  if (text.size() > kShown + 20) {
    std::size_t cut = 0;
    while (cut < kShown) cut += IsLeadByte(static_cast<unsigned char>(text[cut])) ? 2 : 1;
    shown = text.substr(0, cut);
  }
  std::string quoted = "\"";
  // Character by character, through the host's own converter: one that
  // decodes to nothing (U+FFFD, which code page 932 cannot hold) is its
  // first byte escaped, and decoding goes on after that byte.
  std::size_t at = 0;
  while (at < shown.size()) {
    const auto byte = static_cast<unsigned char>(shown[at]);
    if (byte < 0x80) {
      std::size_t end = at;
      while (end < shown.size() && static_cast<unsigned char>(shown[end]) < 0x80) ++end;
      AppendDecoded(quoted, shown.substr(at, end - at));
      at = end;
      continue;
    }
    const std::size_t length = IsLeadByte(byte) && at + 1 < shown.size() ? 2 : 1;
    const std::string decoded = Cp932ToUtf8(shown.substr(at, length));
    if (decoded == "\xEF\xBF\xBD") {
      AppendByte(quoted, byte);
      ++at;
    } else {
      AppendDecoded(quoted, decoded);
      at += length;
    }
  }
  quoted += '"';
  if (shown.size() < text.size())
    quoted.insert(quoted.size() - 1, "...") += " (" + std::to_string(text.size()) + " bytes)";
  return quoted;
}

}  // namespace kcx::host::check
