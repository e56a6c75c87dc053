// Text from outside (typed, read from a file or written by a module) made
// safe to show: in a one-line message, quoted or not, and on a terminal.
#ifndef KCX_TEXT_ESCAPE_H
#define KCX_TEXT_ESCAPE_H

#include <string>
#include <string_view>

namespace kcx::text {

// `text` with every control character (C0, DEL, C1), every hidden character
// and every byte that is not well-formed UTF-8 written as \xNN, as the
// terminal question shows them: a message that cannot end a line, drive the
// terminal or hide a part of itself.
std::string EscapeForMessage(std::string_view text);

// `text` in double quotes for an error message, with quotes and backslashes
// escaped and the rest as EscapeForMessage writes it. Past 60 bytes only its
// first 40 (to the end of a character) are shown, then the size:
// "abc...xyz..." (95 bytes).
std::string QuoteForMessage(std::string_view text);

// UTF-8 text made safe for a terminal: control characters (C0, DEL, C1),
// hidden characters and bytes that are not UTF-8 shown as '?', so that no
// module can move the cursor or end a line in the display.
std::string ForTerminal(std::string_view utf8);

}  // namespace kcx::text

#endif  // KCX_TEXT_ESCAPE_H
