// Reading what the user types: a colour in the host's own notations, a value
// in a model's notation, and the lines of the interactive mode.
//
// Everything here is pure text handling with no module involved, so the unit
// tests and the fuzzers call it directly. Every error is one line of text.
// The parsers allocate nothing unless they fail (the error message), so that
// batch conversion can call them for every line.
#ifndef KCX_HOST_COLOUR_INPUT_H
#define KCX_HOST_COLOUR_INPUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "plugin_interface.h"

namespace kcx::host {

// The host's colour: three channels, 0..255 each, written as "10,20,30",
// "10 20 30", "10, 20, 30", "rgb(10, 20, 30)", "#0A141E", "0A141E" or "#ABC"
// (hex digits in either case; three digits stand for doubled ones, #ABC for
// #AABBCC).
bool ParseRgb(std::string_view typed, RGBColor& colour, std::string& error);

// Fills `value` from what the user typed in a model whose values are of `kind`:
//   ThreeNumbers  three signed 32-bit decimal numbers, separated by commas
//                 and/or blanks ("211,20,128", "211 20 128", "-1, 2, 3");
//   SingleNumber  one signed 32-bit decimal number, or 0x and hex digits;
//   Text          `typed` itself, unchanged, copied into `textStore` (whose
//                 capacity is kept from call to call, and which must outlive
//                 the value): value.text points there.
// Fields a kind does not use are zero, and text is null for numeric kinds.
// On failure returns false with `error` saying what is wrong (without naming
// the model: the caller knows it).
bool FillXValue(int32_t kind, std::string_view typed, std::string& textStore, XValue& value,
                std::string& error);

// One colour as typed, split without copying: either a colour in one of the
// host's own notations (already parsed), or a word and the text after it,
// which the caller resolves against the loaded models.
struct ColourText {
  bool isRgb = false;
  RGBColor rgb{0, 0, 0};
  std::string_view model;  // views into the typed text
  std::string_view value;
  bool hasValue = false;  // false for a single word: a misspelt name, or a
                          // model name with its value missing
};

// Splits a colour as typed on the command line, in a batch or in the
// interactive mode:
//   "#0A141E", "0A141E", "#ABC"                     RGB in hex;
//   "10,20,30", "10 20 30", "rgb(10, 20, 30)"       RGB in decimal;
//   "RGB 10 20 30", "rgb=10,20,30"                  RGB, named;
//   "rebeccapurple", "Red"                          a CSS colour name;
//   "HLS=211,20,128", "hls 211 20 128"              a model's value: the model
//                   name is the first word (up to "=" or a blank), the value
//                   is everything after the "=", or after the blanks.
// An RGB value that does not parse fails here with `error`.
bool SplitColourText(std::string_view typed, ColourText& colour, std::string& error);

// One colour as typed, with its model and value copied out: what the
// interactive mode and the command line keep.
struct ColourInput {
  bool isRgb = false;
  RGBColor rgb{0, 0, 0};
  std::string model;
  std::string value;
  bool hasValue = false;
};

// SplitColourText, with the parts copied into `input`.
bool SplitColourInput(std::string_view typed, ColourInput& input, std::string& error);

// One line of the interactive mode.
struct Command {
  enum Kind { kShow, kColour, kSettings, kList, kHelp, kQuit, kInvalid };
  Kind kind = kShow;
  ColourInput colour;  // kColour
  std::string model;   // kSettings
  std::string error;   // kInvalid
};

// Reads one interactive line: blank (show the colour again), "quit"/"exit",
// "help"/"?", "list", "settings MODEL", or a colour as SplitColourInput takes
// it. Command words are matched in any letter case; the line's leading and
// trailing blanks are ignored.
Command ParseCommand(std::string_view line);

// The text with its leading and trailing blanks (spaces, tabs, CR, LF) cut.
std::string_view TrimBlanks(std::string_view text);

// ASCII-only case-insensitive comparison, as model names are compared.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// The length (1 to 4) of the well-formed UTF-8 character `text` starts with,
// or 0 if its first byte starts none: a stray continuation byte, an overlong
// form, a surrogate, a code past U+10FFFF or a character cut short.
std::size_t Utf8Length(std::string_view text);

// Whether the UTF-8 character `text` starts with (of `length` bytes) is a
// control character: C0, DEL or C1 (U+0080..U+009F, C2 80..C2 9F).
bool IsControlCharacter(std::string_view text, std::size_t length);

// Whether the UTF-8 character `text` starts with (of `length` bytes) is one
// that a terminal draws as nothing but that changes what is around it: a
// bidirectional control (U+061C, U+200E/F, U+202A..U+202E, U+2066..U+2069)
// or a zero-width mark (U+200B..U+200D, U+2060, U+FEFF). Shown, they can
// reorder or hide the rest of a message.
bool IsHiddenCharacter(std::string_view text, std::size_t length);

// `text` with every control character (C0, DEL, C1), every hidden character
// and every byte that is not well-formed UTF-8 written as \xNN, as the
// terminal question shows them: a message that cannot end a line, drive the
// terminal or hide a part of itself.
std::string EscapeForMessage(std::string_view text);

// `text` in double quotes for an error message, with quotes and backslashes
// escaped and the rest as EscapeForMessage writes it.
std::string QuoteForMessage(std::string_view text);

}  // namespace kcx::host

#endif  // KCX_HOST_COLOUR_INPUT_H
