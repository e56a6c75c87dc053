// What the host prints: module text turned into UTF-8, JSON escaping, the hex
// code, and the alignment of the colour display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output.h"
#include "plugin_interface.h"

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
  EXPECT_EQ(ForTerminal("a\x1b[2Jb\nc\x7f"), "a?[2Jb?c?");
}

TEST(JsonString, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(JsonString("20,10,0,225"), "\"20,10,0,225\"");
  EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(JsonString("\n\t\x01\x1f"), "\"\\n\\t\\u0001\\u001f\"");
  EXPECT_EQ(JsonString("\xE8\xA8\xAD"), "\"\xE8\xA8\xAD\"");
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
  EXPECT_EQ(RenderText({10, 20, 30}, rows, false),
            "RGB       10, 20, 30     #0A141E\n"
            "HLS       211, 20, 128\n"
            "CMYK      20,10,0,225\n"
            "LONGNAME  -5\n"
            "ODD       (a value of unknown kind 3)\n");
}

TEST(RenderText, SwatchIsA24BitBackgroundThatIsReset) {
  std::string shown = RenderText({10, 20, 30}, {}, true);
  EXPECT_EQ(shown, "RGB  10, 20, 30     #0A141E  \x1b[48;2;10;20;30m      \x1b[0m\n");
  EXPECT_EQ(RenderText({10, 20, 30}, {}, false).find('\x1b'), std::string::npos);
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
