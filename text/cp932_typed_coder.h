// The system's converter of one character into code page 932, for
// Utf8ToCp932 (cp932_typed.cpp): iconv (cp932_typed_iconv.cpp) or Windows'
// own (cp932_typed_win32.cpp). Internal to text/.
#ifndef KCX_TEXT_CP932_TYPED_CODER_H
#define KCX_TEXT_CP932_TYPED_CODER_H

#include <cstddef>
#include <memory>
#include <string_view>

namespace kcx::text {

class Cp932Coder {
 public:
  virtual ~Cp932Coder() = default;
  // The code of the one UTF-8 character `character` into `code`, its size
  // returned; 0 if code page 932 has none for it, or has one only as a
  // look-alike: a code must show as the character typed.
  virtual std::size_t Code(std::string_view character, char* code, std::size_t room) = 0;
};

// The converter, opened once a text needs it; null if the system has none.
std::unique_ptr<Cp932Coder> OpenCp932Coder();

}  // namespace kcx::text

#endif  // KCX_TEXT_CP932_TYPED_CODER_H
