// Bytes in a readable, unambiguous form for failure messages: a C string
// literal, with quotes and backslashes escaped, \n and \r by name and any
// other control or non-ASCII byte as \xHH.
#ifndef KCX_TESTS_COMMON_SHOW_BYTES_H
#define KCX_TESTS_COMMON_SHOW_BYTES_H

#include <string>
#include <string_view>

namespace kcx::test {

inline std::string Show(std::string_view bytes) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (u < 0x20 || u >= 0x7F) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0x0F];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace kcx::test

#endif  // KCX_TESTS_COMMON_SHOW_BYTES_H
