/*
 * Turns one typed line into a command, an RGB colour or the numbers and text of an XValue.
 * ParseCommand tries its fixed words first and passes the rest to SplitColourInput, which either
 * reads RGB at once through ParseRgb or splits off a model name and leaves its value as text.
 * FillXValue turns such a text into a value once the caller can name the kind. Both number paths
 * meet in ParseNumbers, which counts the fields before it range-checks them. Failure is a false
 * return with a message in `error`, and nothing is remembered between calls.
 */
#include "colour_input.h"

#include <charconv>
#include <limits>
#include <system_error>
#include <vector>

namespace kcx::host {
namespace {

// Tests four ASCII characters, whatever the locale. A vertical tab or form feed is not a blank
// here, so it stays inside a field and makes a number fail.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Changes ASCII capitals only; bytes of UTF-8 sequences pass through and so have to match exactly.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// False for empty text, so true also promises at least one digit.
bool AllHex(std::string_view text) {
  for (char c : text) {
    if (!IsHexDigit(c)) return false;
  }
  return !text.empty();
}

// Cuts `text` into the numbers it holds: a separator is a run of blanks with at
// most one comma in it, so "1,2,3", "1 2 3" and "1 , 2, 3" are all three
// fields, while "1,,2" and "1,2," have a comma with no number after it.
bool SplitFields(std::string_view text, std::vector<std::string_view>& fields, std::string& error) {
  // The fields are views into `text` and stay usable only as long as its characters do.
  fields.clear();
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto skipBlanks = [&] {
    while (i < n && IsBlank(text[i])) ++i;
  };
  skipBlanks();
  // At the top of each pass `i` is on a character that is not a blank, because blanks were skipped
  // before the loop and after each field.
  while (i < n) {
    std::size_t start = i;
    while (i < n && !IsBlank(text[i]) && text[i] != ',') ++i;
    // The scan did not move, so it stands on a comma: a leading one, or the second in "1,,2",
    // where it stops at index 2.
    if (start == i) {
      error = "a comma with no number before it";
      return false;
    }
    fields.push_back(text.substr(start, i - start));
    skipBlanks();
    if (i < n && text[i] == ',') {
      ++i;
      skipBlanks();
      // Has to be tested here: the outer loop would simply end at this point and accept "1,2,".
      if (i == n) {
        error = "a comma with no number after it";
        return false;
      }
    }
  }
  return true;
}

// One signed 32-bit number: an optional sign and decimal digits, or (where
// `allowHex`) 0x and one or more hex digits standing for a value up to
// 2147483647. Anything outside the int32 range is an error, never wrapped.
bool ParseInt32(std::string_view field, bool allowHex, int32_t& number, std::string& error) {
  const std::string quoted = QuoteForMessage(field);
  if (allowHex && field.size() > 2 && field[0] == '0' && (field[1] == 'x' || field[1] == 'X')) {
    std::string_view digits = field.substr(2);
    if (!AllHex(digits)) {
      error = quoted + " is not a whole number";
      return false;
    }
    // Read unsigned so that two cases can be told apart: 0x1FFFFFFFF overflows in from_chars,
    // while 0x80000000 fits 32 bits and is refused by the comparison instead of turning negative.
    uint32_t value = 0;
    auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (failure == std::errc::result_out_of_range ||
        value > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
      error = quoted + " is out of range";
      return false;
    }
    number = static_cast<int32_t>(value);
    return failure == std::errc() && end == digits.data() + digits.size();
  }
  std::size_t start = 0;
  if (!field.empty() && (field[0] == '+' || field[0] == '-')) start = 1;
  // Starts false when nothing follows the sign, which refuses "", "+" and "-". The read of
  // field[0] further down relies on the empty field having been turned away here.
  bool digitsOnly = start < field.size();
  for (std::size_t i = start; i < field.size(); ++i) digitsOnly = digitsOnly && IsDigit(field[i]);
  if (!digitsOnly) {
    error = quoted + " is not a whole number";
    return false;
  }
  // from_chars takes a minus sign but not a plus sign.
  const char* first = field.data() + (field[0] == '+' ? 1 : 0);
  const char* last = field.data() + field.size();
  // The characters are known to be digits by now, so what can still fail is the range: -2147483648
  // is read, 2147483648 is not.
  auto [end, failure] = std::from_chars(first, last, number);
  if (failure == std::errc::result_out_of_range) {
    error = quoted + " is out of range";
    return false;
  }
  return failure == std::errc() && end == last;
}

// Needs exactly `count` fields, and room for as many in `numbers`. If a later field fails, the
// earlier numbers have already been written, which is why callers pass storage of their own and
// copy it on success.
bool ParseNumbers(std::string_view text, std::size_t count, bool allowHex, int32_t* numbers,
                  std::string& error) {
  std::vector<std::string_view> fields;
  if (!SplitFields(text, fields, error)) return false;
  if (fields.size() != count) {
    error = "expected " + std::to_string(count) + (count == 1 ? " number" : " numbers") +
            ", found " + std::to_string(fields.size());
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!ParseInt32(fields[i], allowHex, numbers[i], error)) return false;
  }
  return true;
}

// Reads two characters without looking at the length, so the caller must have checked for hex
// digits first. "1E" gives 30.
uint32_t HexByte(std::string_view two) {
  uint32_t value = 0;
  std::from_chars(two.data(), two.data() + 2, value, 16);
  return value;
}

// Returns false so that a caller can report and leave in one statement.
bool RgbFailure(std::string_view typed, const std::string& reason, std::string& error) {
  error = "RGB " + QuoteForMessage(typed) + ": " + reason;
  return false;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Escapes quotes, backslashes and control bytes, so a tab becomes \x09. Bytes from 0x80 up are
// copied as they are, which keeps UTF-8 readable.
std::string QuoteForMessage(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string quoted = "\"";
  for (char c : text) {
    // Where char is signed, a byte from 0x80 up would be negative, count as a control and index
    // kHex below its start.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      // Keeps an error message on one line and free of terminal controls.
      quoted += "\\x";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 0xF];
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// Writes `colour` on success only; a failure quotes the text as it was typed, blanks included.
bool ParseRgb(std::string_view typed, RGBColor& colour, std::string& error) {
  std::string_view text = TrimBlanks(typed);
  std::string_view hex = text;
  if (!hex.empty() && hex[0] == '#') hex.remove_prefix(1);
  // The sizes differ only if a "#" was removed, and then nothing but hex will do. Without it, six
  // hex digits are still hex: "102030" is 16, 32, 48 and not one decimal number.
  if (hex.size() != text.size() || (text.size() == 6 && AllHex(text))) {
    if (hex.size() != 6 || !AllHex(hex)) {
      return RgbFailure(typed, "expected \"#\" and six hex digits", error);
    }
    colour = {HexByte(hex.substr(0, 2)), HexByte(hex.substr(2, 2)), HexByte(hex.substr(4, 2))};
    return true;
  }
  int32_t channels[3] = {0, 0, 0};
  std::string reason;
  if (!ParseNumbers(text, 3, false, channels, reason)) return RgbFailure(typed, reason, error);
  // ParseNumbers lets any int32 through, so -1 and 256 are stopped here, before the cast to
  // unsigned.
  for (int32_t channel : channels) {
    if (channel < 0 || channel > 255) {
      return RgbFailure(typed, std::to_string(channel) + " is not a channel value (0..255)", error);
    }
  }
  colour = {static_cast<uint32_t>(channels[0]), static_cast<uint32_t>(channels[1]),
            static_cast<uint32_t>(channels[2])};
  return true;
}

// For Text, `value` points into the characters of `typed`, so that string must outlive the value
// and stay unchanged while it is used.
bool FillXValue(int32_t kind, const std::string& typed, XValue& value, std::string& error) {
  // Filled apart from `value`, which therefore keeps its old contents on failure.
  XValue filled{};
  filled.kind = static_cast<XValueKind>(kind);
  filled.text = nullptr;
  switch (kind) {
    case ThreeNumbers: {
      int32_t numbers[3] = {0, 0, 0};
      if (!ParseNumbers(typed, 3, false, numbers, error)) return false;
      filled.component1 = numbers[0];
      filled.component2 = numbers[1];
      filled.component3 = numbers[2];
      break;
    }
    case SingleNumber:
      if (!ParseNumbers(typed, 1, true, &filled.component1, error)) return false;
      break;
    case Text:
      filled.text = typed.c_str();
      break;
    default:
      error = "the model's kind of value (" + std::to_string(kind) + ") is unknown to this host";
      return false;
  }
  value = filled;
  return true;
}

bool SplitColourInput(std::string_view typed, ColourInput& input, std::string& error) {
  std::string_view text = TrimBlanks(typed);
  // Clears what an earlier line left, also when this one fails.
  input = ColourInput{};
  if (text.empty()) {
    error = "no colour given";
    return false;
  }
  // A model name starts with a letter, so any other first character means RGB, as in "10 20 30".
  // Six hex digits win over a name: "FACADE" is a colour, but "FACADE=1" is longer and names a
  // model.
  if (text[0] == '#' || (text.size() == 6 && AllHex(text)) || !IsLetter(text[0])) {
    input.isRgb = true;
    return ParseRgb(text, input.rgb, error);
  }
  std::size_t end = 0;
  while (end < text.size() && text[end] != '=' && !IsBlank(text[end])) ++end;
  std::string_view name = text.substr(0, end);
  std::string_view value;
  // After "=" the value is kept exactly, leading blanks included; after a blank the whole run of
  // blanks is dropped.
  if (end < text.size() && text[end] == '=') {
    value = text.substr(end + 1);
  } else {
    value = TrimBlanks(text.substr(end));
  }
  if (EqualsIgnoreCase(name, "RGB")) {
    input.isRgb = true;
    return ParseRgb(value, input.rgb, error);
  }
  input.model = std::string(name);
  input.value = std::string(value);
  return true;
}

// A blank line returns the Command as constructed, with no error set.
Command ParseCommand(std::string_view line) {
  std::string_view text = TrimBlanks(line);
  Command command;
  if (text.empty()) return command;
  std::size_t end = 0;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  std::string_view word = text.substr(0, end);
  std::string_view rest = TrimBlanks(text.substr(end));
  // These words are commands only when they stand alone; "list 1 2 3" goes on as a model name with
  // a value.
  if (rest.empty()) {
    if (EqualsIgnoreCase(word, "quit") || EqualsIgnoreCase(word, "exit")) {
      command.kind = Command::kQuit;
      return command;
    }
    if (EqualsIgnoreCase(word, "help") || word == "?") {
      command.kind = Command::kHelp;
      return command;
    }
    if (EqualsIgnoreCase(word, "list")) {
      command.kind = Command::kList;
      return command;
    }
  }
  // Tested with or without a rest, so that a bare "settings" gets its own message rather than
  // being taken for a model name.
  if (EqualsIgnoreCase(word, "settings")) {
    bool oneWord = !rest.empty();
    for (char c : rest) oneWord = oneWord && !IsBlank(c);
    if (!oneWord) {
      command.kind = Command::kInvalid;
      command.error = "settings takes one model name, as in \"settings HLS\"";
      return command;
    }
    command.kind = Command::kSettings;
    command.model = std::string(rest);
    return command;
  }
  if (SplitColourInput(text, command.colour, command.error)) {
    command.kind = Command::kColour;
  } else {
    command.kind = Command::kInvalid;
  }
  return command;
}

}  // namespace kcx::host
