// What the host prints: module text turned into UTF-8, JSON escaping, the hex
// code, and the alignment of the colour display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/output.h"
#include "notation/colour_input.h"
#include "plugin_interface.h"
#include "text/escape.h"
#include "text/json.h"

namespace kcx::host {
namespace {

TEST(HexOf, TwoUpperCaseDigitsPerChannel) {
  EXPECT_EQ(HexOf({10, 20, 30}), "#0A141E");
  EXPECT_EQ(HexOf({0, 0, 0}), "#000000");
  EXPECT_EQ(HexOf({255, 128, 1}), "#FF8001");
}

TEST(Cp932ToUtf8, ConvertsJapaneseAndReplacesBytesThatAreNotCodePage932) {
  // 設定変更 in code page 932, and in UTF-8.
  EXPECT_EQ(Cp932ToUtf8("\x90\xDD\x92\xE8\x95\xCF\x8D\x58"),
            "\xE8\xA8\xAD\xE5\xAE\x9A\xE5\xA4\x89\xE6\x9B\xB4");
  EXPECT_EQ(Cp932ToUtf8("CMYK 1,2"), "CMYK 1,2");
  // A lead byte at the end has no trail byte: one replacement character.
  EXPECT_EQ(Cp932ToUtf8("A\x82"), "A\xEF\xBF\xBD");
  // 0x81 leads a two-byte character, but no character ends in a blank: the
  // lead byte alone is replaced and the text goes on after it.
  EXPECT_EQ(Cp932ToUtf8("\x81 Z"), "\xEF\xBF\xBD Z");
}

TEST(ForTerminal, ControlBytesCannotDriveTheTerminal) {
  EXPECT_EQ(kcx::text::ForTerminal("a\x1b[2Jb\nc\x7f"), "a?[2Jb?c?");
}

// Text that is not plain, as each way of printing it shows it: a message
// (\xNN, as the terminal question shows it), the display ('?') and JSON.
struct AwkwardText {
  const char* name;
  const char* text;
  const char* message;
  const char* terminal;
  const char* json;
};

// name, text, message, terminal, JSON
const AwkwardText kAwkwardTexts[] = {
    {"Csi",
     "\xC2\x9B"
     "2J",
     "\\xC2\\x9B2J", "?2J", "\"\\u009b2J\""},
    {"FirstC1", "a\xC2\x80", "a\\xC2\\x80", "a?", "\"a\\u0080\""},
    {"NoBreakSpaceIsNoControl", "\xC2\xA0", "\xC2\xA0", "\xC2\xA0", "\"\xC2\xA0\""},
    {"C0AndDelete", "\x1B\x7F", "\\x1B\\x7F", "??", "\"\\u001b\\u007f\""},
    {"Latin1Byte", "caf\xE9", "caf\\xE9", "caf?", "\"caf\xEF\xBF\xBD\""},
    {"StrayContinuation", "\x80", "\\x80", "?", "\"\xEF\xBF\xBD\""},
    {"Overlong", "\xC0\xAF", "\\xC0\\xAF", "??", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"OverlongThreeBytes", "\xE0\x80\xAF", "\\xE0\\x80\\xAF", "???",
     "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"Surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80", "???",
     "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"PastTheLastCode", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", "????",
     "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"CutShort", "\xE2\x82", "\\xE2\\x82", "??", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"ThreeBytes", "\xE8\xA8\xAD", "\xE8\xA8\xAD", "\xE8\xA8\xAD", "\"\xE8\xA8\xAD\""},
    {"FourBytes", "\xF0\x9F\x8E\xA8", "\xF0\x9F\x8E\xA8", "\xF0\x9F\x8E\xA8",
     "\"\xF0\x9F\x8E\xA8\""},
    // Hidden characters: escaped where shown, kept in JSON, which is not.
    {"RightToLeftOverride",
     "a\xE2\x80\xAE"
     "b",
     "a\\xE2\\x80\\xAEb", "a?b",
     "\"a\xE2\x80\xAE"
     "b\""},
    {"RightToLeftIsolateToPop", "\xE2\x81\xA7x\xE2\x81\xA9", "\\xE2\\x81\\xA7x\\xE2\\x81\\xA9",
     "?x?", "\"\xE2\x81\xA7x\xE2\x81\xA9\""},
    {"LeftToRightIsolate", "\xE2\x81\xA6", "\\xE2\\x81\\xA6", "?", "\"\xE2\x81\xA6\""},
    {"LeftToRightMark", "\xE2\x80\x8E", "\\xE2\\x80\\x8E", "?", "\"\xE2\x80\x8E\""},
    {"RightToLeftMark", "\xE2\x80\x8F", "\\xE2\\x80\\x8F", "?", "\"\xE2\x80\x8F\""},
    {"ArabicLetterMark", "\xD8\x9C", "\\xD8\\x9C", "?", "\"\xD8\x9C\""},
    {"ZeroWidthSpace", "\xE2\x80\x8B", "\\xE2\\x80\\x8B", "?", "\"\xE2\x80\x8B\""},
    {"WordJoiner", "\xE2\x81\xA0", "\\xE2\\x81\\xA0", "?", "\"\xE2\x81\xA0\""},
    {"ByteOrderMark", "\xEF\xBB\xBF", "\\xEF\\xBB\\xBF", "?", "\"\xEF\xBB\xBF\""},
    {"ArabicLetterNextToTheMark", "\xD8\xA7", "\xD8\xA7", "\xD8\xA7", "\"\xD8\xA7\""},
    {"EnSpaceIsNoMark", "\xE2\x80\x82", "\xE2\x80\x82", "\xE2\x80\x82", "\"\xE2\x80\x82\""},
    {"PopDirectionalFormatting", "\xE2\x80\xAC", "\\xE2\\x80\\xAC", "?", "\"\xE2\x80\xAC\""},
};

class AwkwardTextTest : public ::testing::TestWithParam<AwkwardText> {};

TEST_P(AwkwardTextTest, IsShownSafelyEveryWay) {
  const AwkwardText& c = GetParam();
  EXPECT_EQ(kcx::text::EscapeForMessage(c.text), c.message);
  EXPECT_EQ(kcx::text::ForTerminal(c.text), c.terminal);
  EXPECT_EQ(kcx::text::JsonString(c.text), c.json);
}

INSTANTIATE_TEST_SUITE_P(Texts, AwkwardTextTest, ::testing::ValuesIn(kAwkwardTexts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JsonString, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(kcx::text::JsonString("20,10,0,225"), "\"20,10,0,225\"");
  EXPECT_EQ(kcx::text::JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(kcx::text::JsonString("\n\t\x01\x1f"), "\"\\n\\t\\u0001\\u001f\"");
  EXPECT_EQ(kcx::text::JsonString("\xE8\xA8\xAD"), "\"\xE8\xA8\xAD\"");
}

Notation Numbers(int32_t kind, int32_t a, int32_t b = 0, int32_t c = 0) {
  Notation notation;
  notation.kind = kind;
  notation.numbers[0] = a;
  notation.numbers[1] = b;
  notation.numbers[2] = c;
  return notation;
}

Notation TextNotation(const std::string& text) {
  Notation notation;
  notation.kind = Text;
  notation.text = text;
  return notation;
}

TEST(RenderText, PadsNamesToTheLongestAndShowsEachKind) {
  std::vector<ModelRow> rows = {{"HLS", Numbers(ThreeNumbers, 211, 20, 128)},
                                {"CMYK", TextNotation("20,10,0,225")},
                                {"LONGNAME", Numbers(SingleNumber, -5, 99, 99)},
                                {"ODD", Numbers(3, 1, 2, 3)}};
  EXPECT_EQ(RenderText({10, 20, 30}, rows, Swatch::kNone),
            "RGB       10, 20, 30     #0A141E\n"
            "HLS       211, 20, 128\n"
            "CMYK      20,10,0,225\n"
            "LONGNAME  -5\n"
            "ODD       (a value of unknown kind 3)\n");
}

// What a description adds: a setting's words after the value, and a single
// number in hexadecimal too, as unsigned, padded to the digits asked for;
// both in one column with RGB's hex code.
TEST(RenderText, SettingWordsAndHexadecimalFromTheDescription) {
  std::vector<ModelRow> rows = {
      {"HLS", Numbers(ThreeNumbers, 211, 8, 50), 1, "L, S 0-100"},
      {"DWORD", Numbers(SingleNumber, 1971210, 0, 0), std::nullopt, nullptr, 6},
      {"SMALL", Numbers(SingleNumber, 10, 0, 0), std::nullopt, nullptr, 6},
      {"WIDE", Numbers(SingleNumber, -1, 0, 0), std::nullopt, nullptr, 6}};
  EXPECT_EQ(RenderText({10, 20, 30}, rows, Swatch::kNone),
            "RGB    10, 20, 30     #0A141E\n"
            "HLS    211, 8, 50     (L, S 0-100)\n"
            "DWORD  1971210        0x1E140A\n"
            "SMALL  10             0x00000A\n"
            "WIDE   -1             0xFFFFFFFF\n");
  EXPECT_NE(RenderJson({10, 20, 30}, rows)
                .find("\"value\":[211,8,50],\"setting\":{\"value\":1,\"words\":\"L, S 0-100\"}}"),
            std::string::npos);
}

// The swatch is a band after the longest line on every line, a block of the
// colour as tall as the display, reset at each line's end.
TEST(RenderText, SwatchIsABandOnEveryLineThatIsReset) {
  const std::vector<ModelRow> rows = {{"HLS", Numbers(ThreeNumbers, 211, 20, 128)}};
  const std::string band = "\x1b[48;2;10;20;30m            \x1b[0m\n";
  EXPECT_EQ(RenderText({10, 20, 30}, rows, Swatch::kTrueColour),
            "RGB  10, 20, 30     #0A141E  " + band + "HLS  211, 20, 128            " + band);
  EXPECT_EQ(RenderText({10, 20, 30}, {}, Swatch::k256),
            "RGB  10, 20, 30     #0A141E  \x1b[48;5;233m            \x1b[0m\n");
  EXPECT_EQ(RenderText({10, 20, 30}, rows, Swatch::kNone).find('\x1b'), std::string::npos);
}

struct Nearest256Case {
  RGBColor colour;
  int index;
};

// colour, the nearest of the cube (16 + 36 r + 6 g + b) or the grey ramp (232..255)
const Nearest256Case kNearest256Cases[] = {
    {{0, 0, 0}, 16},        {{255, 255, 255}, 231}, {{255, 0, 0}, 196},
    {{95, 135, 175}, 67},   {{128, 128, 128}, 244}, {{10, 20, 30}, 233},
    {{238, 238, 238}, 255}, {{0, 255, 0}, 46},      {{100, 0, 0}, 52},
};

TEST(Nearest256, IsTheCubeOrGreyColourNearest) {
  for (const Nearest256Case& c : kNearest256Cases) {
    EXPECT_EQ(Nearest256(c.colour), c.index)
        << c.colour.red << "," << c.colour.green << "," << c.colour.blue;
  }
}

TEST(RenderJson, OneObjectWithAnEntryPerModel) {
  std::vector<ModelRow> rows = {{"HLS", Numbers(ThreeNumbers, 211, 20, 128)},
                                {"CMYK", TextNotation("20,\"10\"")},
                                {"DWORD", Numbers(SingleNumber, 1971210)},
                                {"ODD", Numbers(0, 1)}};
  EXPECT_EQ(RenderJson({10, 20, 30}, rows),
            "{\"rgb\":[10,20,30],\"hex\":\"#0A141E\",\"models\":["
            "{\"name\":\"HLS\",\"kind\":\"ThreeNumbers\",\"value\":[211,20,128]},"
            "{\"name\":\"CMYK\",\"kind\":\"Text\",\"value\":\"20,\\\"10\\\"\"},"
            "{\"name\":\"DWORD\",\"kind\":\"SingleNumber\",\"value\":1971210},"
            "{\"name\":\"ODD\",\"kind\":0,\"value\":null}]}\n");
}

}  // namespace
}  // namespace kcx::host
