// The settings files that the Linux settings layer and the Windows functions
// must read alike: one table, run against the Linux layer natively
// (settings_file_test) and against GetPrivateProfileIntA and
// WritePrivateProfileStringA under wine (win32_settings_test).
//
// The read cases give the integer read; the write cases give the file before
// writing "1" and, as the Linux layer writes it, after. Windows keeps the
// meaning of `after` (every key's value, ours now 1) but not necessarily its
// bytes: wine rewrites the whole file in a normalised form.
#ifndef KCX_TESTS_SETTINGS_CASES_H
#define KCX_TESTS_SETTINGS_CASES_H

#include <cstdint>
#include <ostream>
#include <string>

namespace kcx::test::settings {

using namespace std::string_literals;

// The tables below spell this name and the key out in their bytes instead of building them from
// the constants, so a change here has to be made in the rows as well.
inline constexpr char kSection[] = "Plug-in";
// Some rows rely on near misses of this name: HlsRange0to10 is a prefix of it and HlsRange0to1000
// extends it, and neither may be taken for the key.
inline constexpr char kKey[] = "HlsRange0to100";
// Not 0, so that "read as the default" and "read as 0" differ.
inline constexpr int32_t kDefault = 77;
// What writing "1" makes of an empty or missing file: with no line end or byte-order mark to copy,
// the result has LF line ends and no mark.
inline constexpr char kNewFile[] = "[Plug-in]\nHlsRange0to100=1\n";

// A file in UTF-16, little- or big-endian, with its byte-order mark: each
// byte of `text` one 16-bit unit.
inline std::string Utf16(const std::string& text, bool bigEndian = false) {
  // Neither mark holds a NUL, so building the string from a plain literal keeps both bytes.
  std::string file = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char c : text) {
    // 'A' (41) becomes 41 00 little-endian and 00 41 big-endian. A byte from 0x80 up becomes the
    // unit 0x80 to 0xFF; it is not decoded as part of a wider character, which is why the rows
    // with wide characters splice in raw bytes. A NUL within `text` becomes the unit 0000.
    const char units[2] = {bigEndian ? '\0' : c, bigEndian ? c : '\0'};
    // The length is needed: for ASCII text one of the two bytes is NUL, and `units` has no
    // terminator of its own.
    file.append(units, 2);
  }
  // Empty text gives the mark alone, two bytes. To join pieces into one file, rows drop the mark
  // of the later ones with substr(2), since it belongs at the start of the file and nowhere else.
  return file;
}
// Utf16Be("A") gives FE FF 00 41.
inline std::string Utf16Be(const std::string& text) {
  return Utf16(text, true);
}

// A file's text as 8-bit bytes: a UTF-16 file's units below 0x100 as bytes,
// others as '?'; any other file as it is. For looking at what a file holds.
inline std::string Narrow(const std::string& file) {
  // rfind from position 0 can match nowhere but at the start, so this is a prefix test and does
  // not search the file for a mark further in.
  const bool little = file.rfind("\xFF\xFE", 0) == 0;
  // This also returns UTF-16 units without their mark unchanged, NUL bytes included, as well as a
  // file that starts with the UTF-8 mark.
  if (!little && file.rfind("\xFE\xFF", 0) != 0) return file;
  std::string text;
  // Starting at 2 skips the mark, and the bound drops an odd byte at the end. So the row
  // Utf16OddByteAfterTheValue comes out ending in "=5", although its expected reading, 57, counts
  // the odd "7" as a digit.
  for (std::size_t i = 2; i + 1 < file.size(); i += 2) {
    // Plain char may be signed; without the cast a byte from 0x80 up would be extended with one
    // bits and spoil the unit put together below.
    const auto first = static_cast<unsigned char>(file[i]);
    const auto second = static_cast<unsigned char>(file[i + 1]);
    // The bytes 42 30 give 0x3042 in a little-endian file and 0x4230 in a big-endian one.
    const unsigned unit = little ? first | (second << 8) : (first << 8) | second;
    text += unit < 0x100 ? static_cast<char>(unit) : '?';
  }
  return text;
}

// Shared by two tables that use `file` differently: a row of kLayoutCases holds a whole file, a
// row of kValueCases just the text after the equals sign, which the test then wraps in a header
// and a key.
struct ReadCase {
  // Becomes the last part of the test's name, so it must be unique within its table and made of
  // letters, digits and underscores, as GoogleTest demands.
  const char* name;
  // A std::string because the bytes may include NUL. A literal without the s suffix would be cut
  // at its first NUL on conversion, and the row would quietly test a shorter file.
  std::string file;  // the settings file's bytes
  // The default stands for "no value": no such key, or nothing but blanks or empty quotes after
  // the equals sign. Text that is present but not a number gives 0, so "abc" reads as 0 and "" as
  // 77. Numbers too large keep their low 32 bits: 4294967297 is 2^32 + 1 and gives 1, and
  // -2147483649 wraps round to INT32_MAX.
  int32_t expected;  // ReadIntSetting("Plug-in", "HlsRange0to100", 77, file)
};

// String literals with the s suffix keep their NUL bytes.
inline const ReadCase kLayoutCases[] = {
    // name                     file                                                   expected
    {"Lf", "[Plug-in]\nHlsRange0to100=5\n", 5},
    {"CrLf", "[Plug-in]\r\nHlsRange0to100=5\r\n", 5},
    {"CrOnly", "[Plug-in]\rHlsRange0to100=5\r", 5},
    {"CrOnlyKeyAfterOtherKey", "[Plug-in]\rA=1\rHlsRange0to100=5", 5},
    {"NoFinalLineEnd", "[Plug-in]\nHlsRange0to100=5", 5},
    {"EmptyFile", "", kDefault},
    {"SectionOnly", "[Plug-in]\n", kDefault},
    {"SectionInOtherCase", "[PLUG-IN]\nHlsRange0to100=5\n", 5},
    {"KeyInOtherCase", "[plug-in]\nhlsrange0to100=5\n", 5},
    {"BlanksAroundEverything", " \t[ Plug-in ] \t\n \tHlsRange0to100 \t= \t5 \t\n", 5},
    {"OtherKeysFirst", "[Plug-in]\nA=1\nHlsRange0to10=2\nHlsRange0to100=5\n", 5},
    {"KeyWithLongerName", "[Plug-in]\nHlsRange0to1000=5\n", kDefault},
    {"SectionWithLongerName", "[Plug-in2]\nHlsRange0to100=5\n", kDefault},
    {"KeyInOtherSection", "[Other]\nHlsRange0to100=5\n[Plug-in]\n", kDefault},
    {"SectionAfterOthers", "[A]\nHlsRange0to100=1\n[Plug-in]\nHlsRange0to100=5\n[B]\n", 5},
    {"FirstOfTwoKeysWins", "[Plug-in]\nHlsRange0to100=5\nHlsRange0to100=6\n", 5},
    {"OnlyFirstSectionSearched", "[Plug-in]\nA=1\n[plug-in]\nHlsRange0to100=5\n", kDefault},
    {"SemicolonComment", "[Plug-in]\n;HlsRange0to100=5\n", kDefault},
    {"IndentedComment", "[Plug-in]\n  ; HlsRange0to100=5\nHlsRange0to100=6\n", 6},
    {"CommentedSection", ";[Plug-in]\nHlsRange0to100=5\n", kDefault},
    {"HashIsAnotherKey", "[Plug-in]\n#HlsRange0to100=5\nHlsRange0to100=6\n", 6},
    {"HashAlone", "[Plug-in]\n#HlsRange0to100=5\n", kDefault},
    {"KeyLineWithoutEquals", "[Plug-in]\nHlsRange0to100 5\nHlsRange0to100=6\n", 6},
    {"KeyNameAloneHidesTheKey", "[Plug-in]\nHlsRange0to100\nHlsRange0to100=6\n", kDefault},
    {"KeyNameAloneWithBlanks", "[Plug-in]\n hlsrange0to100\t\nHlsRange0to100=6\n", kDefault},
    {"KeyBeforeAnySection", "HlsRange0to100=5\n[Plug-in]\n", kDefault},
    {"HeaderWithoutClosingBracket", "[Plug-in\nHlsRange0to100=5\n", kDefault},
    {"TextAfterHeader", "[Plug-in] ; the plug-ins\nHlsRange0to100=5\n", 5},
    {"ByteOrderMark", "\xEF\xBB\xBF[Plug-in]\r\nHlsRange0to100=5\r\n", 5},
    {"NulEndsTheValue",
     "[Plug-in]\nHlsRange0to100=5\0"
     "9\n"s,
     5},
    {"NulEndsTheKeyName", "[Plug-in]\nHlsRange0to100\0=5\n"s, 5},
    {"NulEndsTheKeyNameNotTheLine", "[Plug-in]\nHlsRange0to100\0x=5\n"s, 5},
    {"NulAfterBlankInKeyName", "[Plug-in]\nHlsRange0to100 \0=5\n"s, kDefault},
    {"NulEndsOnlyItsLine", "[Plug-in]\nA=\0x\nHlsRange0to100=5\n"s, 5},
    {"NulInHeader", "[Plug-in]\0\n[Oth\0er]\nHlsRange0to100=5\n"s, kDefault},
    {"NulEndsTheSectionName", "[Plug-in\0x]\nHlsRange0to100=5\n"s, 5},
    {"BinaryAround", "\x01\xFF\xFE\n[Plug-in]\n\x80\x81\n\x7FHlsRange0to100=1\nHlsRange0to100=5\n",
     5},
    {"EqualsInValue", "[Plug-in]\nHlsRange0to100==5\n", 0},
    {"EmptyKeyName", "[Plug-in]\n=5\nHlsRange0to100=6\n", 6},
    {"Utf16LittleEndian", Utf16("[Plug-in]\r\nHlsRange0to100=5\r\n"), 5},
    {"Utf16BigEndian", Utf16Be("[Plug-in]\r\nHlsRange0to100=5\r\n"), 5},
    {"Utf16LfAndOtherCase", Utf16("; c\n[plug-IN]\nA=1\n hlsrange0to100 = -3 \n"), -3},
    {"Utf16KeyInOtherSection", Utf16("[Other]\r\nHlsRange0to100=5\r\n[Plug-in]\r\n"), kDefault},
    {"Utf16NulEndsTheValue",
     Utf16("[Plug-in]\nHlsRange0to100=5\0"
           "9\n"s),
     5},
    {"Utf16WideCharactersAround",
     "\xFF\xFE\x30\x75\n\0"s + Utf16("[Plug-in]\nA=").substr(2) + "\x42\x30\n\0"s +
         Utf16("HlsRange0to100=5\n").substr(2),
     5},
    {"Utf16OddByteAtTheEnd", Utf16("[Plug-in]\nHlsRange0to100=5\n") + "\n", 5},
    {"Utf16OddByteAfterTheValue", Utf16("[Plug-in]\nHlsRange0to100=5") + "7", 57},
    {"Utf16BigEndianOddByteAfterTheValue", Utf16Be("[Plug-in]\nHlsRange0to100=5") + "7", 57},
    {"Utf16MarkAlone", "\xFF\xFE", kDefault},
    {"Utf16UnitsWithoutTheMark", Utf16("[Plug-in]\nHlsRange0to100=5\n").substr(2), kDefault},
};

// Values, each read from "[Plug-in]\nHlsRange0to100=<value>\n".
inline const ReadCase kValueCases[] = {
    // name                  value             expected
    {"Plain", "7", 7},
    {"BlanksAround", "  7  ", 7},
    {"Zero", "0", 0},
    {"LeadingZerosNotOctal", "010", 10},
    {"DigitsThenLetters", "12abc", 12},
    {"Negative", "-5", -5},
    {"Plus", "+3", 3},
    {"Hexadecimal", "0x10", 16},
    {"HexDigitsUpperCase", "0x1F", 31},
    {"HexPrefixUpperCase", "0X1f", 0},
    {"Octal", "0o17", 15},
    {"OctalDigitsThenOther", "0o178", 15},
    {"Binary", "0b101", 5},
    {"BinaryDigitsThenOther", "0b1021", 2},
    {"BinaryPrefixUpperCase", "0B1", 0},
    {"NegativeHexadecimal", "-0x10", -16},
    {"HexPrefixAlone", "0x", 0},
    {"HexDigitsThenOther", "0xAg", 10},
    {"DoubleQuoted", "\"1\"", 1},
    {"SingleQuoted", "'2'", 2},
    {"QuotedWithBlanks", "\" 3 \"", 3},
    {"QuoteOpenOnly", "\"1", 0},
    {"MismatchedQuotes", "\"1'", 0},
    {"Decimal", "1.9", 1},
    {"TextAfterBlank", "1 ; yes", 1},
    {"Letters", "abc", 0},
    {"SignAlone", "-", 0},
    {"TwoSigns", "+-5", 0},
    {"BlankAfterSign", "- 5", 0},
    {"Empty", "", kDefault},
    {"BlanksOnly", " \t ", kDefault},
    {"EmptyQuotes", "\"\"", kDefault},
    {"WrapsAbove2To32", "4294967297", 1},
    {"Largest32Bit", "4294967295", -1},
    {"Above2To31", "2147483648", INT32_MIN},
    {"Largest31Bit", "2147483647", INT32_MAX},
    {"BelowMinus2To31", "-2147483649", INT32_MAX},
    {"HexWraps", "0x100000005", 5},
    {"TwentyDigits", "99999999999999999999", 1661992959},  // 10^20 - 1 mod 2^32
};

// A row describes one write of "1" to kKey in kSection, so `before` and `after` differ in that
// value, or in the line or section added to hold it.
struct WriteCase {
  // The same rules hold as for the name of a ReadCase. The tables feed different test suites, so a
  // name such as EmptyFile may appear in both.
  const char* name;
  // An empty string here is a file that exists with no bytes in it, not a missing file.
  std::string before;  // the file's bytes
  // Blanks around the value stay where they were, but all the text between them goes: "0x2A ; old"
  // becomes "1". An empty value is filled in directly after the equals sign, before any blanks.
  std::string after;   // its bytes after writing "1"
};

// A key found in the first matching section has its value replaced. Otherwise a line goes in after
// that section's last key, or after its header if it has none, and without such a section one is
// appended. A last line lacking its line end gets one first. An added line copies the line end
// before it: after "A=2\n" it ends in LF even if the header ended in CR LF. In
// "[Plug-in]\rA=2\n\n" a CR there would merge with the LF that follows and swallow the empty line.
inline const WriteCase kWriteCases[] = {
    // name                     before                                  after
    {"EmptyFile", "", kNewFile},
    {"ReplacesValueLf", "[Plug-in]\nHlsRange0to100=0\n", "[Plug-in]\nHlsRange0to100=1\n"},
    {"ReplacesValueCrLf", "[Plug-in]\r\nHlsRange0to100=0\r\n[B]\r\nC=2\r\n",
     "[Plug-in]\r\nHlsRange0to100=1\r\n[B]\r\nC=2\r\n"},
    {"ReplacesValueCrOnly", "[Plug-in]\rHlsRange0to100=0\rA=2\r",
     "[Plug-in]\rHlsRange0to100=1\rA=2\r"},
    {"KeepsSpellingAndBlanks", "  [plug-in]  \n\thlsrange0to100  =  0  \n",
     "  [plug-in]  \n\thlsrange0to100  =  1  \n"},
    {"ReplacesTheWholeValue", "[Plug-in]\nHlsRange0to100=0x2A ; old\n",
     "[Plug-in]\nHlsRange0to100=1\n"},
    {"ReplacesQuotedValue", "[Plug-in]\nHlsRange0to100=\"0\"\n", "[Plug-in]\nHlsRange0to100=1\n"},
    {"FillsEmptyValue", "[Plug-in]\nHlsRange0to100=   \n", "[Plug-in]\nHlsRange0to100=1   \n"},
    {"ReplacesValueWithoutFinalLineEnd", "[Plug-in]\nHlsRange0to100=22",
     "[Plug-in]\nHlsRange0to100=1"},
    {"KeepsBytesAfterNul", "[Plug-in]\nHlsRange0to100=0\0junk\n"s,
     "[Plug-in]\nHlsRange0to100=1\0junk\n"s},
    {"KeyNameEndsAtNul", "[Plug-in]\nHlsRange0to100\0x=0\n"s, "[Plug-in]\nHlsRange0to100\0x=1\n"s},
    {"GivesKeyNameAloneItsValue", "[Plug-in]\nHlsRange0to100\nHlsRange0to100=0\n",
     "[Plug-in]\nHlsRange0to100=1\nHlsRange0to100=0\n"},
    {"GivesKeyNameAloneItsValueCrLf", "[Plug-in]\r\n  HlsRange0to100  \r\n",
     "[Plug-in]\r\n  HlsRange0to100=1  \r\n"},
    {"ReplacesOnlyTheFirstKey", "[Plug-in]\nHlsRange0to100=0\nHlsRange0to100=0\n",
     "[Plug-in]\nHlsRange0to100=1\nHlsRange0to100=0\n"},
    {"AddsKeyAfterLastKeyOfSection", "[Plug-in]\nA=2\n; about B\n\n[B]\nC=3\n",
     "[Plug-in]\nA=2\nHlsRange0to100=1\n; about B\n\n[B]\nC=3\n"},
    {"AddsKeyAfterHeaderOfEmptySection", "[Plug-in]\n\n[B]\n",
     "[Plug-in]\nHlsRange0to100=1\n\n[B]\n"},
    {"AddsKeyBeforeCommentedKey", "[Plug-in]\n;HlsRange0to100=0\n",
     "[Plug-in]\nHlsRange0to100=1\n;HlsRange0to100=0\n"},
    {"AddsKeyCrLf", "[B]\r\nC=3\r\n[Plug-in]\r\nA=2\r\n\r\n",
     "[B]\r\nC=3\r\n[Plug-in]\r\nA=2\r\nHlsRange0to100=1\r\n\r\n"},
    {"AddsKeyCrOnly", "[Plug-in]\rA=2\r", "[Plug-in]\rA=2\rHlsRange0to100=1\r"},
    {"AddsKeyAfterLastLineWithoutLineEnd", "[Plug-in]\nA=2", "[Plug-in]\nA=2\nHlsRange0to100=1\n"},
    {"AddsKeyAfterLastLineWithoutLineEndCrLf", "[Plug-in]\r\nA=2",
     "[Plug-in]\r\nA=2\r\nHlsRange0to100=1\r\n"},
    {"AddsKeyAfterHeaderWithoutLineEnd", "[Plug-in]", "[Plug-in]\nHlsRange0to100=1\n"},
    {"AddsKeyToFirstOfTwoSections", "[Plug-in]\nA=2\n[Plug-in]\nHlsRange0to100=0\n",
     "[Plug-in]\nA=2\nHlsRange0to100=1\n[Plug-in]\nHlsRange0to100=0\n"},
    {"AddedLineTakesTheLineEndBeforeIt", "[Plug-in]\r\nA=2\n\r\n",
     "[Plug-in]\r\nA=2\nHlsRange0to100=1\n\r\n"},
    {"AddedLineNeverJoinsTheNextLine", "[Plug-in]\rA=2\n\n",
     "[Plug-in]\rA=2\nHlsRange0to100=1\n\n"},
    {"AppendsSection", "[B]\nC=3\n", "[B]\nC=3\n[Plug-in]\nHlsRange0to100=1\n"},
    {"AppendsSectionCrLf", "[B]\r\nC=3\r\n\r\n",
     "[B]\r\nC=3\r\n\r\n[Plug-in]\r\nHlsRange0to100=1\r\n"},
    {"AppendsSectionCrOnly", "[B]\rC=3\r", "[B]\rC=3\r[Plug-in]\rHlsRange0to100=1\r"},
    {"AppendsSectionAfterLastLineWithoutLineEnd", "[B]\nC=3",
     "[B]\nC=3\n[Plug-in]\nHlsRange0to100=1\n"},
    {"AppendsSectionAfterLastLineWithoutLineEndCrLf", "[B]\r\nC=3",
     "[B]\r\nC=3\r\n[Plug-in]\r\nHlsRange0to100=1\r\n"},
    {"AppendsSectionAfterKeyOutsideAnySection", "HlsRange0to100=0",
     "HlsRange0to100=0\n[Plug-in]\nHlsRange0to100=1\n"},
    {"AppendsSectionAfterCommentedSection", ";[Plug-in]\n",
     ";[Plug-in]\n[Plug-in]\nHlsRange0to100=1\n"},
    {"KeepsByteOrderMark", "\xEF\xBB\xBF[Plug-in]\r\nHlsRange0to100=0\r\n",
     "\xEF\xBB\xBF[Plug-in]\r\nHlsRange0to100=1\r\n"},
    {"ByteOrderMarkAlone", "\xEF\xBB\xBF", "\xEF\xBB\xBF[Plug-in]\nHlsRange0to100=1\n"},
    {"KeepsBinaryBytes", "\x01\xFF\n[Plug-in]\n\x80=\x81\nHlsRange0to100=0\n\xFE",
     "\x01\xFF\n[Plug-in]\n\x80=\x81\nHlsRange0to100=1\n\xFE"},
    {"Utf16ReplacesValue", Utf16("[Plug-in]\r\nHlsRange0to100=0\r\n[B]\r\nC=2\r\n"),
     Utf16("[Plug-in]\r\nHlsRange0to100=1\r\n[B]\r\nC=2\r\n")},
    {"Utf16BigEndianReplacesValue", Utf16Be("[Plug-in]\r\nHlsRange0to100=22\r\n"),
     Utf16Be("[Plug-in]\r\nHlsRange0to100=1\r\n")},
    {"Utf16AddsKey", Utf16("[Plug-in]\r\nA=2\r\n\r\n[B]\r\n"),
     Utf16("[Plug-in]\r\nA=2\r\nHlsRange0to100=1\r\n\r\n[B]\r\n")},
    {"Utf16BigEndianAddsKey", Utf16Be("[Plug-in]\nA=2"),
     Utf16Be("[Plug-in]\nA=2\nHlsRange0to100=1\n")},
    {"Utf16AppendsSection", Utf16("[B]\r\nC=3\r\n"),
     Utf16("[B]\r\nC=3\r\n[Plug-in]\r\nHlsRange0to100=1\r\n")},
    {"Utf16BigEndianAppendsSection", Utf16Be("[B]\r\nC=3"),
     Utf16Be("[B]\r\nC=3\r\n[Plug-in]\r\nHlsRange0to100=1\r\n")},
    {"Utf16MarkAlone", "\xFF\xFE", Utf16("[Plug-in]\nHlsRange0to100=1\n")},
    {"Utf16KeepsWideCharacters",
     "\xFF\xFE\x42\x30\n\0"s + Utf16("[Plug-in]\nA=").substr(2) + "\x42\x30\n\0"s +
         Utf16("HlsRange0to100=0\n").substr(2),
     "\xFF\xFE\x42\x30\n\0"s + Utf16("[Plug-in]\nA=").substr(2) + "\x42\x30\n\0"s +
         Utf16("HlsRange0to100=1\n").substr(2)},
};

// GoogleTest shows a case by its name.
inline void PrintTo(const ReadCase& c, std::ostream* out) {
  *out << c.name;
}
// Without this overload GoogleTest would fall back to dumping the bytes of the struct. It finds
// the function through the argument's type, so the function has to stay in the namespace of
// WriteCase.
inline void PrintTo(const WriteCase& c, std::ostream* out) {
  *out << c.name;
}

}  // namespace kcx::test::settings

#endif  // KCX_TESTS_SETTINGS_CASES_H
