// The text library: UTF-8 lengths, hexadecimal, quoting for messages, JSON
// strings and the code page 932 converter, called directly.
#include <gtest/gtest.h>

#include <string>

#include "text/escape.h"
#include "text/hex.h"
#include "text/json.h"
#include "text/utf8.h"
#ifndef _WIN32
#include "text/cp932.h"
#endif

namespace kcx::text {
namespace {

struct LengthCase {
  const char* name;
  std::string bytes;
  std::size_t length;
};

// name, bytes, length: each lead byte's edges, where the second byte's range narrows
const LengthCase kLengthCases[] = {
    {"Empty", "", 0},
    {"Ascii", "A", 1},
    {"Nul", std::string(1, '\0'), 1},
    {"LowestTwoByteLead", "\xC2\x80", 2},
    {"OverlongTwoByteLead", "\xC1\xBF", 0},
    {"E0NeedsA0", "\xE0\x9F\xBF", 0},
    {"E0A0IsTheFirstThreeByte", "\xE0\xA0\x80", 3},
    {"ED9FIsTheLastBeforeSurrogates", "\xED\x9F\xBF", 3},
    {"EDA0IsASurrogate", "\xED\xA0\x80", 0},
    {"F0NeedsNinety", "\xF0\x8F\xBF\xBF", 0},
    {"F090IsTheFirstFourByte", "\xF0\x90\x80\x80", 4},
    {"F48FIsTheLastCode", "\xF4\x8F\xBF\xBF", 4},
    {"F490IsPastTheLastCode", "\xF4\x90\x80\x80", 0},
    {"F5StartsNothing", "\xF5\x80\x80\x80", 0},
    {"TrailThatIsNoContinuation",
     "\xE8\xA8"
     "A",
     0},
    {"OnlyTheFirstCharacterCounts", "\xE8\xA8\xAD\xE8", 3},
};

class Utf8LengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(Utf8LengthTest, IsThatOfTheFirstWellFormedCharacter) {
  const LengthCase& c = GetParam();
  EXPECT_EQ(Utf8Length(c.bytes), c.length);
}

INSTANTIATE_TEST_SUITE_P(Bytes, Utf8LengthTest, ::testing::ValuesIn(kLengthCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct HexCase {
  const char* name;
  uint32_t value;
  int digits;
  const char* written;
};

// name, value, digits, written: leading zeros up to the digits asked for, never fewer than needed
const HexCase kHexCases[] = {
    {"ZeroInOneDigit", 0, 1, "0"},
    {"ZeroPadded", 0, 6, "000000"},
    {"PaddedToSix", 0x1E140A, 6, "1E140A"},
    {"MoreDigitsThanAsked", 0x1E140A, 2, "1E140A"},
    {"EveryBitSet", 0xFFFFFFFF, 8, "FFFFFFFF"},
    {"TopDigitOnly", 0xF0000000, 1, "F0000000"},
    {"PaddedPastThirtyTwoBits", 0xABC, 10, "0000000ABC"},
};

class AppendHexTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(AppendHexTest, WritesUpperCaseDigits) {
  const HexCase& c = GetParam();
  std::string out = "0x";
  AppendHex(out, c.value, c.digits);
  EXPECT_EQ(out, std::string("0x") + c.written);
}

INSTANTIATE_TEST_SUITE_P(Values, AppendHexTest, ::testing::ValuesIn(kHexCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AppendEscapedByte, WritesBackslashXAndTwoUpperCaseDigits) {
  std::string out;
  AppendEscapedByte(out, 0x0A);
  AppendEscapedByte(out, 0xE9);
  EXPECT_EQ(out, "\\x0A\\xE9");
}

struct QuoteCase {
  const char* name;
  std::string text;
  std::string quoted;
};

// name, text, quoted: up to 60 bytes whole; past that the first 40, cut
// where a character ends, and the size
const QuoteCase kQuoteCases[] = {
    {"SixtyBytesWhole", std::string(60, 'a'), "\"" + std::string(60, 'a') + "\""},
    {"SixtyOneBytesCut", std::string(61, 'a'), "\"" + std::string(40, 'a') + "...\" (61 bytes)"},
    // 39 bytes, then a three-byte character that ends past the 40th: kept whole.
    {"CutAfterTheCharacterThatCrossesIt",
     std::string(39, 'a') + "\xE8\xA8\xAD" + std::string(30, 'b'),
     "\"" + std::string(39, 'a') + "\xE8\xA8\xAD...\" (72 bytes)"},
    {"EscapedWithinTheCut", "\x1B" + std::string(70, 'c'),
     "\"\\x1B" + std::string(39, 'c') + "...\" (71 bytes)"},
};

class QuoteForMessageTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteForMessageTest, ShowsALongTextByItsStart) {
  const QuoteCase& c = GetParam();
  EXPECT_EQ(QuoteForMessage(c.text), c.quoted);
}

INSTANTIATE_TEST_SUITE_P(Texts, QuoteForMessageTest, ::testing::ValuesIn(kQuoteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AppendJsonString, AppendsAfterWhatIsThere) {
  std::string json = "{\"name\":";
  AppendJsonString(json, "a\"\xC2\x85");
  EXPECT_EQ(json, "{\"name\":\"a\\\"\\u0085\"");
}

#ifndef _WIN32

// What the converter hands on: converted runs as they are, each byte that
// does not convert as <NN>.
class Recorded final : public Cp932Sink {
 public:
  void Utf8(std::string_view text) override { shown.append(text); }
  void Unconverted(unsigned char byte) override {
    shown += '<';
    shown += HexDigit(byte >> 4);
    shown += HexDigit(byte);
    shown += '>';
  }
  std::string shown;
};

std::string Repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out.append(text);
  return out;
}

struct Cp932Case {
  const char* name;
  std::string cp932;
  std::string shown;
};

// name, code page 932, what the sink is handed
const Cp932Case kCp932Cases[] = {
    {"Ascii", "CMYK 1,2", "CMYK 1,2"},
    // 設定 in code page 932 and in UTF-8; 81 60 is U+FF5E FULLWIDTH TILDE.
    {"Kanji", "\x90\xDD\x92\xE8", "\xE8\xA8\xAD\xE5\xAE\x9A"},
    {"WaveDash", "\x81\x60", "\xEF\xBD\x9E"},
    {"HalfWidthKatakana", "\xB1", "\xEF\xBD\xB1"},
    {"LeadByteAtTheEnd", "A\x82", "A<82>"},
    {"LeadByteBeforeABlank", "\x81 Z", "<81> Z"},
    {"EveryBadByteOnItsOwn", "\x81 \x82 ", "<81> <82> "},
    // 300 characters of three UTF-8 bytes each: longer than one converted
    // run, so the text arrives in pieces, none cut inside a character.
    {"LongerThanOnePiece", Repeated("\x82\xA0", 300) + "\x82",
     Repeated("\xE3\x81\x82", 300) + "<82>"},
};

class ConvertCp932Test : public ::testing::TestWithParam<Cp932Case> {};

TEST_P(ConvertCp932Test, HandsOnTheTextAndEveryByteThatDoesNotConvert) {
  const Cp932Case& c = GetParam();
  Recorded recorded;
  ASSERT_TRUE(ConvertCp932(c.cp932, recorded));
  EXPECT_EQ(recorded.shown, c.shown);
}

INSTANTIATE_TEST_SUITE_P(Texts, ConvertCp932Test, ::testing::ValuesIn(kCp932Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each converted run is whole UTF-8 characters: a caller that escapes what it
// shows run by run cannot cut one in two.
class Pieces final : public Cp932Sink {
 public:
  void Utf8(std::string_view text) override {
    ++count;
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t length = Utf8Length(text.substr(i));
      whole = whole && length > 0;
      i += length == 0 ? 1 : length;
    }
  }
  void Unconverted(unsigned char /*byte*/) override { whole = false; }
  int count = 0;
  bool whole = true;
};

TEST(ConvertCp932, HandsOnWholeCharactersInEachPiece) {
  Pieces pieces;
  ASSERT_TRUE(ConvertCp932(Repeated("\x82\xA0", 1000), pieces));
  EXPECT_GT(pieces.count, 1);
  EXPECT_TRUE(pieces.whole);
}

#endif

}  // namespace
}  // namespace kcx::text
