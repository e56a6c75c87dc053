// The CMYK module's text reader fed arbitrary bytes, through CMYK.KCX's
// XtoRGB as a host calls it. The input is the text; it ends at the input's
// end or at its first NUL, and is handed over in a buffer of exactly its
// length and NUL, so that a read past the end is seen.
//
// Properties:
// - XtoRGB returns 0 or 1; with 0 it writes nothing; with 1 every channel is
//   in 0..255;
// - it accepts exactly the texts of the reader's grammar, read here by a
//   plain second reader: three commas, four fields of decimal digits only
//   (empty reads 0, leading zeros allowed, any length), every value at most
//   255; and gives red = max(0, 255 - cyan - black) and so on;
// - any text it accepts round-trips: RGBtoX of the colour writes a text that
//   XtoRGB reads back as the same colour.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"

namespace {

using kcx::fuzz::Require;
using kcx::fuzz::Show;

constexpr uint32_t kUnwritten = 0xA5A5A5A5u;
constexpr RGBColor kUnwrittenColour = {kUnwritten, kUnwritten, kUnwritten};

std::unique_ptr<kcx::host::PluginModule>* cmyk = nullptr;

// One field's value if it is digits only and at most 255 (an empty field is
// 0), else nothing.
std::optional<int> Ink(std::string_view field) {
  if (field.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  const std::size_t significant = field.find_first_not_of('0');
  if (significant == std::string_view::npos) return 0;
  field.remove_prefix(significant);
  if (field.size() > 3) return std::nullopt;
  int value = 0;
  for (const char c : field) value = value * 10 + (c - '0');
  if (value > 255) return std::nullopt;
  return value;
}

// The colour the text stands for, or nothing if it is not a CMYK value.
std::optional<RGBColor> Expected(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    fields.push_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (fields.size() != 4) return std::nullopt;
  int inks[4];
  for (int i = 0; i < 4; ++i) {
    const std::optional<int> ink = Ink(fields[i]);
    if (!ink) return std::nullopt;
    inks[i] = *ink;
  }
  auto channel = [&](int ink) { return static_cast<uint32_t>(std::max(0, 255 - ink - inks[3])); };
  return RGBColor{channel(inks[0]), channel(inks[1]), channel(inks[2])};
}

int32_t Read(const char* text, RGBColor& colour) {
  XValue value{};
  value.kind = Text;
  value.text = text;
  colour = kUnwrittenColour;
  return (*cmyk)->xToRgb(&value, &colour);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cmyk = new std::unique_ptr<kcx::host::PluginModule>(
      kcx::fuzz::LoadBuiltModule(kcx::fuzz::BuiltModulePath("CMYK")));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text.resize(std::strlen(text.c_str()));
  const std::unique_ptr<char[]> exact(new char[text.size() + 1]);
  std::memcpy(exact.get(), text.c_str(), text.size() + 1);

  RGBColor colour;
  const int32_t result = Read(exact.get(), colour);
  Require(result == 0 || result == 1, "XtoRGB returns 0 or 1", Show(text), " gave ", result);
  const std::optional<RGBColor> expected = Expected(text);
  Require((result == 1) == expected.has_value(), "XtoRGB accepts exactly the CMYK texts",
          Show(text), expected ? " is one, refused" : " is none, accepted");
  if (result == 0) {
    Require(colour == kUnwrittenColour, "XtoRGB writes nothing when it refuses", Show(text),
            " wrote ", colour);
    return 0;
  }
  Require(colour == *expected, "XtoRGB gives the colour the inks stand for", Show(text), " gave ",
          colour, " expected ", *expected);

  XValue written{};
  Require(
      (*cmyk)->rgbToX(&colour, &written) == 1 && written.kind == Text && written.text != nullptr,
      "RGBtoX writes a text", colour);
  const std::string again = written.text;
  RGBColor back;
  Require(Read(again.c_str(), back) == 1 && back == colour,
          "an accepted text round-trips through RGBtoX", Show(text), " is ", colour, ", written ",
          Show(again), " reads ", back);
  return 0;
}
