// JSON string literals, as every JSON form of the host writes them.
#ifndef KCX_TEXT_JSON_H
#define KCX_TEXT_JSON_H

#include <string>
#include <string_view>

namespace kcx::text {

// Appends UTF-8 text as a JSON string literal, quoted and escaped: '"' and
// '\' escaped, \n, \r and \t by their names, other control characters (C0,
// DEL, C1) as \u00nn; a byte that is not UTF-8 becomes U+FFFD, so the
// literal is always valid UTF-8.
void AppendJsonString(std::string& out, std::string_view utf8);

// The same as a string of its own.
std::string JsonString(std::string_view utf8);

}  // namespace kcx::text

#endif  // KCX_TEXT_JSON_H
