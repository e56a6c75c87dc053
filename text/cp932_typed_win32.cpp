#include <windows.h>

#include "text/cp932.h"
#include "text/utf8.h"

namespace kcx::text {
namespace {

// Whether every byte belongs to a well-formed UTF-8 character. A text that
// is not is no UTF-8, and passes whole: bytes typed in code page 932 may hold
// a pair that looks like UTF-8 (CA 87, the IBM code of a kanji, is U+0287).
bool WholeUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length =
        static_cast<unsigned char>(text[i]) < 0x80 ? 1 : Utf8Length(text.substr(i));
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace

bool Utf8ToCp932(std::string_view utf8, std::string& cp932, std::string_view& unheld) {
  constexpr UINT kShiftJis = 932;
  unheld = {};
  if (!WholeUtf8(utf8)) {
    cp932.append(utf8);
    return true;
  }
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = byte < 0x80 ? 1 : Utf8Length(utf8.substr(i));
    // ASCII is itself in code page 932.
    if (length <= 1) {
      cp932 += utf8[i++];
      continue;
    }
    wchar_t wide[2];
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data() + i,
                                          static_cast<int>(length), wide, 2);
    // No best fit: a character the code page lacks is refused, never made
    // into a look-alike or a question mark.
    char bytes[8];
    BOOL defaulted = FALSE;
    const int written = units > 0
                            ? WideCharToMultiByte(kShiftJis, WC_NO_BEST_FIT_CHARS, wide, units,
                                                  bytes, sizeof bytes, nullptr, &defaulted)
                            : 0;
    if (written <= 0 || defaulted) {
      unheld = utf8.substr(i, length);
      return false;
    }
    cp932.append(bytes, static_cast<std::size_t>(written));
    i += length;
  }
  return true;
}

}  // namespace kcx::text
