/*
 * Finds a character's code by converting it to code page 932 and back through two iconv
 * descriptors, and gives the code only if the same bytes return. OpenCp932Coder hands out a coder
 * only when both descriptors opened, so Code never tests them.
 */
#include <iconv.h>

#include <cstddef>
#include <memory>

#include "text/cp932_typed_coder.h"

namespace kcx::text {
namespace {

// Both directions: the way back is the look-alike test.
class IconvCoder : public Cp932Coder {
 public:
  ~IconvCoder() override {
    // After a failed Start one descriptor may still be open; only that one is closed.
    if (Open(there_)) ::iconv_close(there_);
    if (Open(back_)) ::iconv_close(back_);
  }
  bool Start() {
    if (!Open(there_)) there_ = ::iconv_open("CP932", "UTF-8");
    if (!Open(back_)) back_ = ::iconv_open("UTF-8", "CP932");
    return Open(there_) && Open(back_);
  }
  // (glibc gives U+00A5 YEN SIGN the code of "\": a look-alike.)
  std::size_t Code(std::string_view character, char* code, std::size_t room) override {
    const std::size_t size = Convert(there_, character, code, room);
    char shown[8];
    // The size is compared first, so the view covers only bytes written: under glibc U+00A5
    // returns as one byte, not two, and is refused.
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
    // Room running out also returns -1, so a partial code is never handed on.
    if (::iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) ||
        inLeft != 0) {
      return 0;
    }
    return static_cast<std::size_t>(out - to);
  }
  iconv_t there_ = reinterpret_cast<iconv_t>(-1);
  iconv_t back_ = reinterpret_cast<iconv_t>(-1);
};

}  // namespace

std::unique_ptr<Cp932Coder> OpenCp932Coder() {
  auto coder = std::make_unique<IconvCoder>();
  if (!coder->Start()) return nullptr;
  return coder;
}

}  // namespace kcx::text
