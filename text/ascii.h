// Letter case in ASCII only, as model names and colour names are compared:
// a byte outside A-Z stays as it is, whatever the locale.
#ifndef KCX_TEXT_ASCII_H
#define KCX_TEXT_ASCII_H

#include <cstddef>
#include <string_view>

namespace kcx::text {

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace kcx::text

#endif  // KCX_TEXT_ASCII_H
