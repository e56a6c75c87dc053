/*
 * Walks the input one UTF-8 character at a time: Utf8Length gives the step, and 0 marks a single
 * byte that starts no character. The two message forms share AppendEscaped, which writes such
 * bytes, and control or hidden characters, as \xNN. ForTerminal has its own loop of the same shape
 * and puts '?' there instead.
 */
#include "text/escape.h"

#include "text/hex.h"
#include "text/utf8.h"

namespace kcx::text {
namespace {

void AppendEscaped(std::string& out, std::string_view text, bool quoting) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::string_view rest = text.substr(i);
    const std::size_t length = Utf8Length(rest);
    if (length == 0) {
      AppendEscapedByte(out, static_cast<unsigned char>(text[i++]));
    } else if (IsControlCharacter(rest, length) || IsHiddenCharacter(rest, length)) {
      // Each byte gets its own escape: U+200B comes out as \xE2\x80\x8B.
      for (std::size_t k = 0; k < length; ++k) {
        AppendEscapedByte(out, static_cast<unsigned char>(text[i++]));
      }
    } else {
      if (quoting && (text[i] == '"' || text[i] == '\\')) out += '\\';
      out.append(rest.substr(0, length));
      i += length;
    }
  }
}

}  // namespace

std::string EscapeForMessage(std::string_view text) {
  std::string escaped;
  AppendEscaped(escaped, text, false);
  return escaped;
}

std::string QuoteForMessage(std::string_view text) {
  // A long input is quoted by its start, cut where a character ends.
  constexpr std::size_t kShown = 40;
  if (text.size() > kShown + 20) {
    std::size_t cut = 0;
    // Ends with cut at 40 to 43: a four-byte character starting at 39 moves it to 43, still inside
    // a text of over 60 bytes.
    while (cut < kShown) {
      const std::size_t length = Utf8Length(text.substr(cut));
      cut += length == 0 ? 1 : length;
    }
    std::string quoted = "\"";
    AppendEscaped(quoted, text.substr(0, cut), true);
    return quoted + "...\" (" + std::to_string(text.size()) + " bytes)";
  }
  std::string quoted = "\"";
  AppendEscaped(quoted, text, true);
  return quoted + "\"";
}

std::string ForTerminal(std::string_view utf8) {
  std::string shown;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::string_view rest = utf8.substr(i);
    const std::size_t length = Utf8Length(rest);
    if (length == 0 || IsControlCharacter(rest, length) || IsHiddenCharacter(rest, length)) {
      shown += '?';
      // A whole character becomes one '?', but malformed bytes get one each.
      i += length == 0 ? 1 : length;
    } else {
      shown.append(rest.substr(0, length));
      i += length;
    }
  }
  return shown;
}

}  // namespace kcx::text
