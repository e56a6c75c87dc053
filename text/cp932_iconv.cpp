#include <iconv.h>

#include <cerrno>
#include <cstddef>

#include "text/cp932.h"

namespace kcx::text {

bool ConvertCp932(std::string_view cp932, Cp932Sink& sink) {
  const iconv_t converter = ::iconv_open("UTF-8", "CP932");
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  // iconv's interface takes non-const input; it does not write through it.
  char* in = const_cast<char*>(cp932.data());
  std::size_t inLeft = cp932.size();
  while (inLeft > 0) {
    char converted[256];
    char* out = converted;
    std::size_t outLeft = sizeof converted;
    const std::size_t result = ::iconv(converter, &in, &inLeft, &out, &outLeft);
    const int error = errno;
    if (out != converted)
      sink.Utf8(std::string_view(converted, static_cast<std::size_t>(out - converted)));
    if (result == static_cast<std::size_t>(-1) && error != E2BIG) {
      // EILSEQ or EINVAL: step over the byte that stopped the conversion and
      // start afresh after it.
      sink.Unconverted(static_cast<unsigned char>(*in));
      ++in;
      --inLeft;
      ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
  }
  ::iconv_close(converter);
  return true;
}

}  // namespace kcx::text
