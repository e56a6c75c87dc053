// How the host writes a colour and a module's value as text, wherever it
// shows one: the hex code, a module's code page 932 text as UTF-8, and the
// names of the kinds of value.
#ifndef KCX_HOST_NOTATION_TEXT_H
#define KCX_HOST_NOTATION_TEXT_H

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "plugin_interface.h"

namespace kcx::host {

// "#0A141E" for red 10, green 20, blue 30: its seven characters, for a
// writer that puts them out as they are, and as a string.
using HexCode = std::array<char, 7>;
HexCode HexCodeOf(const RGBColor& colour);
std::string HexOf(const RGBColor& colour);

// Module text (code page 932) as UTF-8. A byte sequence that is not code page
// 932 becomes U+FFFD, so the result is always valid UTF-8.
std::string Cp932ToUtf8(std::string_view text);

// The kind's name as JSON writes it ("ThreeNumbers"), or "" if unknown.
std::string_view KindName(int32_t kind);

}  // namespace kcx::host

#endif  // KCX_HOST_NOTATION_TEXT_H
