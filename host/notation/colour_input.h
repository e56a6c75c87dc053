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

#include "notation/css_colours.h"
#include "plugin_interface.h"
#include "text/escape.h"
#include "text/utf8.h"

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
//   Text          `typed` in code page 932 (TypedAsCp932), copied into
//                 `textStore` (whose capacity is kept from call to call, and
//                 which must outlive the value): value.text points there.
// Fields a kind does not use are zero, and text is null for numeric kinds.
// On failure returns false with `error` saying what is wrong (without naming
// the model: the caller knows it).
bool FillXValue(int32_t kind, std::string_view typed, std::string& textStore, XValue& value,
                std::string& error);

// What the user typed (UTF-8) in code page 932, the modules' text, as the
// host shows a module's text the other way: plain ASCII as it is, each UTF-8
// character as its code, and a text that is not UTF-8 throughout as typed. False, with
// `error` one line naming it, for a character that code page 932 does not
// hold. `cp932` is replaced.
bool TypedAsCp932(std::string_view typed, std::string& cp932, std::string& error);

// One colour as typed: either a colour in one of the host's own notations
// (already parsed), or a word and the text after it, which the caller
// resolves against the loaded models.
struct ColourInput {
  bool isRgb = false;
  RGBColor rgb{0, 0, 0};
  std::string model;
  std::string value;
  bool hasValue = false;  // false for a single word: a misspelt name, or a
                          // model name with its value missing
  // Where the words, joined, are a CSS colour's name ("light blue"): that
  // colour, taken when the first word names no loaded model.
  const NamedColour* cssWords = nullptr;
};

// Splits a colour as typed on the command line, in a batch or in the
// interactive mode:
//   "#0A141E", "0A141E", "#ABC"                     RGB in hex;
//   "10,20,30", "10 20 30", "rgb(10, 20, 30)"       RGB in decimal;
//   "RGB 10 20 30", "rgb=10,20,30"                  RGB, named;
//   "rebeccapurple", "Red"                          a CSS colour name;
//   "HLS=211,20,128", "hls 211 20 128"              a model's value: the model
//                   name is the first word (up to "=" or a blank), the value
//                   is everything after the "=", or after the blanks; blanks
//                   before and after the "=" are dropped ("HLS = 211, 20,
//                   128"), so a text value starts at its first character
//                   that is not a blank.
// An RGB value that does not parse fails here with `error`. The strings of
// `input` keep their capacity from call to call: a batch that reuses one
// allocates nothing for its lines.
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

}  // namespace kcx::host

#endif  // KCX_HOST_COLOUR_INPUT_H
