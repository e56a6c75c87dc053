// On Windows alone: UTF-8 to the system's UTF-16 and back, for the calls
// that take or give text in UTF-16 (defined in path_text_win32.cpp).
#ifndef KCX_HOST_PATH_TEXT_WIN32_H
#define KCX_HOST_PATH_TEXT_WIN32_H

#include <string>
#include <string_view>

namespace kcx::host {

// A sequence that is not UTF-8 (or not UTF-16) becomes U+FFFD.
std::wstring WideOf(std::string_view utf8);
std::string Utf8Of(std::wstring_view wide);

}  // namespace kcx::host

#endif  // KCX_HOST_PATH_TEXT_WIN32_H
