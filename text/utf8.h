// What a byte string holds, read as UTF-8: the length of the character at
// its start, and whether that character is one to keep off a terminal.
#ifndef KCX_TEXT_UTF8_H
#define KCX_TEXT_UTF8_H

#include <cstddef>
#include <string_view>

namespace kcx::text {

// The length (1 to 4) of the well-formed UTF-8 character `text` starts with,
// or 0 if its first byte starts none: a stray continuation byte, an overlong
// form, a surrogate, a code past U+10FFFF or a character cut short.
std::size_t Utf8Length(std::string_view text);

// Whether every byte of `text` belongs to a well-formed UTF-8 character.
bool IsWholeUtf8(std::string_view text);

// Whether the UTF-8 character `text` starts with (of `length` bytes) is a
// control character: C0, DEL or C1 (U+0080..U+009F, C2 80..C2 9F).
bool IsControlCharacter(std::string_view text, std::size_t length);

// Whether the UTF-8 character `text` starts with (of `length` bytes) is one
// that a terminal draws as nothing but that changes what is around it: a
// bidirectional control (U+061C, U+200E/F, U+202A..U+202E, U+2066..U+2069)
// or a zero-width mark (U+200B..U+200D, U+2060, U+FEFF). Shown, they can
// reorder or hide the rest of a message.
bool IsHiddenCharacter(std::string_view text, std::size_t length);

}  // namespace kcx::text

#endif  // KCX_TEXT_UTF8_H
