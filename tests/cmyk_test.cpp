// CMYK.KCX through its exports: the text it writes, the texts it reads and
// refuses, the fields it must leave alone, and the whole gamut.
#include "cmyk/cmyk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/module_fixture.h"
#include "every_colour.h"
#include "notation/packed_colour.h"
#include "test_support.h"

namespace {

using kcx::test::LoadModule;

// What the host left in the records before a call.
using kcx::test::kHostColor;
// Negative, so it cannot be mistaken for an ink in 0..255. ToText puts it in all three components
// and expects to find it there afterwards.
constexpr int32_t kHostComponent = -7;
// Values of `kind` that XtoRGB must not care about (all bits set among them).
using kcx::test::kKinds;

// A text as a failure message shows it: quoted, bytes outside printable ASCII
// escaped, long texts cut in the middle.
std::string Show(const std::optional<std::string>& text) {
  // A null pointer is shown without quotes, which keeps it apart from an empty text, shown as a
  // pair of quotes.
  if (!text) return "null";
  auto escape = [](const std::string& part) {
    std::string out;
    // The bytes are taken as unsigned: where char is signed, a byte from 0x80 up would be negative
    // and c >> 4 would index before the start of kHex. Byte 0xB9 gives the digits 11 and 9, shown
    // as \xB9.
    for (unsigned char c : part) {
      if (c >= 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
      } else {
        constexpr char kHex[] = "0123456789ABCDEF";
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      }
    }
    return out;
  };
  const std::string& s = *text;
  // The length is that of the raw bytes, before escaping makes them longer. Longer texts are cut
  // first and escaped afterwards, so no escape is split. 100000 zeros followed by "255,0,0,0" show
  // as their first and last 24 bytes around "(100009 bytes)".
  if (s.size() <= 60) return "\"" + escape(s) + "\"";
  return "\"" + escape(s.substr(0, 24)) + "...\" (" + std::to_string(s.size()) + " bytes) \"..." +
         escape(s.substr(s.size() - 24)) + "\"";
}

class CmykModule : public kcx::test::ModuleFixture<"CMYK"> {
 protected:
  // RGBtoX on a record that holds the host's values; checks what must hold
  // for every colour and returns the text.
  const char* ToText(uint32_t r, uint32_t g, uint32_t b) {
    const RGBColor color{r, g, b};
    // The text starts as null, so a module that never sets it is caught by the callers' null
    // checks.
    XValue value{static_cast<XValueKind>(0), kHostComponent, kHostComponent, kHostComponent,
                 nullptr};
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros can only be used in a function
    // that returns void.
    EXPECT_EQ(module_->rgbToX(&color, &value), 1);
    EXPECT_EQ(value.kind, Text);
    EXPECT_EQ(value.component1, kHostComponent) << "RGBtoX must not touch component1";
    EXPECT_EQ(value.component2, kHostComponent) << "RGBtoX must not touch component2";
    EXPECT_EQ(value.component3, kHostComponent) << "RGBtoX must not touch component3";
    // The pointer leads into the module's own buffer, which the next RGBtoX overwrites. Callers
    // must compare the text before they convert another colour.
    return value.text;
  }
};

TEST_F(CmykModule, ExtraStaysZeroThroughConversions) {
  PluginInfoRecord info{};
  ASSERT_EQ(module_->pluginInfo(&info), 1);
  // The pointer is kept and read again at the end, so a null one has to stop the test here.
  ASSERT_NE(info.extra, nullptr);
  // Ordinary colours and channels far above 255, so that the wrapping paths run as well.
  const RGBColor colors[] = {{0, 0, 0}, {10, 20, 30}, {0x80000000, 0, 0}, {0xFFFFFFFF, 1, 2}};
  for (const RGBColor& color : colors) {
    XValue value{};
    module_->rgbToX(&color, &value);
    RGBColor back = kHostColor;
    module_->xToRgb(&value, &back);
  }
  // A number of 200 digits, far out of range, takes XtoRGB through its refusal too. The string is
  // a named variable because value.text only points at its characters and they must outlive the
  // call.
  const std::string refused = std::string(200, '9') + ",0,0,0";
  XValue value{Text, 0, 0, 0, refused.c_str()};
  RGBColor back = kHostColor;
  EXPECT_EQ(module_->xToRgb(&value, &back), 0);
  // Read through the pointer taken before the conversions, so a change made by any of them,
  // accepted or refused, would show here.
  EXPECT_EQ(*static_cast<const uint32_t*>(info.extra), 0u);
}

struct WriteCase {
  // colour                 expected text
  uint32_t r, g, b;
  const char* text;
};

// Black is the smallest of the three complements, compared as unsigned numbers, and each ink is
// its complement less black. (10, 20, 30) has complements 245, 235 and 225, so black is 225 and
// the inks are 20, 10 and 0. For (256, 0, 0) the first complement is 0xFFFFFFFF, the largest
// unsigned number, so black is 255 and cyan is -1 - 255 = -256. When all three channels are 256
// the complements are equal, and black itself is -1.
constexpr WriteCase kWriteCases[] = {
    {0, 0, 0, "0,0,0,255"},
    {255, 255, 255, "0,0,0,0"},
    {255, 0, 0, "0,255,255,0"},
    {10, 20, 30, "20,10,0,225"},
    {128, 64, 32, "0,64,96,127"},
    {200, 200, 100, "0,0,100,55"},
    {0, 0, 155, "155,155,0,100"},  // the longest text for channels in 0..255
    // A channel above 255 wraps its complement, which never wins the minimum.
    {256, 0, 0, "-256,0,0,255"},
    {0, 256, 0, "0,-256,0,255"},
    {1000, 0, 0, "-1000,0,0,255"},
    {256, 255, 0, "-1,0,255,0"},
    {256, 256, 256, "0,0,0,-1"},
    {0xFFFFFFFF, 0, 0, "1,0,0,255"},  // complement 256
    {0x80000000, 0, 0, "-2147483648,0,0,255"},
    {0x80000001, 0, 0, "2147483647,0,0,255"},
    {0x800000FF, 0x800000FF, 0x800000FF, "0,0,0,-2147483648"},  // black 0x80000000
};

TEST_F(CmykModule, RGBtoXWritesTheInksAsSignedDecimals) {
  for (const WriteCase& c : kWriteCases) {
    // Each text is compared before the next row's call replaces it.
    const char* text = ToText(c.r, c.g, c.b);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.text) << "colour (" << c.r << ", " << c.g << ", " << c.b << ")";
  }
}

TEST_F(CmykModule, TextStaysValidUntilTheNextRGBtoX) {
  const char* first = ToText(10, 20, 30);
  ASSERT_NE(first, nullptr);
  // Between writing the first text and checking it come the module's other calls, XtoRGB with a
  // text of its own and then PluginInfo. Neither may disturb the buffer.
  XValue other{Text, 0, 0, 0, "1,2,3,4"};
  RGBColor color = kHostColor;
  ASSERT_EQ(module_->xToRgb(&other, &color), 1);
  PluginInfoRecord info{};
  module_->pluginInfo(&info);
  EXPECT_STREQ(first, "20,10,0,225") << "only RGBtoX may overwrite the text";

  // From here first and second both show the latest colour, so a host that wants to keep a text
  // has to copy it before the next RGBtoX.
  const char* second = ToText(0, 0, 0);
  EXPECT_STREQ(second, "0,0,0,255");
  EXPECT_STREQ(first, "0,0,0,255") << "both calls share the module's one text buffer";
}

struct ReadCase {
  // text (nullopt: null)   accepted  colour when accepted   what the row shows
  std::optional<std::string> text;
  bool accepted;
  RGBColor color;
  const char* why;
};

std::string Zeros(std::size_t count) {
  return std::string(count, '0');
}

// Built at the first call and kept until the program ends, so the c_str() pointers handed to the
// module stay valid. The long strings need the heap, so this table cannot be constexpr as
// kWriteCases is.
const std::vector<ReadCase>& ReadCases() {
  // A channel is 255 - ink - black, held at 0 when that is negative. "20,10,0,200" gives 35, 45
  // and 55; "50,60,70,200" gives 5, then -5 and -15, which become 0. Refused rows leave the colour
  // empty because it is not used. The text with a NUL inside is built with its length, 10, since a
  // string made from the literal alone would end at that NUL.
  static const std::vector<ReadCase> cases = {
      {"0,0,0,0", true, {255, 255, 255}, "white"},
      {"0,0,0,255", true, {0, 0, 0}, "black"},
      {"20,10,0,200", true, {35, 45, 55}, "an edited value"},
      {"0,127,255,0", true, {255, 128, 0}, "no black"},
      {"255,255,255,255", true, {0, 0, 0}, "floor at 0"},
      {"200,0,0,100", true, {0, 155, 155}, "floor at 0 for one channel"},
      {"50,60,70,200", true, {5, 0, 0}, "floor at 0 for two channels"},
      {"128,128,128,128", true, {0, 0, 0}, "floor just reached"},
      {",,,", true, {255, 255, 255}, "empty fields read 0"},
      {"0,0,0,", true, {255, 255, 255}, "empty black field"},
      {",0,,7", true, {248, 248, 248}, "empty fields among digits"},
      {"007,008,009,010", true, {238, 237, 236}, "leading zeros"},
      {Zeros(64) + "100,0,0,0", true, {155, 255, 255}, "a 67-character cyan field"},
      {"0,0,0,0255", true, {0, 0, 0}, "leading zero in the black field"},
      {"0,0,0,000000000255", true, {0, 0, 0}, "black field longer than three characters"},
      {Zeros(100000) + "255,0,0,0", true, {0, 255, 255}, "a very long cyan field"},
      {"0," + Zeros(5000) + "7,0,0", true, {255, 248, 255}, "a long magenta field"},
      {"0,0,0," + Zeros(100000) + "1", true, {254, 254, 254}, "a very long black field"},
      {std::string("0,0,0,0\0,9", 10), true, {255, 255, 255}, "the text ends at its first NUL"},

      {std::nullopt, false, {}, "null text"},
      {"", false, {}, "empty text"},
      {"0", false, {}, "no comma"},
      {"0,0,0", false, {}, "two commas"},
      {"0,0,0,0,", false, {}, "a fourth comma"},
      {"0,0,0,12,", false, {}, "a fourth comma after digits"},
      {"0,0,0,9,9", false, {}, "a fifth field"},
      {",,,,", false, {}, "four commas, no digits"},
      {"256,0,0,0", false, {}, "cyan above 255"},
      {"0,256,0,0", false, {}, "magenta above 255"},
      {"0,0,256,0", false, {}, "yellow above 255"},
      {"0,0,0,256", false, {}, "black above 255"},
      {"0,0,0,2555", false, {}, "black 2555, read in full"},
      {"0,0,0,0256", false, {}, "black 256 behind a leading zero"},
      {"0,0,0,2560", false, {}, "black 2560"},
      {"0,0,0,255xyz", false, {}, "letters after a valid black"},
      {"0,0,0,2147483647", false, {}, "black at the largest signed number"},
      {"12,0,0,9999", false, {}, "black 9999"},
      {"2147483648,0,0,0", false, {}, "cyan past the largest signed number"},
      {"4294967296,0,0,0", false, {}, "cyan 2^32, which would wrap to 0"},
      {"0,0,0,4294967551", false, {}, "black 2^32 + 255, which would wrap to 255"},
      {"99999999999999999999,0,0,0", false, {}, "twenty nines"},
      {"1" + Zeros(100000) + ",0,0,0", false, {}, "a huge number in a very long field"},
      {"0,0,0,1" + Zeros(100000), false, {}, "a huge black in a very long field"},
      {"-1,0,0,0", false, {}, "minus sign"},
      {"-0,0,0,0", false, {}, "minus sign before zero"},
      {"+1,0,0,0", false, {}, "plus sign"},
      {"0,0,0,+1", false, {}, "plus sign in the black field"},
      {" 0,0,0,0", false, {}, "leading blank"},
      {"0 ,0,0,0", false, {}, "blank before a comma"},
      {"0,0,0, 25", false, {}, "blank in the black field"},
      {"0,0,0,25 ", false, {}, "trailing blank"},
      {"0,0,0,0\n", false, {}, "trailing newline"},
      {"0x10,0,0,0", false, {}, "hexadecimal"},
      {"0,0,0,12x", false, {}, "letter in the black field"},
      {"\x80,0,0,0", false, {}, "byte 0x80"},
      {"\xB0,0,0,0", false, {}, "byte 0xB0, '0' with the top bit set"},
      {"0,0,0,1\xB9", false, {}, "byte 0xB9, '9' with the top bit set"},
      {"0,0,0,\xFF", false, {}, "byte 0xFF"},
      {"\x82\x4F,0,0,0", false, {}, "full-width digit zero in code page 932"},
  };
  return cases;
}

TEST_F(CmykModule, XtoRGBReadsExactlyTheValidTexts) {
  for (const ReadCase& c : ReadCases()) {
    for (int32_t kind : kKinds) {
      // The components hold 1, 2 and 3 to show that they have no part in the result, which must
      // come from the text alone, whatever the kind.
      XValue value{static_cast<XValueKind>(kind), 1, 2, 3, c.text ? c.text->c_str() : nullptr};
      RGBColor color = kHostColor;
      const int32_t result = module_->xToRgb(&value, &color);
      // A refused text has to leave the host's colour untouched, so the expected colour is then
      // the one put there before the call.
      const RGBColor expected = c.accepted ? c.color : kHostColor;
      EXPECT_EQ(result, c.accepted ? 1 : 0) << Show(c.text) << " (" << c.why << "), kind " << kind;
      EXPECT_EQ(color, expected) << Show(c.text) << " (" << c.why << "), kind " << kind
                                 << (c.accepted ? "" : ": a refused text writes nothing");
    }
  }
}

// For every colour the text is the four inks in "%d,%d,%d,%d" form and reads
// back as the same colour.
TEST_F(CmykModule, EveryColourWritesItsInksAndReadsBackExactly) {
  kcx::test::RoundTripEveryColour(*module_, [](const kcx::test::RoundTrip& trip, uint32_t) {
    const uint32_t c = 255 - trip.color.red, m = 255 - trip.color.green, y = 255 - trip.color.blue;
    const uint32_t k = std::min({c, m, y});
    char expected[64];
    char* end = expected;
    for (uint32_t ink : {c - k, m - k, y - k, k}) {
      if (end != expected) *end++ = ',';
      end = std::to_chars(end, expected + sizeof expected, ink).ptr;
    }
    *end = '\0';
    if (std::strcmp(trip.value.text, expected) == 0 && trip.result == 1 && trip.back == trip.color)
      return std::string();
    std::ostringstream wrong;
    wrong << "text \"" << trip.value.text << "\", expected \"" << expected << "\"; read back "
          << trip.result << " " << trip.back;
    return wrong.str();
  });
}

// CMYK's identity (its exports are the contract test's): low half 101 and high half 100, the other
// way round from the rest.
TEST(CmykIdentity, VersionsAndExtra) {
  kcx::test::ExpectIdentity("CMYK", 0x00640065u, /*hasExtra=*/true);
}

// The text writer on its own, at every digit-count edge and sign, in every
// field, against the C library's "%d,%d,%d,%d".
TEST(CmykTextWriter, WritesWhatPrintfWritesAtEveryDigitEdge) {
  // Sixteen numbers in four fields make 65536 texts. They lie on both sides of several changes in
  // digit count, and the smallest int32_t is among them because its magnitude does not fit in an
  // int32_t, so a writer that simply negated it would overflow.
  constexpr int32_t kEdges[] = {0,
                                9,
                                10,
                                99,
                                100,
                                255,
                                256,
                                999,
                                1000,
                                99999,
                                -1,
                                -9,
                                -10,
                                -256,
                                std::numeric_limits<int32_t>::min(),
                                std::numeric_limits<int32_t>::max()};
  int failures = 0;
  for (const int32_t c : kEdges) {
    for (const int32_t m : kEdges) {
      for (const int32_t y : kEdges) {
        for (const int32_t k : kEdges) {
          // The longest text is the smallest int32_t four times over: 4 * 11 characters, 3 commas
          // and the NUL, 48 bytes in all. The buffer size must not fall below that.
          char buffer[kcx::cmyk::kTextBufferSize];
          // Filling the buffer first makes a forgotten terminator visible: the comparison would
          // run on into the x's instead of meeting a NUL left there by chance.
          std::memset(buffer, 'x', sizeof buffer);
          // The returned length leaves out the NUL, as snprintf's does, so the two can be compared
          // directly.
          const std::size_t length = kcx::cmyk::FormatCmykText({c, m, y, k}, buffer);
          char want[kcx::cmyk::kTextBufferSize];
          const int wantLength = std::snprintf(want, sizeof want, "%d,%d,%d,%d", c, m, y, k);
          // The count goes up only on a mismatch, because && stops before it otherwise. All
          // combinations are tried, but only the first five failures are reported.
          if ((length != static_cast<std::size_t>(wantLength) || std::strcmp(buffer, want) != 0) &&
              ++failures <= 5) {
            // Made from the returned length and not from the NUL, so the message shows the bytes
            // the writer claims to have written, even when the terminator is misplaced.
            ADD_FAILURE() << "wrote " << Show(std::string(buffer, length)) << ", want " << want;
          }
        }
      }
    }
  }
}

}  // namespace
