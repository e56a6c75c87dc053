#include <iconv.h>

#include <cstddef>

#include "text/cp932.h"
#include "text/utf8.h"

// The way back, in a file of its own: a module that shows text links the
// converter to UTF-8 alone, and never this one's string.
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
  unheld = {};
  iconv_t converter = reinterpret_cast<iconv_t>(-1);
  const std::size_t start = cp932.size();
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
    if (converter == reinterpret_cast<iconv_t>(-1)) {
      converter = ::iconv_open("CP932", "UTF-8");
      if (converter == reinterpret_cast<iconv_t>(-1)) {
        cp932.resize(start);
        return false;
      }
    }
    // One character at a time: the one that has no code is named alone.
    char* in = const_cast<char*>(utf8.data() + i);
    std::size_t inLeft = length;
    char converted[8];
    char* out = converted;
    std::size_t outLeft = sizeof converted;
    if (::iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) ||
        inLeft != 0) {
      unheld = utf8.substr(i, length);
      ::iconv_close(converter);
      return false;
    }
    cp932.append(converted, static_cast<std::size_t>(out - converted));
    i += length;
  }
  if (converter != reinterpret_cast<iconv_t>(-1)) ::iconv_close(converter);
  return true;
}

}  // namespace kcx::text
