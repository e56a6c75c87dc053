// The text of a settings file, without the file: finding a key, reading its
// number and planning the changed text, on bytes fed in pieces of any size,
// so that a file of any length is read through a small buffer. No system
// calls and no allocation; settings_file.cpp does the file's part.
//
// Reading follows GetPrivateProfileIntA on the files users have, so that one
// settings file means the same on both systems:
// - a file starting with FF FE or FE FF is UTF-16 (little- or big-endian)
//   and read in 16-bit units, any other as 8-bit text; a UTF-8 byte-order
//   mark at the start of an 8-bit file is skipped;
// - a line is ended by LF, CRLF or a lone CR; a NUL ends the name or the
//   value it is in, not the line;
// - blanks around a line, around names and around values are ignored;
// - "[name]" starts a section (the name ends at the line's last ']'); a line
//   starting with ';' is a comment; "name=value" is a key, and a line with
//   no '=' a key without a value (it reads as missing, and hides a later key
//   of its name); keys before the first section belong to nothing;
// - names match without regard to ASCII letter case (in a UTF-16 file only
//   ASCII names can match: the code page 932 table is not at hand); the
//   first matching section is the only one searched, and its first matching
//   key wins.
#ifndef KCX_PLATFORM_SETTINGS_TEXT_H
#define KCX_PLATFORM_SETTINGS_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kcx::platform::settings_text {

enum class Encoding : uint8_t { kBytes, kUtf16Le, kUtf16Be };
enum class LineEnd : uint8_t { kNone, kLf, kCrLf, kCr };

// Where a key is in a file, or where it would go, in byte offsets.
struct KeyPlace {
  bool sectionFound = false;
  bool keyFound = false;
  bool needsEquals = false;  // the key's line has no '=' yet
  uint64_t valueBegin = 0;   // the value without the blanks around it
  uint64_t valueEnd = 0;
  // Just after the section's last key line, or after its header line when it
  // has no keys: where a missing key is added; and that line's end.
  uint64_t keyInsertAt = 0;
  LineEnd keyInsertLineEnd = LineEnd::kNone;
};

// A name being compared with the caller's, one unit at a time: blanks
// before it skipped, and after it only blanks, or a NUL and anything.
class NameMatcher {
 public:
  void Start(std::string_view name, Encoding encoding);
  void Feed(uint32_t unit);
  // Whether what was fed so far, taken as a whole name, is the caller's.
  bool Matches() const;

 private:
  enum class State : uint8_t { kLeading, kName, kAfter, kAfterBlanks, kAfterNul, kFailed };
  void After(uint32_t unit);
  std::string_view name_;
  Encoding encoding_ = Encoding::kBytes;
  State state_ = State::kLeading;
  std::size_t matched_ = 0;
  bool trailByte_ = false;  // the next unit is a code page 932 trail byte
};

// A value read as GetPrivateProfileIntA reads it, one unit at a time: quotes
// around it dropped; empty gives the default; then blanks, an optional sign,
// "0x" for hexadecimal, "0o" for octal or "0b" for binary (lower case only,
// as RtlUnicodeStringToInteger takes them), and the digits of the base up to
// the first other character ("12abc" is 12, "abc" is 0, "0X1f" is 0). The
// number wraps modulo 2^32, computed unsigned.
class NumberReader {
 public:
  void Feed(uint32_t unit);
  int32_t Value(int32_t defaultValue) const;

 private:
  enum class State : uint8_t { kBlanks, kAfterSign, kZero, kDigits, kStopped };
  void Parse(uint32_t unit);
  uint64_t seen_ = 0;  // units from the first that is not blank
  uint32_t first_ = 0;
  uint32_t lastNonBlank_ = 0;
  uint64_t lastNonBlankAt_ = 0;
  State state_ = State::kBlanks;
  bool negative_ = false;
  uint32_t base_ = 10;
  uint32_t magnitude_ = 0;
};

// Finds a key in a file fed in pieces of any size; the result is the same
// however the file is cut.
class KeyScanner {
 public:
  // `section` and `key` must outlive the scanner; blanks around them are
  // not part of them.
  KeyScanner(std::string_view section, std::string_view key);

  // The file's next bytes. Returns false once the answer is known: the key
  // found in the first matching section, or that section ended.
  bool Feed(const char* bytes, std::size_t size);
  // The end of the file.
  void Finish();
  bool done() const { return done_; }

  // Once done: the value read, or `defaultValue` when the key or a value is
  // missing.
  int32_t Value(int32_t defaultValue) const;
  const KeyPlace& place() const { return place_; }
  Encoding encoding() const { return encoding_; }
  // The bytes of the byte-order mark.
  uint64_t textBegin() const { return textBegin_; }
  // The end of the file's first line and of its last one, once Finish() was
  // called: how a line added at the end of the file ends.
  LineEnd firstLineEnd() const { return firstLineEnd_; }
  LineEnd lastLineEnd() const { return lastLineEnd_; }
  // Bytes fed.
  uint64_t size() const { return offset_; }

 private:
  void Byte(unsigned char byte);
  void Decide(Encoding encoding, uint64_t textBegin);
  void Unit(uint32_t unit, uint64_t at, uint64_t end);
  void LineText(uint32_t unit, uint64_t at, uint64_t end);
  void EndLine(LineEnd lineEnd, uint64_t end);
  void StartLine();

  std::string_view section_;
  std::string_view key_;
  KeyPlace place_;
  bool done_ = false;

  // The start of the file, until its encoding is known.
  bool decided_ = false;
  unsigned char head_[3] = {};
  std::size_t headSize_ = 0;
  Encoding encoding_ = Encoding::kBytes;
  uint64_t textBegin_ = 0;
  bool halfUnit_ = false;  // UTF-16: the first byte of a unit is in `half_`
  unsigned char half_ = 0;
  uint64_t offset_ = 0;

  LineEnd firstLineEnd_ = LineEnd::kNone;
  LineEnd lastLineEnd_ = LineEnd::kNone;
  bool crPending_ = false;  // a CR ended the line; an LF may follow
  uint64_t crEnd_ = 0;

  // The line being read.
  bool lineHasText_ = false;  // a unit other than a line end was seen
  bool started_ = false;      // a unit other than a blank was seen
  bool comment_ = false;
  bool bracket_ = false;  // it starts with '['
  bool closed_ = false;   // and has a ']' after it
  bool headerMatches_ = false;
  bool equals_ = false;
  bool keyMatches_ = false;  // the name before '=' (or the whole line) is the key
  uint64_t textEnd_ = 0;     // just after the line's last unit that is not blank
  NameMatcher keyName_;
  NameMatcher sectionName_;
  // After the '=' of our key.
  bool valueEnded_ = false;  // by a NUL
  bool valueStarted_ = false;
  uint64_t valueEnd_ = 0;  // just after its last unit that is not blank
  NumberReader number_;
};

// The changed file: its old bytes up to `keepTo`, the pieces (8-bit text,
// to be written in the file's encoding), then its old bytes from `resumeAt`.
struct Edit {
  uint64_t keepTo = 0;
  uint64_t resumeAt = 0;
  // Most for a new section: line break, "[", name, "]", line end, key, "=",
  // text, line end.
  std::string_view piece[9];
  std::size_t count = 0;
  void Add(std::string_view text) { piece[count++] = text; }
};

// Whether a file of this encoding and size can be rewritten with these names
// and text: a UTF-16 file must have whole units, and only ASCII can be
// written into it without the code page 932 table. Anything else would mix
// encodings.
bool CanRewrite(Encoding encoding, uint64_t fileSize, std::string_view section,
                std::string_view key, std::string_view text);

// The change that sets `key` to `text` in `section`, from a scanner that has
// seen the whole file (done, or Finish() called). The strings must outlive
// the result.
Edit PlanEdit(const KeyScanner& scanner, std::string_view section, std::string_view key,
              std::string_view text);

// Encodes as much of `text` as fits in `capacity` bytes of `out`; returns the
// bytes written and sets `used` to the characters taken.
std::size_t Encode(Encoding encoding, std::string_view text, char* out, std::size_t capacity,
                   std::size_t& used);

// Calls `write(const char*, std::size_t)` with the pieces of `edit` encoded
// for the file, through a small buffer; false as soon as a call is.
template <typename Write>
bool WritePieces(const Edit& edit, Encoding encoding, Write&& write) {
  char buffer[256];
  for (std::size_t i = 0; i < edit.count; ++i) {
    std::string_view text = edit.piece[i];
    while (!text.empty()) {
      std::size_t used = 0;
      const std::size_t bytes = Encode(encoding, text, buffer, sizeof buffer, used);
      if (!write(static_cast<const char*>(buffer), bytes)) return false;
      text.remove_prefix(used);
    }
  }
  return true;
}

// Blanks around a name, as the reader ignores them.
std::string_view Trim(std::string_view text);

// A name or a value that would change the file's structure, and so could
// never be read back as written.
bool CanBeWritten(std::string_view section, std::string_view key, std::string_view text);

}  // namespace kcx::platform::settings_text

#endif  // KCX_PLATFORM_SETTINGS_TEXT_H
