// What the host makes of typed text: RGB colours, values in a model's
// notation, the split between the two, and the lines of the line mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "notation/colour_input.h"
#include "notation/css_colours.h"
#include "plugin_interface.h"
#include "system/command_line.h"
#include "text/escape.h"

namespace kcx::host {
namespace {

struct RgbCase {
  const char* typed;
  bool ok;
  uint32_t red, green, blue;  // when ok
  const char* error;          // when not: the whole message
};

// typed, ok, red, green, blue, error
const RgbCase kRgbCases[] = {
    {"10,20,30", true, 10, 20, 30, ""},
    {"10 20 30", true, 10, 20, 30, ""},
    {" 10 , 20,\t30 ", true, 10, 20, 30, ""},
    {"0,0,0", true, 0, 0, 0, ""},
    {"255,255,255", true, 255, 255, 255, ""},
    {"+1,2,3", true, 1, 2, 3, ""},
    {"#0A141E", true, 10, 20, 30, ""},
    {"#0a141e", true, 10, 20, 30, ""},
    {"0A141E", true, 10, 20, 30, ""},
    {"FFFFFF", true, 255, 255, 255, ""},
    // Six digits with no separator are hex, not three numbers run together.
    {"102030", true, 0x10, 0x20, 0x30, ""},
    {"256,0,0", false, 0, 0, 0, "RGB \"256,0,0\": 256 is not a channel value (0..255)"},
    {"0,-1,0", false, 0, 0, 0, "RGB \"0,-1,0\": -1 is not a channel value (0..255)"},
    {"10,20", false, 0, 0, 0, "RGB \"10,20\": expected 3 numbers, found 2"},
    {"1,2,3,4", false, 0, 0, 0, "RGB \"1,2,3,4\": expected 3 numbers, found 4"},
    {"10,,30", false, 0, 0, 0, "RGB \"10,,30\": a comma with no number before it"},
    {",10,20,30", false, 0, 0, 0, "RGB \",10,20,30\": a comma with no number before it"},
    {"10,20,30,", false, 0, 0, 0, "RGB \"10,20,30,\": a comma with no number after it"},
    {"10,2x,30", false, 0, 0, 0, "RGB \"10,2x,30\": \"2x\" is not a whole number"},
    {"0x10,0,0", false, 0, 0, 0, "RGB \"0x10,0,0\": \"0x10\" is not a whole number"},
    {"1,2,99999999999", false, 0, 0, 0, "RGB \"1,2,99999999999\": \"99999999999\" is out of range"},
    // Leading zeros do not make a number large.
    {"0000000000010,020,030", true, 10, 20, 30, ""},
    // Three hex digits stand for each doubled.
    {"#abc", true, 0xAA, 0xBB, 0xCC, ""},
    {"#F09", true, 0xFF, 0x00, 0x99, ""},
    {"rgb(10, 20, 30)", true, 10, 20, 30, ""},
    {"RGB(10 20 30)", true, 10, 20, 30, ""},
    {" rgb( 1,2,3 ) ", true, 1, 2, 3, ""},
    // Three digits without "#" are a number, not hex.
    {"abc", false, 0, 0, 0, "RGB \"abc\": expected 3 numbers, found 1"},
    {"#0A141", false, 0, 0, 0, "RGB \"#0A141\": expected \"#\" and 3 or 6 hex digits"},
    {"#0A141E0", false, 0, 0, 0, "RGB \"#0A141E0\": expected \"#\" and 3 or 6 hex digits"},
    {"#0G141E", false, 0, 0, 0, "RGB \"#0G141E\": expected \"#\" and 3 or 6 hex digits"},
    {"#ab", false, 0, 0, 0, "RGB \"#ab\": expected \"#\" and 3 or 6 hex digits"},
    {"rgb(1,2,3", false, 0, 0, 0, "RGB \"rgb(1,2,3\": expected \")\" at the end"},
    {"rgb(1,2)", false, 0, 0, 0, "RGB \"rgb(1,2)\": expected 3 numbers, found 2"},
    {"rgb(1,2,256)", false, 0, 0, 0, "RGB \"rgb(1,2,256)\": 256 is not a channel value (0..255)"},
    {"", false, 0, 0, 0, "RGB \"\": expected 3 numbers, found 0"},
};

TEST(ParseRgb, TakesDecimalAndHexAndRejectsTheRest) {
  for (const RgbCase& c : kRgbCases) {
    RGBColor colour{7, 7, 7};
    std::string error;
    bool ok = ParseRgb(c.typed, colour, error);
    EXPECT_EQ(ok, c.ok) << "input \"" << c.typed << "\", error: " << error;
    if (c.ok && ok) {
      EXPECT_EQ(colour.red, c.red) << c.typed;
      EXPECT_EQ(colour.green, c.green) << c.typed;
      EXPECT_EQ(colour.blue, c.blue) << c.typed;
    } else if (!c.ok) {
      EXPECT_EQ(error, c.error) << "input \"" << c.typed << "\"";
    }
  }
}

struct FillCase {
  int32_t kind;
  const char* typed;
  bool ok;
  int32_t component1, component2, component3;  // when ok
  const char* error;                           // when not
};

// kind, typed, ok, component1..3, error
const FillCase kFillCases[] = {
    {ThreeNumbers, "211,20,128", true, 211, 20, 128, ""},
    {ThreeNumbers, "211 20 128", true, 211, 20, 128, ""},
    {ThreeNumbers, "76, -43, 128", true, 76, -43, 128, ""},
    {ThreeNumbers, "-2147483648,2147483647,+0", true, INT32_MIN, INT32_MAX, 0, ""},
    {ThreeNumbers, "1,2,2147483648", false, 0, 0, 0, "\"2147483648\" is out of range"},
    {ThreeNumbers, "1,2,-2147483649", false, 0, 0, 0, "\"-2147483649\" is out of range"},
    {ThreeNumbers, "211,20", false, 0, 0, 0, "expected 3 numbers, found 2"},
    {ThreeNumbers, "1,2,3,4", false, 0, 0, 0, "expected 3 numbers, found 4"},
    {ThreeNumbers, "", false, 0, 0, 0, "expected 3 numbers, found 0"},
    {ThreeNumbers, "1,2,-", false, 0, 0, 0, "\"-\" is not a whole number"},
    {ThreeNumbers, "1,2,+-3", false, 0, 0, 0, "\"+-3\" is not a whole number"},
    {ThreeNumbers, "1,2,--3", false, 0, 0, 0, "\"--3\" is not a whole number"},
    {ThreeNumbers, "1,2,0x3", false, 0, 0, 0, "\"0x3\" is not a whole number"},
    {SingleNumber, "5649426", true, 5649426, 0, 0, ""},
    {SingleNumber, "0x563412", true, 5649426, 0, 0, ""},
    {SingleNumber, "0X7fffffff", true, INT32_MAX, 0, 0, ""},
    {SingleNumber, "-1", true, -1, 0, 0, ""},
    {SingleNumber, "0x80000000", false, 0, 0, 0, "\"0x80000000\" is out of range"},
    {SingleNumber, "0x1000000000", false, 0, 0, 0, "\"0x1000000000\" is out of range"},
    {SingleNumber, "0x", false, 0, 0, 0, "\"0x\" is not a whole number"},
    {SingleNumber, "0xFG", false, 0, 0, 0, "\"0xFG\" is not a whole number"},
    {SingleNumber, "1 2", false, 0, 0, 0, "expected 1 number, found 2"},
    {SingleNumber, "", false, 0, 0, 0, "expected 1 number, found 0"},
    {7, "1,2,3", false, 0, 0, 0, "the model's kind of value (7) is unknown to this host"},
};

TEST(FillXValue, NumericKindsParseSigned32BitFieldsAndZeroTheRest) {
  for (const FillCase& c : kFillCases) {
    XValue value{};
    value.component1 = value.component2 = value.component3 = 99;
    value.text = "left over";
    std::string error;
    std::string store;
    bool ok = FillXValue(c.kind, c.typed, store, value, error);
    EXPECT_EQ(ok, c.ok) << "kind " << c.kind << ", input \"" << c.typed << "\", error: " << error;
    if (c.ok && ok) {
      EXPECT_EQ(value.kind, c.kind) << c.typed;
      EXPECT_EQ(value.component1, c.component1) << c.typed;
      EXPECT_EQ(value.component2, c.component2) << c.typed;
      EXPECT_EQ(value.component3, c.component3) << c.typed;
      EXPECT_EQ(value.text, nullptr) << c.typed;
    } else if (!c.ok) {
      EXPECT_EQ(error, c.error) << "kind " << c.kind << ", input \"" << c.typed << "\"";
    }
  }
}

TEST(FillXValue, TextIsPassedOnUnchangedWithNumbersZero) {
  for (const std::string typed : {"20,10,0,200", " 1 , 2 ", "", "0,0,0,255xyz"}) {
    XValue value{};
    value.component1 = 5;
    std::string error;
    std::string store = "longer than any of the texts, left from before";
    ASSERT_TRUE(FillXValue(Text, typed, store, value, error)) << error;
    EXPECT_EQ(value.kind, Text);
    EXPECT_EQ(value.text, store.c_str()) << "the text is the host's copy";
    EXPECT_EQ(std::string(value.text), typed) << "the module reads the typed text itself";
    EXPECT_EQ(value.component1, 0);
    EXPECT_EQ(value.component2, 0);
    EXPECT_EQ(value.component3, 0);
  }
}

struct SplitCase {
  const char* typed;
  bool ok;
  bool isRgb;
  const char* model;  // when not RGB
  const char* value;  // when not RGB
  bool hasValue;      // when not RGB
};

// typed, ok, isRgb, model, value, hasValue
const SplitCase kSplitCases[] = {
    {"10,20,30", true, true, "", "", false},
    {"#0A141E", true, true, "", "", false},
    {"0A141E", true, true, "", "", false},
    {"abcdef", true, true, "", "", false},
    {"#abc", true, true, "", "", false},
    {"rgb(1, 2, 3)", true, true, "", "", false},
    {"RGB 10 20 30", true, true, "", "", false},
    {"rgb=10,20,30", true, true, "", "", false},
    {"tomato", true, true, "", "", false},
    {" DarkSlateGrey ", true, true, "", "", false},
    {"HLS=211,20,128", true, false, "HLS", "211,20,128", true},
    {"hls 211 20 128", true, false, "hls", "211 20 128", true},
    {"  CMYK   20,10,0,200  ", true, false, "CMYK", "20,10,0,200", true},
    // Blanks around the "=" are dropped: a value starts at its first
    // character that is not a blank.
    {"CMYK= 20,10,0,200", true, false, "CMYK", "20,10,0,200", true},
    {"HLS = 211, 20, 128", true, false, "HLS", "211, 20, 128", true},
    {"CMYK \t=\t 20 10", true, false, "CMYK", "20 10", true},
    // A name may start with a character that is not ASCII, where a value
    // follows it; a lone such word is read as RGB's, as before.
    {"\x90\x46=1", true, false, "\x90\x46", "1", true},
    {"\xE8\x89\xB2 a b", true, false, "\xE8\x89\xB2", "a b", true},
    {"\xE9", false, true, "", "", false},
    {"CMYK=a=b", true, false, "CMYK", "a=b", true},
    {"CMYK=", true, false, "CMYK", "", true},
    // A single word that is no colour name: a model without its value, or a
    // misspelt name; the caller, knowing the models, tells which.
    {"DWORD", true, false, "DWORD", "", false},
    {"tomatoe", true, false, "tomatoe", "", false},
    // A colour name with a value after it is a model's name.
    {"tan 1 2 3", true, false, "tan", "1 2 3", true},
    {"ABCDEF=1", true, false, "ABCDEF", "1", true},
    {"", false, false, "", "", false},
    {"   ", false, false, "", "", false},
    {"300,0,0", false, true, "", "", false},
    {"RGB 1,2", false, true, "", "", false},
    {"rgb(1,2", false, true, "", "", false},
};

TEST(SplitColourInput, TellsRgbFromAModelValue) {
  for (const SplitCase& c : kSplitCases) {
    ColourInput input;
    std::string error;
    bool ok = SplitColourInput(c.typed, input, error);
    EXPECT_EQ(ok, c.ok) << "input \"" << c.typed << "\", error: " << error;
    if (!ok) {
      EXPECT_FALSE(error.empty()) << c.typed;
      continue;
    }
    EXPECT_EQ(input.isRgb, c.isRgb) << c.typed;
    if (!c.isRgb) {
      EXPECT_EQ(input.model, c.model) << c.typed;
      EXPECT_EQ(input.value, c.value) << c.typed;
      EXPECT_EQ(input.hasValue, c.hasValue) << c.typed;
    }
  }
}

TEST(SplitColourInput, NamedColoursAreTheirCssValues) {
  ColourInput input;
  std::string error;
  ASSERT_TRUE(SplitColourInput("RebeccaPurple", input, error)) << error;
  EXPECT_EQ(input.rgb.red, 0x66u);
  EXPECT_EQ(input.rgb.green, 0x33u);
  EXPECT_EQ(input.rgb.blue, 0x99u);
}

TEST(SplitColourInput, RgbIsParsedAtOnce) {
  ColourInput input;
  std::string error;
  ASSERT_TRUE(SplitColourInput("rgb 1 2 3", input, error)) << error;
  EXPECT_EQ(input.rgb.red, 1u);
  EXPECT_EQ(input.rgb.green, 2u);
  EXPECT_EQ(input.rgb.blue, 3u);
  EXPECT_FALSE(SplitColourInput("10,20", input, error));
  EXPECT_EQ(error, "RGB \"10,20\": expected 3 numbers, found 2");
}

struct CommandCase {
  const char* line;
  Command::Kind kind;
  const char* detail;  // the model for kSettings or kColour
};

// line, kind, detail
const CommandCase kCommandCases[] = {
    {"", Command::kShow, ""},
    {"  \t", Command::kShow, ""},
    {"quit", Command::kQuit, ""},
    {" QUIT ", Command::kQuit, ""},
    {"exit", Command::kQuit, ""},
    {"help", Command::kHelp, ""},
    {"?", Command::kHelp, ""},
    {"list", Command::kList, ""},
    {"settings HLS", Command::kSettings, "HLS"},
    {"Settings  hls ", Command::kSettings, "hls"},
    {"settings", Command::kInvalid, ""},
    {"settings HLS CMYK", Command::kInvalid, ""},
    {"HLS 211 20 128", Command::kColour, "HLS"},
    {"CMYK 20,10,0,200", Command::kColour, "CMYK"},
    {"#0A141E", Command::kColour, ""},
    {"10 20 30", Command::kColour, ""},
    {"10 20", Command::kInvalid, ""},
    // A command word with more after it is read as a model value.
    {"quit now", Command::kColour, "quit"},
};

TEST(ParseCommand, ReadsEachKindOfLine) {
  for (const CommandCase& c : kCommandCases) {
    Command command = ParseCommand(c.line);
    EXPECT_EQ(command.kind, c.kind) << "line \"" << c.line << "\"";
    if (command.kind == Command::kSettings) {
      EXPECT_EQ(command.model, c.detail) << c.line;
    } else if (command.kind == Command::kColour) {
      EXPECT_EQ(command.colour.model, c.detail) << c.line;
    } else if (command.kind == Command::kInvalid) {
      EXPECT_FALSE(command.error.empty()) << c.line;
    }
  }
}

TEST(CssColours, The148NamesSortedWithEachGreyUnderBothSpellings) {
  std::span<const NamedColour> colours = CssColours();
  ASSERT_EQ(colours.size(), 148u);
  for (std::size_t i = 1; i < colours.size(); ++i) {
    EXPECT_LT(colours[i - 1].name, colours[i].name) << "sorted and unique at " << i;
  }
  for (const NamedColour& colour : colours) {
    EXPECT_LE(colour.rgb, 0xFFFFFFu) << colour.name;
    for (char c : colour.name) EXPECT_TRUE(c >= 'a' && c <= 'z') << colour.name;
    // Every "gray" has its "grey", of the same colour.
    const std::size_t gray = colour.name.find("gray");
    if (gray == std::string_view::npos) continue;
    std::string grey(colour.name);
    grey[gray + 2] = 'e';
    const NamedColour* other = FindCssColour(grey);
    ASSERT_NE(other, nullptr) << grey;
    EXPECT_EQ(other->rgb, colour.rgb) << grey;
  }
}

struct NamedCase {
  const char* name;
  uint32_t rgb;  // 0xRRGGBB; 0xFFFFFFFF for no such colour
};

// name, colour: the ends of the table, the one CSS Color Level 4 added, and
// names that CSS shares with other colour lists but with other values.
const NamedCase kNamedCases[] = {
    {"aliceblue", 0xF0F8FF}, {"yellowgreen", 0x9ACD32},   {"rebeccapurple", 0x663399},
    {"GREEN", 0x008000},     {"Gray", 0x808080},          {"maroon", 0x800000},
    {"purple", 0x800080},    {"transparent", 0xFFFFFFFF}, {"", 0xFFFFFFFF},
    {"re", 0xFFFFFFFF},      {"reds", 0xFFFFFFFF},
};

TEST(CssColours, FindsNamesInAnyLetterCase) {
  for (const NamedCase& c : kNamedCases) {
    const NamedColour* found = FindCssColour(c.name);
    if (c.rgb == 0xFFFFFFFF) {
      EXPECT_EQ(found, nullptr) << c.name;
    } else {
      ASSERT_NE(found, nullptr) << c.name;
      EXPECT_EQ(found->rgb, c.rgb) << c.name;
    }
  }
}

struct NearestCase {
  const char* typed;
  const char* nearest;  // "" for none near enough
};

// typed, nearest
const NearestCase kNearestCases[] = {
    {"rde", "red"},                      // two letters swapped: one edit
    {"Tomatoe", "tomato"},               // one letter more, another case
    {"lightblu", "lightblue"},           // one letter less
    {"gren", "green"},                   // "grey" is as near; the first wins
    {"darkslategyre", "darkslategrey"},  // a swap
    {"cornflower", "cornflowerblue"},    // four missing of ten: half allowed
    {"xyzzy", ""},                       // nothing near
    {"", ""},
};

TEST(NearestName, SuggestsOnlyWhatIsNear) {
  std::vector<std::string_view> names;
  for (const NamedColour& named : CssColours()) names.push_back(named.name);
  for (const NearestCase& c : kNearestCases) {
    EXPECT_EQ(NearestName(c.typed, names), c.nearest) << "typed \"" << c.typed << "\"";
  }
  const std::string_view models[] = {"HLS", "CMYK", "YUV", "DWORD", "CMY"};
  EXPECT_EQ(NearestName("hsl", models), "HLS");
  EXPECT_EQ(NearestName("CMKY", models), "CMYK");
  EXPECT_EQ(NearestName("RGBX", models), "");
}

TEST(QuoteForMessage, KeepsAMessageOnOneLine) {
  EXPECT_EQ(kcx::text::QuoteForMessage("20,10"), "\"20,10\"");
  EXPECT_EQ(kcx::text::QuoteForMessage("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(kcx::text::QuoteForMessage("1\n2\x1b[0m"), "\"1\\x0A2\\x1B[0m\"");
  // A C1 control and a byte that is not UTF-8, as the terminal question shows them.
  EXPECT_EQ(kcx::text::QuoteForMessage("\"\xC2\x9B\xE9\\"), "\"\\\"\\xC2\\x9B\\xE9\\\\\"");
}

}  // namespace
struct QuoteCase {
  const char* arg;
  const char* quoted;  // as the C runtime of a Windows program reads it back
};

// arg, quoted: backslashes are doubled only where a quote follows them
const QuoteCase kQuoteCases[] = {
    {"", "\"\""},
    {"a b", "\"a b\""},
    {"C:\\dir\\file", "\"C:\\dir\\file\""},
    {"say \"hi\"", "\"say \\\"hi\\\"\""},
    {"a\\\"b", "\"a\\\\\\\"b\""},
    {"trailing\\", "\"trailing\\\\\""},
};

TEST(CommandLine, QuotesEachArgumentSoThatItSplitsBackAsItWas) {
  for (const QuoteCase& c : kQuoteCases) {
    EXPECT_EQ(kcx::host::QuoteArgument(c.arg), c.quoted) << "argument: " << c.arg;
  }
  EXPECT_EQ(kcx::host::CommandLine({"a b", "c"}), "\"a b\" \"c\"");
}

}  // namespace kcx::host
