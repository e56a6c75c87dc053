// The way back, in a file of its own: a module that shows text links the
// converter to UTF-8 alone, and never this one's string.
#include <cstddef>
#include <memory>

#include "text/cp932.h"
#include "text/cp932_typed_coder.h"
#include "text/utf8.h"

namespace kcx::text {

bool Utf8ToCp932(std::string_view utf8, std::string& cp932, std::string_view& unheld) {
  unheld = {};
  // A text that is not UTF-8 throughout passes whole: bytes typed in code
  // page 932 may hold a pair that looks like UTF-8 (CA 87, the IBM code of a
  // kanji, is U+0287).
  if (!IsWholeUtf8(utf8)) {
    cp932.append(utf8);
    return true;
  }
  const std::size_t start = cp932.size();
  std::unique_ptr<Cp932Coder> coder;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t length = Utf8Length(utf8.substr(i));
    // ASCII is itself in code page 932.
    if (length == 1) {
      cp932 += utf8[i++];
      continue;
    }
    if (coder == nullptr && (coder = OpenCp932Coder()) == nullptr) {
      cp932.resize(start);
      return false;
    }
    // One character at a time: the one that has no code is named alone.
    char code[8];
    const std::size_t size = coder->Code(utf8.substr(i, length), code, sizeof code);
    if (size == 0) {
      unheld = utf8.substr(i, length);
      return false;
    }
    cp932.append(code, size);
    i += length;
  }
  return true;
}

}  // namespace kcx::text
