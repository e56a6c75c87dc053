// The text library: UTF-8 lengths, hexadecimal, quoting for messages, JSON
// strings and the code page 932 converter and its inverse, called directly.
#include <gtest/gtest.h>

#include <string>

#include "text/cp932.h"
#include "text/escape.h"
#include "text/hex.h"
#include "text/json.h"
#include "text/utf8.h"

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

struct TypedCase {
  const char* name;
  std::string utf8;
  std::string cp932;  // what is appended
  bool held;
  std::string unheld;
};

// name, typed UTF-8, code page 932, whether it converts, the character it cannot hold
const TypedCase kTypedCases[] = {
    {"Ascii", "CMYK 1,2", "CMYK 1,2", true, ""},
    {"Kanji", "\xE8\x89\xB2", "\x90\x46", true, ""},
    {"HalfWidthKatakana", "\xEF\xBD\xB1", "\xB1", true, ""},
    // Trail bytes that are "\" and "|" in ASCII.
    {"TrailBackslash", "\xE8\xA1\xA8", "\x95\x5C", true, ""},
    {"TrailBar", "\xE3\x83\x9D", "\x83\x7C", true, ""},
    {"FullwidthTilde", "\xEF\xBD\x9E", "\x81\x60", true, ""},
    // Characters with several codes come back as the system's converter
    // gives them: NOT SIGN 81 CA (not EE F9, FA 54), ROMAN NUMERAL ONE 87 54
    // (not FA 4A), BECAUSE 81 E6 (not 87 9A, FA 5B).
    {"NotSign", "\xEF\xBF\xA2", "\x81\xCA", true, ""},
    {"RomanNumeralOne", "\xE2\x85\xA0", "\x87\x54", true, ""},
    {"Because", "\xE2\x88\xB5", "\x81\xE6", true, ""},
    // Not UTF-8 throughout: passed as typed, though CA 87 alone looks like U+0287.
    {"CodePage932Bytes", "\x90\x46(1)\x81\xCA\x87\x54", "\x90\x46(1)\x81\xCA\x87\x54", true, ""},
    {"Latin1Byte", "caf\xE9", "caf\xE9", true, ""},
    {"EuroSign",
     "a\xE2\x82\xAC"
     "b",
     "a", false, "\xE2\x82\xAC"},
    {"Emoji", "\xF0\x9F\x8E\xA8", "", false, "\xF0\x9F\x8E\xA8"},
    // A look-alike is no code: YEN SIGN is not "\", which 5C shows as.
    {"YenSign", "\xC2\xA5", "", false, "\xC2\xA5"},
};

class Utf8ToCp932Test : public ::testing::TestWithParam<TypedCase> {};

TEST_P(Utf8ToCp932Test, IsTheInverseOfTheConverterShown) {
  const TypedCase& c = GetParam();
  std::string cp932 = "<";
  std::string_view unheld;
  EXPECT_EQ(Utf8ToCp932(c.utf8, cp932, unheld), c.held);
  EXPECT_EQ(cp932, "<" + c.cp932);
  EXPECT_EQ(std::string(unheld), c.unheld);
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf8ToCp932Test, ::testing::ValuesIn(kTypedCases),
                         [](const auto& info) { return std::string(info.param.name); });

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

// Every double-byte code shown and typed back is the same character: the
// code itself, or, for a character with several, the one typed back shows
// as the same text.
TEST(Utf8ToCp932, EveryCodeShownComesBackAsTheSameCharacter) {
  int exact = 0;
  int others = 0;
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
      Recorded shown;
      ASSERT_TRUE(ConvertCp932(code, shown));
      if (shown.shown.find('<') != std::string::npos) continue;  // no character
      std::string back;
      std::string_view unheld;
      ASSERT_TRUE(Utf8ToCp932(shown.shown, back, unheld)) << std::hex << lead << trail;
      if (back == code) {
        ++exact;
        continue;
      }
      ++others;
      Recorded again;
      ASSERT_TRUE(ConvertCp932(back, again));
      EXPECT_EQ(again.shown, shown.shown) << std::hex << lead << " " << trail;
    }
  }
  EXPECT_GT(exact, 7000);
  EXPECT_GT(others, 0);  // the NEC and IBM extensions' second codes
}

#endif

}  // namespace
}  // namespace kcx::text
