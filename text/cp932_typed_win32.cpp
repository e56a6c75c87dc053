#include <windows.h>

#include <cstddef>
#include <memory>

#include "text/cp932_typed_coder.h"

namespace kcx::text {
namespace {

class WindowsCoder : public Cp932Coder {
 public:
  std::size_t Code(std::string_view character, char* code, std::size_t room) override {
    constexpr UINT kShiftJis = 932;
    wchar_t wide[2];
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, character.data(),
                                          static_cast<int>(character.size()), wide, 2);
    // No best fit: a character the code page lacks is refused, never made
    // into a look-alike or a question mark.
    BOOL defaulted = FALSE;
    const int written = units > 0
                            ? WideCharToMultiByte(kShiftJis, WC_NO_BEST_FIT_CHARS, wide, units,
                                                  code, static_cast<int>(room), nullptr, &defaulted)
                            : 0;
    return written <= 0 || defaulted ? 0 : static_cast<std::size_t>(written);
  }
};

}  // namespace

std::unique_ptr<Cp932Coder> OpenCp932Coder() {
  return std::make_unique<WindowsCoder>();
}

}  // namespace kcx::text
