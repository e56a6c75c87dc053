#include "notation/colour_input.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "notation/css_colours.h"
#include "notation/packed_colour.h"
#include "text/ascii.h"
#include "text/cp932.h"
#include "text/escape.h"
#include "text/hex.h"

namespace kcx::host {
namespace {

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
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool AllHex(std::string_view text) {
  for (char c : text) {
    if (!IsHexDigit(c)) return false;
  }
  return !text.empty();
}

// Cuts `text` into the fields it holds: a separator is a run of blanks with at
// most one comma in it, so "1,2,3", "1 2 3" and "1 , 2, 3" are all three
// fields, while "1,,2" and "1,2," have a comma with no number after it. Keeps
// the first `capacity` fields in `fields` and counts them all in `count`.
bool SplitFields(std::string_view text, std::string_view* fields, std::size_t capacity,
                 std::size_t& count, std::string& error) {
  count = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto skipBlanks = [&] {
    while (i < n && IsBlank(text[i])) ++i;
  };
  skipBlanks();
  while (i < n) {
    std::size_t start = i;
    while (i < n && !IsBlank(text[i]) && text[i] != ',') ++i;
    if (start == i) {
      error = "a comma with no number before it";
      return false;
    }
    if (count < capacity) fields[count] = text.substr(start, i - start);
    ++count;
    skipBlanks();
    if (i < n && text[i] == ',') {
      ++i;
      skipBlanks();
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
  if (allowHex && field.size() > 2 && field[0] == '0' && (field[1] == 'x' || field[1] == 'X')) {
    std::string_view digits = field.substr(2);
    if (!AllHex(digits)) {
      error = text::QuoteForMessage(field) + " is not a whole number";
      return false;
    }
    uint32_t value = 0;
    auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (failure == std::errc::result_out_of_range ||
        value > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
      error = text::QuoteForMessage(field) + " is out of range";
      return false;
    }
    number = static_cast<int32_t>(value);
    return failure == std::errc() && end == digits.data() + digits.size();
  }
  // An optional sign and decimal digits, summed in 64 bits: once past
  // 2^31 the sum stops growing, so that any number of digits is safe.
  constexpr uint64_t kPastInt32 = uint64_t{1} << 31;
  std::size_t i = 0;
  const bool negative = !field.empty() && field[0] == '-';
  if (!field.empty() && (field[0] == '+' || field[0] == '-')) i = 1;
  bool digitsOnly = i < field.size();
  uint64_t magnitude = 0;
  for (; i < field.size(); ++i) {
    const char c = field[i];
    digitsOnly = digitsOnly && IsDigit(c);
    if (magnitude <= kPastInt32) magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
  }
  if (!digitsOnly) {
    error = text::QuoteForMessage(field) + " is not a whole number";
    return false;
  }
  if (magnitude > (negative ? kPastInt32 : kPastInt32 - 1)) {
    error = text::QuoteForMessage(field) + " is out of range";
    return false;
  }
  number = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                    : static_cast<int32_t>(magnitude);
  return true;
}

// The most numbers any notation here has.
constexpr std::size_t kMostNumbers = 3;

bool ParseNumbers(std::string_view text, std::size_t count, bool allowHex, int32_t* numbers,
                  std::string& error) {
  std::string_view fields[kMostNumbers];
  std::size_t found = 0;
  if (!SplitFields(text, fields, kMostNumbers, found, error)) return false;
  if (found != count) {
    error = "expected " + std::to_string(count) + (count == 1 ? " number" : " numbers") +
            ", found " + std::to_string(found);
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!ParseInt32(fields[i], allowHex, numbers[i], error)) return false;
  }
  return true;
}

uint32_t HexDigit(char c) {
  return IsDigit(c) ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>(Lower(c) - 'a' + 10);
}

// "0A141E" or, with each digit standing for itself twice, "ABC".
RGBColor HexColour(std::string_view hex) {
  if (hex.size() == 3) {
    return {HexDigit(hex[0]) * 17, HexDigit(hex[1]) * 17, HexDigit(hex[2]) * 17};
  }
  return {HexDigit(hex[0]) * 16 + HexDigit(hex[1]), HexDigit(hex[2]) * 16 + HexDigit(hex[3]),
          HexDigit(hex[4]) * 16 + HexDigit(hex[5])};
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && text::EqualsIgnoreCase(text.substr(0, start.size()), start);
}

bool RgbFailure(std::string_view typed, const std::string& reason, std::string& error) {
  error = "RGB " + text::QuoteForMessage(typed) + ": " + reason;
  return false;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

namespace {

// CSS's alpha of full opacity: 1 (1.0, ...) or 100%.
bool FullOpacity(std::string_view alpha) {
  std::string_view digits = alpha;
  const bool percent = !digits.empty() && digits.back() == '%';
  if (percent) digits.remove_suffix(1);
  const std::string_view whole = percent ? "100" : "1";
  if (digits.substr(0, whole.size()) != whole) return false;
  digits.remove_prefix(whole.size());
  if (digits.empty()) return true;
  if (digits[0] != '.') return false;
  for (char c : digits.substr(1)) {
    if (c != '0') return false;
  }
  return true;
}

constexpr char kNoAlpha[] = "alpha is not supported (only full opacity: FF, 1 or 100%)";

// A number of CSS hsl(): decimal, with an optional fraction and unit; read
// correctly rounded, so that a long hue wraps as the number written does.
bool HslNumber(std::string_view field, std::string_view unit, double& number) {
  if (!unit.empty() && field.size() > unit.size() &&
      field.substr(field.size() - unit.size()) == unit) {
    field.remove_suffix(unit.size());
  }
  if (!field.empty() && field[0] == '+') field.remove_prefix(1);
  const std::size_t start = !field.empty() && field[0] == '-' ? 1 : 0;
  bool digits = false;
  bool point = false;
  for (std::size_t i = start; i < field.size(); ++i) {
    if (field[i] == '.' && !point) {
      point = true;
    } else if (IsDigit(field[i])) {
      digits = true;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  double value = 0;
  const auto [end, failure] =
      std::from_chars(field.data(), field.data() + field.size(), value, std::chars_format::fixed);
  // Digits past the range of a double are no number that can be wrapped.
  if (failure != std::errc() || end != field.data() + field.size() || !std::isfinite(value))
    return false;
  number = value;
  return true;
}

// CSS hsl(): hue in degrees (any, wrapped), saturation and lightness in
// percent (clamped to 0..100), each channel rounded to the nearest.
bool ParseHsl(std::string_view typed, std::string_view inner, RGBColor& colour,
              std::string& error) {
  std::string_view fields[4];
  std::size_t count = 0;
  std::string reason;
  if (!SplitFields(inner, fields, 4, count, reason)) return RgbFailure(typed, reason, error);
  if (count == 4) {
    if (!FullOpacity(fields[3])) return RgbFailure(typed, kNoAlpha, error);
    count = 3;
  }
  if (count != 3) {
    return RgbFailure(
        typed,
        "expected hue, saturation and lightness, found " + std::to_string(count) + " numbers",
        error);
  }
  double hue = 0;
  double saturation = 0;
  double lightness = 0;
  if (!HslNumber(fields[0], "deg", hue) || !HslNumber(fields[1], "%", saturation) ||
      !HslNumber(fields[2], "%", lightness)) {
    return RgbFailure(typed, "expected hsl(HUE, SATURATION%, LIGHTNESS%)", error);
  }
  // Any angle, as CSS takes it: fmod is exact and defined for every finite
  // hue, where the whole turns counted in an integer would overflow.
  hue = std::fmod(hue, 360.0);
  if (hue < 0) hue += 360.0;
  auto clampPercent = [](double v) { return (v < 0 ? 0 : v > 100 ? 100 : v) / 100.0; };
  const double s = clampPercent(saturation);
  const double l = clampPercent(lightness);
  const double a = s * (l < 0.5 ? l : 1 - l);
  auto channel = [&](double n) {
    double k = n + hue / 30.0;
    k = std::fmod(k, 12.0);
    double m = k - 3 < 9 - k ? k - 3 : 9 - k;
    if (m > 1) m = 1;
    if (m < -1) m = -1;
    const double value = (l - a * m) * 255.0;
    return static_cast<uint32_t>(value + 0.5);
  };
  colour = {channel(0), channel(8), channel(4)};
  return true;
}

// "#" and 3 or 6 hex digits, or 4 or 8 with an alpha of full opacity.
bool ParseHashRgb(std::string_view typed, std::string_view hex, RGBColor& colour,
                  std::string& error) {
  // #RGBA and #RRGGBBAA: an alpha of full opacity is no alpha at all.
  if ((hex.size() == 4 || hex.size() == 8) && AllHex(hex)) {
    const std::string_view alpha = hex.substr(hex.size() == 4 ? 3 : 6);
    if (alpha != std::string_view("FF").substr(0, alpha.size()) &&
        alpha != std::string_view("ff").substr(0, alpha.size())) {
      return RgbFailure(typed, kNoAlpha, error);
    }
    hex.remove_suffix(alpha.size());
  }
  if ((hex.size() != 3 && hex.size() != 6) || !AllHex(hex)) {
    return RgbFailure(typed, "expected \"#\" and 3 or 6 hex digits", error);
  }
  colour = HexColour(hex);
  return true;
}

// CSS rgba(), between its parentheses: rgb()'s three channels and an alpha
// of full opacity.
bool ParseRgba(std::string_view typed, std::string_view inner, RGBColor& colour,
               std::string& error) {
  std::string_view fields[4];
  std::size_t count = 0;
  std::string reason;
  if (!SplitFields(inner, fields, 4, count, reason)) return RgbFailure(typed, reason, error);
  if (count != 4) {
    return RgbFailure(typed, "expected 4 numbers, found " + std::to_string(count), error);
  }
  if (!FullOpacity(fields[3])) return RgbFailure(typed, kNoAlpha, error);
  // The three channels, as rgb() reads them: up to the last separator.
  const std::size_t end = static_cast<std::size_t>(fields[3].data() - inner.data());
  std::string_view channels = TrimBlanks(inner.substr(0, end));
  if (!channels.empty() && channels.back() == ',') channels.remove_suffix(1);
  const bool read = ParseRgb(channels, colour, reason);
  if (!read) {
    const std::size_t colon = reason.find("\": ");
    return RgbFailure(typed, colon == std::string::npos ? reason : reason.substr(colon + 3), error);
  }
  return true;
}

}  // namespace

bool ParseRgb(std::string_view typed, RGBColor& colour, std::string& error) {
  std::string_view text = TrimBlanks(typed);
  if (!text.empty() && text[0] == '#') return ParseHashRgb(typed, text.substr(1), colour, error);
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
      AllHex(text.substr(2))) {
    const std::string digits(text.substr(2));
    return RgbFailure(typed,
                      "ambiguous: write #" + digits + " for RGB in hexadecimal, or MODEL=0x" +
                          digits + " for the number of a model whose value is one",
                      error);
  }
  if (StartsWithIgnoreCase(text, "hsl(")) {
    if (text.back() != ')') return RgbFailure(typed, "expected \")\" at the end", error);
    return ParseHsl(typed, text.substr(4, text.size() - 5), colour, error);
  }
  if (StartsWithIgnoreCase(text, "rgba(")) {
    if (text.back() != ')') return RgbFailure(typed, "expected \")\" at the end", error);
    return ParseRgba(typed, text.substr(5, text.size() - 6), colour, error);
  }
  if (text.size() == 6 && AllHex(text)) {
    colour = HexColour(text);
    return true;
  }
  std::string_view numbers = text;
  if (StartsWithIgnoreCase(text, "rgb(")) {
    if (text.back() != ')') return RgbFailure(typed, "expected \")\" at the end", error);
    numbers = text.substr(4, text.size() - 5);
  }
  int32_t channels[3] = {0, 0, 0};
  std::string reason;
  if (!ParseNumbers(numbers, 3, false, channels, reason)) return RgbFailure(typed, reason, error);
  for (int32_t channel : channels) {
    if (channel < 0 || channel > 255) {
      return RgbFailure(typed, std::to_string(channel) + " is not a channel value (0..255)", error);
    }
  }
  colour = {static_cast<uint32_t>(channels[0]), static_cast<uint32_t>(channels[1]),
            static_cast<uint32_t>(channels[2])};
  return true;
}

namespace {

bool FillNumbers(int32_t kind, std::string_view typed, XValue& filled, std::string& error) {
  switch (kind) {
    case ThreeNumbers: {
      int32_t numbers[3] = {0, 0, 0};
      if (!ParseNumbers(typed, 3, false, numbers, error)) return false;
      filled.component1 = numbers[0];
      filled.component2 = numbers[1];
      filled.component3 = numbers[2];
      return true;
    }
    case SingleNumber:
      return ParseNumbers(typed, 1, true, &filled.component1, error);
    default:
      error = "the model's kind of value (" + std::to_string(kind) + ") is unknown to this host";
      return false;
  }
}

}  // namespace

namespace {

// Whether `text` is plain ASCII, as nearly every line of a batch is: eight
// bytes at a time, no branch a byte.
bool PlainAscii(std::string_view text) {
  uint64_t bits = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    bits |= word;
  }
  for (; i < text.size(); ++i) bits |= static_cast<unsigned char>(text[i]);
  return (bits & 0x8080808080808080u) == 0;
}

}  // namespace

bool TypedAsCp932(std::string_view typed, std::string& cp932, std::string& error) {
  if (PlainAscii(typed)) {
    cp932.assign(typed);
    return true;
  }
  cp932.clear();
  std::string_view unheld;
  if (text::Utf8ToCp932(typed, cp932, unheld)) return true;
  if (unheld.empty()) {
    // No converter on this system: the bytes go on as typed.
    cp932.assign(typed);
    return true;
  }
  // The character and its code point, so that a look-alike can be told apart.
  uint32_t code = static_cast<unsigned char>(unheld[0]) & (0x7Fu >> unheld.size());
  for (std::size_t i = 1; i < unheld.size(); ++i) {
    code = (code << 6) | (static_cast<unsigned char>(unheld[i]) & 0x3Fu);
  }
  std::string point = "U+";
  text::AppendHex(point, code, 4);
  error =
      text::QuoteForMessage(unheld) + " (" + point + ") is not in code page 932, the modules' text";
  return false;
}

bool FillXValue(int32_t kind, std::string_view typed, std::string& textStore, XValue& value,
                std::string& error) {
  XValue filled{};
  filled.kind = static_cast<XValueKind>(kind);
  filled.text = nullptr;
  if (kind == Text) {
    if (PlainAscii(typed)) {
      textStore.assign(typed);
    } else if (!TypedAsCp932(typed, textStore, error)) {
      return false;
    }
    filled.text = textStore.c_str();
  } else if (!FillNumbers(kind, typed, filled, error)) {
    return false;
  }
  value = filled;
  return true;
}

namespace {

// The CSS colour that several words stand for, joined ("light blue", "Light
// Goldenrod  Yellow"), or null. No CSS name is longer than this.
const NamedColour* CssNameOfWords(std::string_view text) {
  char joined[24];
  std::size_t size = 0;
  for (char c : text) {
    if (IsBlank(c)) continue;
    if (!IsLetter(c) || size == sizeof joined) return nullptr;
    joined[size++] = c;
  }
  return FindCssColour(std::string_view(joined, size));
}

// A model's name may start with a character that is not ASCII (one in
// Japanese): such a word is a name where a value follows it, and otherwise,
// as any word that starts with no letter, RGB's.
bool NonAsciiName(std::string_view text) {
  if (static_cast<unsigned char>(text[0]) < 0x80) return false;
  for (char c : text) {
    if (c == '=' || IsBlank(c)) return true;
  }
  return false;
}

}  // namespace

bool SplitColourInput(std::string_view typed, ColourInput& colour, std::string& error) {
  std::string_view text = TrimBlanks(typed);
  colour.isRgb = false;
  colour.rgb = RGBColor{0, 0, 0};
  colour.model.clear();
  colour.cssWords = nullptr;
  colour.value.clear();
  colour.hasValue = false;
  if (text.empty()) {
    error = "no colour given";
    return false;
  }
  if (text[0] == '#' || (text.size() == 6 && AllHex(text)) ||
      (!IsLetter(text[0]) && !NonAsciiName(text)) || StartsWithIgnoreCase(text, "rgb(") ||
      StartsWithIgnoreCase(text, "rgba(") || StartsWithIgnoreCase(text, "hsl(")) {
    colour.isRgb = true;
    return ParseRgb(text, colour.rgb, error);
  }
  std::size_t end = 0;
  while (end < text.size() && text[end] != '=' && !IsBlank(text[end])) ++end;
  std::string_view name = text.substr(0, end);
  // Blanks around the "=" are no part of the value: "HLS = 211, 20, 128".
  std::size_t at = end;
  while (at < text.size() && IsBlank(text[at])) ++at;
  if (at < text.size() && text[at] == '=') ++at;
  const std::string_view value = TrimBlanks(text.substr(at));
  // Words with blanks between them and no "=" may be one CSS name.
  colour.cssWords = at > end && text[at - 1] != '=' ? CssNameOfWords(text) : nullptr;
  const bool hasValue = end < text.size();
  if (text::EqualsIgnoreCase(name, "RGB")) {
    colour.isRgb = true;
    return ParseRgb(value, colour.rgb, error);
  }
  // HEX, as convert writes it: six hex digits, with or without the "#".
  if (text::EqualsIgnoreCase(name, "HEX") && hasValue) {
    colour.isRgb = true;
    const std::string_view digits = TrimBlanks(value);
    if (digits.size() == 6 && AllHex(digits)) {
      colour.rgb = HexColour(digits);
      return true;
    }
    return ParseRgb(digits, colour.rgb, error);
  }
  if (!hasValue) {
    if (const NamedColour* named = FindCssColour(name)) {
      colour.isRgb = true;
      colour.rgb = FromRRGGBB(named->rgb);
      return true;
    }
  }
  colour.model.assign(name);
  colour.value.assign(value);
  colour.hasValue = hasValue;
  return true;
}

Command ParseCommand(std::string_view line) {
  std::string_view text = TrimBlanks(line);
  Command command;
  if (text.empty()) return command;
  std::size_t end = 0;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  std::string_view word = text.substr(0, end);
  std::string_view rest = TrimBlanks(text.substr(end));
  if (rest.empty()) {
    if (text::EqualsIgnoreCase(word, "quit") || text::EqualsIgnoreCase(word, "exit")) {
      command.kind = Command::kQuit;
      return command;
    }
    if (text::EqualsIgnoreCase(word, "help") || word == "?") {
      command.kind = Command::kHelp;
      return command;
    }
    if (text::EqualsIgnoreCase(word, "list")) {
      command.kind = Command::kList;
      return command;
    }
  }
  if (text::EqualsIgnoreCase(word, "settings")) {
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
