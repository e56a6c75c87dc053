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

// Both directions, opened once a text needs them.
class Converters {
 public:
  ~Converters() {
    if (Open(there_)) ::iconv_close(there_);
    if (Open(back_)) ::iconv_close(back_);
  }
  bool Start() {
    if (!Open(there_)) there_ = ::iconv_open("CP932", "UTF-8");
    if (!Open(back_)) back_ = ::iconv_open("UTF-8", "CP932");
    return Open(there_) && Open(back_);
  }
  // The code of one UTF-8 character into `code`, its size returned; 0 if it
  // has none, or has one only as a look-alike (glibc gives U+00A5 YEN SIGN
  // the code of "\"): a code must show as the character typed.
  std::size_t Code(std::string_view character, char* code, std::size_t room) {
    const std::size_t size = Convert(there_, character, code, room);
    char shown[8];
    if (size == 0 ||
        Convert(back_, std::string_view(code, size), shown, sizeof shown) != character.size() ||
        std::string_view(shown, character.size()) != character) {
      return 0;
    }
    return size;
  }

 private:
  static bool Open(iconv_t converter) { return converter != reinterpret_cast<iconv_t>(-1); }
  static std::size_t Convert(iconv_t converter, std::string_view from, char* to, std::size_t room) {
    // iconv's interface takes non-const input; it does not write through it.
    char* in = const_cast<char*>(from.data());
    std::size_t inLeft = from.size();
    char* out = to;
    std::size_t outLeft = room;
    ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (::iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) ||
        inLeft != 0) {
      return 0;
    }
    return static_cast<std::size_t>(out - to);
  }
  iconv_t there_ = reinterpret_cast<iconv_t>(-1);
  iconv_t back_ = reinterpret_cast<iconv_t>(-1);
};

bool Utf8ToCp932(std::string_view utf8, std::string& cp932, std::string_view& unheld) {
  unheld = {};
  if (!WholeUtf8(utf8)) {
    cp932.append(utf8);
    return true;
  }
  const std::size_t start = cp932.size();
  Converters converters;
  bool started = false;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = byte < 0x80 ? 1 : Utf8Length(utf8.substr(i));
    // ASCII is itself in code page 932.
    if (length <= 1) {
      cp932 += utf8[i++];
      continue;
    }
    if (!started && !converters.Start()) {
      cp932.resize(start);
      return false;
    }
    started = true;
    // One character at a time: the one that has no code is named alone.
    char code[8];
    const std::size_t size = converters.Code(utf8.substr(i, length), code, sizeof code);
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
