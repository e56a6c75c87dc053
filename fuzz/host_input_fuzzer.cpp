// The host's reading of what a user types, fed arbitrary bytes: a colour in
// the host's notations, a value for each kind of model, and a line of the
// interactive mode. Each gives a value or a clear error, nothing else.
//
// Properties:
// - a failure comes with an error that is one non-empty line of well-formed
//   UTF-8 without control characters (C0, DEL or C1);
// - text escaped for a message, for the display or for JSON is well-formed
//   UTF-8 without control characters, whatever bytes it was made from;
// - an RGB colour has channels in 0..255 and reads back the same from its
//   decimal form;
// - numbers read for a model read back the same from their decimal form; a
//   text value is the typed text itself; a kind the host does not know fails;
// - a line of the interactive mode is one of the commands, and a colour in it
//   is the colour that splitting the line gives.
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/output.h"
#include "fuzz_support.h"
#include "notation/colour_input.h"
#include "text/escape.h"
#include "text/json.h"

namespace {

using kcx::fuzz::Require;
using kcx::fuzz::Show;
namespace host = kcx::host;

// Whether `text` is well-formed UTF-8 with no control character (C0, DEL, C1),
// decoded here on its own rather than with the host's reader.
bool ShowableUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4 || i + length > text.size()) return false;
    uint32_t code = length == 1 ? lead : lead & (0x3Fu >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
        code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
      return false;
    }
    i += length;
  }
  return true;
}

void RequireClearError(bool ok, const std::string& error, const char* what,
                       const std::string& typed) {
  if (ok) return;
  Require(!error.empty() && ShowableUtf8(error), "a failure has a one-line error", what, " ",
          Show(typed), " error ", Show(error));
}

void CheckEscaping(const std::string& typed) {
  const std::string message = kcx::text::EscapeForMessage(typed);
  Require(ShowableUtf8(message), "a message shows safely", Show(typed), " as ", Show(message));
  const std::string shown = kcx::text::ForTerminal(typed);
  Require(ShowableUtf8(shown), "the display shows safely", Show(typed), " as ", Show(shown));
  const std::string json = kcx::text::JsonString(typed);
  Require(ShowableUtf8(json) && json.size() >= 2 && json.front() == '"' && json.back() == '"',
          "a JSON string is one showable literal", Show(typed), " as ", Show(json));
}

void CheckRgb(const std::string& typed) {
  RGBColor colour{};
  std::string error;
  const bool ok = host::ParseRgb(typed, colour, error);
  RequireClearError(ok, error, "ParseRgb", typed);
  if (!ok) return;
  Require(colour.red <= 255 && colour.green <= 255 && colour.blue <= 255,
          "an RGB colour has channels in 0..255", Show(typed), " gave ", colour);
  const std::string decimal = std::to_string(colour.red) + "," + std::to_string(colour.green) +
                              "," + std::to_string(colour.blue);
  RGBColor again{};
  Require(host::ParseRgb(decimal, again, error) && again == colour,
          "an RGB colour reads back from its decimal form", Show(typed), " gave ", colour);
}

void CheckValue(int32_t kind, const std::string& typed) {
  XValue value{};
  std::string error;
  std::string store;
  const bool ok = host::FillXValue(kind, typed, store, value, error);
  RequireClearError(ok, error, "FillXValue", typed);
  const bool known = kind == SingleNumber || kind == ThreeNumbers || kind == Text;
  Require(known || !ok, "a kind the host does not know fails", kind, " ", Show(typed));
  if (!ok) return;
  Require(value.kind == kind, "the value has the model's kind", kind, " ", Show(typed));
  if (kind == Text) {
    // Typed UTF-8 goes in code page 932, and shows as typed; any other text
    // goes as it is.
    Require(value.text == store.c_str() && (store == typed || host::Cp932ToUtf8(store) == typed),
            "a text value is the typed text, in code page 932", Show(typed));
    return;
  }
  Require(value.text == nullptr, "a number has no text", Show(typed));
  std::string decimal = std::to_string(value.component1);
  if (kind == ThreeNumbers) {
    decimal += "," + std::to_string(value.component2) + "," + std::to_string(value.component3);
  }
  XValue again{};
  Require(host::FillXValue(kind, decimal, store, again, error) &&
              again.component1 == value.component1 && again.component2 == value.component2 &&
              again.component3 == value.component3,
          "numbers read back from their decimal form", Show(typed), " read as ", Show(decimal));
}

void CheckColourInput(const std::string& typed) {
  host::ColourInput input;
  std::string error;
  const bool ok = host::SplitColourInput(typed, input, error);
  RequireClearError(ok, error, "SplitColourInput", typed);
  if (!ok) return;
  if (input.isRgb) {
    Require(input.rgb.red <= 255 && input.rgb.green <= 255 && input.rgb.blue <= 255,
            "an RGB colour has channels in 0..255", Show(typed), " gave ", input.rgb);
    return;
  }
  Require(!input.model.empty() && input.model.find_first_of(" \t\r\n=") == std::string::npos,
          "a model name is one word", Show(typed), " gave ", Show(input.model));
}

void CheckCommand(const std::string& typed) {
  const host::Command command = host::ParseCommand(typed);
  switch (command.kind) {
    case host::Command::kShow:
    case host::Command::kList:
    case host::Command::kHelp:
    case host::Command::kQuit:
      return;
    case host::Command::kSettings:
      Require(!command.model.empty(), "settings names a model", Show(typed));
      return;
    case host::Command::kInvalid:
      RequireClearError(false, command.error, "ParseCommand", typed);
      return;
    case host::Command::kColour: {
      host::ColourInput split;
      std::string error;
      Require(host::SplitColourInput(typed, split, error) && split.isRgb == command.colour.isRgb &&
                  split.rgb == command.colour.rgb && split.model == command.colour.model &&
                  split.value == command.colour.value,
              "a colour line is the colour that splitting it gives", Show(typed));
      return;
    }
  }
  Require(false, "a line is one of the commands", Show(typed), " kind ",
          static_cast<int>(command.kind));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string typed(reinterpret_cast<const char*>(data), size);
  CheckRgb(typed);
  // The three kinds a model may have, and two that none has.
  constexpr int32_t kKinds[] = {SingleNumber, ThreeNumbers, Text, 0, 3};
  for (const int32_t kind : kKinds) CheckValue(kind, typed);
  CheckColourInput(typed);
  CheckCommand(typed);
  CheckEscaping(typed);
  return 0;
}
