#include "settings_text.h"

namespace kcx::platform::settings_text {
namespace {

constexpr uint32_t kNul = 0;
constexpr uint32_t kCr = '\r';
constexpr uint32_t kLf = '\n';

bool IsBlank(uint32_t c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// Lead bytes of a two-byte character in code page 932; the byte after one is
// its trail byte, which may look like an ASCII letter (0x40..0xFC).
bool IsCp932LeadByte(uint32_t c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

uint32_t FoldAsciiCase(uint32_t c) {
  return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

uint32_t DigitValue(uint32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 36;  // not a digit of any base
}

std::string_view LineEndText(LineEnd lineEnd) {
  switch (lineEnd) {
    case LineEnd::kCrLf:
      return "\r\n";
    case LineEnd::kCr:
      return "\r";
    default:
      return "\n";
  }
}

}  // namespace

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && IsBlank(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool CanBeWritten(std::string_view section, std::string_view key, std::string_view text) {
  const auto hasLineEnd = [](std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
  };
  return !hasLineEnd(section) && !hasLineEnd(key) && !hasLineEnd(text) &&
         key.find('=') == std::string_view::npos && !key.empty() && key.front() != ';' &&
         key.front() != '[';
}

// ---------------------------------------------------------------------------

void NameMatcher::Start(std::string_view name, Encoding encoding) {
  name_ = name;
  encoding_ = encoding;
  state_ = State::kLeading;
  matched_ = 0;
  trailByte_ = false;
}

// A name is equal ignoring ASCII letter case. A two-byte code page 932
// character is compared exactly, so that a trail byte such as 'A' in 0x83 0x41
// does not match 'a' in the different character 0x83 0x61.
void NameMatcher::Feed(uint32_t unit) {
  switch (state_) {
    case State::kLeading:
      if (IsBlank(unit)) return;
      if (name_.empty()) return After(unit);
      state_ = State::kName;
      [[fallthrough]];
    case State::kName: {
      const auto expected = static_cast<unsigned char>(name_[matched_]);
      bool same = false;
      if (encoding_ != Encoding::kBytes) {
        same = expected < 0x80 && FoldAsciiCase(unit) == FoldAsciiCase(expected);
      } else if (trailByte_) {
        same = unit == expected;
        trailByte_ = false;
      } else if (IsCp932LeadByte(unit) && matched_ + 1 < name_.size()) {
        same = unit == expected;
        trailByte_ = true;
      } else {
        same = FoldAsciiCase(unit) == FoldAsciiCase(expected);
      }
      if (!same) {
        state_ = State::kFailed;
      } else if (++matched_ == name_.size()) {
        state_ = State::kAfter;
      }
      return;
    }
    default:
      return After(unit);
  }
}

void NameMatcher::After(uint32_t unit) {
  switch (state_) {
    case State::kLeading:
    case State::kAfter:
      state_ = unit == kNul    ? State::kAfterNul
               : IsBlank(unit) ? State::kAfterBlanks
                               : State::kFailed;
      return;
    case State::kAfterBlanks:
      if (!IsBlank(unit)) state_ = State::kFailed;
      return;
    default:
      return;
  }
}

bool NameMatcher::Matches() const {
  return (state_ == State::kLeading && name_.empty()) || state_ == State::kAfter ||
         state_ == State::kAfterBlanks || state_ == State::kAfterNul;
}

// ---------------------------------------------------------------------------

void NumberReader::Feed(uint32_t unit) {
  if (seen_ == 0) {
    if (IsBlank(unit)) return;
    first_ = unit;
  }
  if (!IsBlank(unit)) {
    lastNonBlank_ = unit;
    lastNonBlankAt_ = seen_;
  }
  // A quote first is left out of the number; whether it is a quote around the
  // value is known at the value's end.
  if (seen_ > 0 || (unit != '"' && unit != '\'')) Parse(unit);
  ++seen_;
}

void NumberReader::Parse(uint32_t unit) {
  switch (state_) {
    case State::kBlanks:
      if (IsBlank(unit)) return;
      state_ = State::kAfterSign;
      if (unit == '+' || unit == '-') {
        negative_ = unit == '-';
        return;
      }
      [[fallthrough]];
    case State::kAfterSign:
      state_ = State::kDigits;
      if (unit == '0') {
        state_ = State::kZero;
        return;
      }
      break;
    case State::kZero:
      state_ = State::kDigits;
      base_ = unit == 'x' ? 16 : unit == 'o' ? 8 : unit == 'b' ? 2 : 10;
      if (base_ != 10) return;
      break;  // the 0 was a digit, and magnitude_ is 0 still
    case State::kDigits:
      break;
    case State::kStopped:
      return;
  }
  const uint32_t digit = DigitValue(unit);
  if (digit >= base_) {
    state_ = State::kStopped;
    return;
  }
  magnitude_ = magnitude_ * base_ + digit;  // wraps modulo 2^32, as meant
}

int32_t NumberReader::Value(int32_t defaultValue) const {
  if (seen_ == 0) return defaultValue;
  const bool quote = first_ == '"' || first_ == '\'';
  if (quote) {
    // Not closed: the quote is where the number stops, at once.
    if (lastNonBlankAt_ == 0 || lastNonBlank_ != first_) return 0;
    if (lastNonBlankAt_ == 1) return defaultValue;  // "" is empty
  }
  const uint32_t magnitude = negative_ ? 0u - magnitude_ : magnitude_;
  return static_cast<int32_t>(magnitude);  // modulo 2^32 (C++20)
}

// ---------------------------------------------------------------------------

KeyScanner::KeyScanner(std::string_view section, std::string_view key)
    : section_(Trim(section)), key_(Trim(key)) {
  StartLine();
}

bool KeyScanner::Feed(const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size && !done_; ++i) Byte(static_cast<unsigned char>(bytes[i]));
  return !done_;
}

void KeyScanner::Byte(unsigned char byte) {
  const uint64_t at = offset_++;
  if (!decided_) {
    // FF FE or FE FF: UTF-16; EF BB BF: a UTF-8 mark; anything else is text.
    head_[headSize_++] = byte;
    static constexpr unsigned char kUtf8Mark[3] = {0xEF, 0xBB, 0xBF};
    if (headSize_ == 2 &&
        ((head_[0] == 0xFF && head_[1] == 0xFE) || (head_[0] == 0xFE && head_[1] == 0xFF))) {
      return Decide(head_[0] == 0xFF ? Encoding::kUtf16Le : Encoding::kUtf16Be, 2);
    }
    bool utf8Mark = true;
    for (std::size_t i = 0; i < headSize_; ++i) utf8Mark = utf8Mark && head_[i] == kUtf8Mark[i];
    const bool utf16Mark = headSize_ == 1 && (byte == 0xFF || byte == 0xFE);
    if (utf8Mark && headSize_ == 3) return Decide(Encoding::kBytes, 3);
    if (!utf8Mark && !utf16Mark) Decide(Encoding::kBytes, 0);
    return;
  }
  if (encoding_ == Encoding::kBytes) return Unit(byte, at, at + 1);
  if (!halfUnit_) {
    half_ = byte;
    halfUnit_ = true;
    return;
  }
  halfUnit_ = false;
  const uint32_t unit = encoding_ == Encoding::kUtf16Le ? (uint32_t{byte} << 8) | half_
                                                        : (uint32_t{half_} << 8) | byte;
  Unit(unit, at - 1, at + 1);
}

// With no mark, the bytes held while it was unknown are the file's first.
void KeyScanner::Decide(Encoding encoding, uint64_t textBegin) {
  decided_ = true;
  encoding_ = encoding;
  textBegin_ = textBegin;
  StartLine();
  if (textBegin == 0) {
    for (std::size_t i = 0; i < headSize_ && !done_; ++i) Unit(head_[i], i, i + 1);
  }
}

void KeyScanner::Finish() {
  if (!decided_) Decide(Encoding::kBytes, 0);
  // An odd byte at the end of a UTF-16 file is read as a last unit of that
  // byte's value, in either byte order, as the Windows functions under wine
  // read it. (Such a file is never rewritten: see CanRewrite.)
  if (halfUnit_ && !done_) {
    halfUnit_ = false;
    Unit(half_, offset_ - 1, offset_);
  }
  if (done_) return;
  if (crPending_) {
    EndLine(LineEnd::kCr, crEnd_);
  } else if (lineHasText_) {
    EndLine(LineEnd::kNone, offset_);
  }
  done_ = true;
}

void KeyScanner::StartLine() {
  lineHasText_ = started_ = comment_ = bracket_ = closed_ = headerMatches_ = false;
  equals_ = keyMatches_ = valueEnded_ = valueStarted_ = false;
  keyName_.Start(key_, encoding_);
  number_ = NumberReader();
}

void KeyScanner::Unit(uint32_t unit, uint64_t at, uint64_t end) {
  if (crPending_) {
    crPending_ = false;
    if (unit == kLf) return EndLine(LineEnd::kCrLf, end);
    EndLine(LineEnd::kCr, crEnd_);
    if (done_) return;
  }
  if (unit == kCr) {
    crPending_ = true;
    crEnd_ = end;
    return;
  }
  if (unit == kLf) return EndLine(LineEnd::kLf, end);
  lineHasText_ = true;
  LineText(unit, at, end);
}

void KeyScanner::LineText(uint32_t unit, uint64_t at, uint64_t end) {
  if (comment_) return;
  if (!IsBlank(unit)) textEnd_ = end;
  if (!started_) {
    if (IsBlank(unit)) return;
    started_ = true;
    if (unit == ';') {
      comment_ = true;
      return;
    }
    if (unit == '[') {
      bracket_ = true;
      sectionName_.Start(section_, encoding_);
      keyName_.Feed(unit);
      return;
    }
  }
  if (bracket_) {
    // The name is what stands before the line's last ']'.
    if (unit == ']') {
      closed_ = true;
      headerMatches_ = sectionName_.Matches();
    }
    sectionName_.Feed(unit);
  }
  // Only keys of the section matter, and only until the key is found.
  if (!place_.sectionFound) return;
  if (!equals_) {
    if (unit == '=') {
      equals_ = true;
      keyMatches_ = keyName_.Matches();
      valueEnd_ = end;  // an empty value is replaced just after the '='
      if (keyMatches_) {
        place_.valueBegin = end;
        place_.valueEnd = end;
      }
      return;
    }
    keyName_.Feed(unit);
    return;
  }
  if (!keyMatches_ || valueEnded_) return;
  if (unit == kNul) {
    // The value ends here, blanks before it included.
    valueEnded_ = true;
    if (valueStarted_) place_.valueEnd = at;
    return;
  }
  if (!IsBlank(unit)) {
    if (!valueStarted_) place_.valueBegin = at;
    valueStarted_ = true;
    valueEnd_ = end;
  }
  number_.Feed(unit);
}

void KeyScanner::EndLine(LineEnd lineEnd, uint64_t end) {
  if (lineEnd != LineEnd::kNone && firstLineEnd_ == LineEnd::kNone) firstLineEnd_ = lineEnd;
  lastLineEnd_ = lineEnd;
  if (started_ && !comment_) {
    if (bracket_ && closed_) {
      // Only the first section of the name is searched: the next header ends it.
      if (place_.sectionFound) {
        done_ = true;
        return;
      }
      if (headerMatches_) {
        place_.sectionFound = true;
        place_.keyInsertAt = end;
        place_.keyInsertLineEnd = lineEnd;
      }
    } else if (place_.sectionFound && !equals_) {
      // The whole line is the key's name; writing gives it "=" and the value.
      if (keyName_.Matches()) {
        place_.keyFound = true;
        place_.needsEquals = true;
        place_.valueBegin = place_.valueEnd = textEnd_;
        done_ = true;
        return;
      }
    } else if (place_.sectionFound) {
      place_.keyInsertAt = end;
      place_.keyInsertLineEnd = lineEnd;
      if (keyMatches_) {
        place_.keyFound = true;
        if (valueStarted_ && !valueEnded_) place_.valueEnd = valueEnd_;
        done_ = true;
        return;
      }
    }
  }
  StartLine();
}

int32_t KeyScanner::Value(int32_t defaultValue) const {
  if (!place_.keyFound || place_.needsEquals) return defaultValue;
  return number_.Value(defaultValue);
}

// ---------------------------------------------------------------------------

bool CanRewrite(Encoding encoding, uint64_t fileSize, std::string_view section,
                std::string_view key, std::string_view text) {
  if (encoding == Encoding::kBytes) return true;
  if (fileSize % 2 != 0) return false;
  for (const std::string_view s : {section, key, text}) {
    for (const char c : s) {
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
  }
  return true;
}

Edit PlanEdit(const KeyScanner& scanner, std::string_view section, std::string_view key,
              std::string_view text) {
  const KeyPlace& place = scanner.place();
  Edit edit;
  if (place.keyFound) {
    edit.keepTo = place.valueBegin;
    edit.resumeAt = place.valueEnd;
    if (place.needsEquals) edit.Add("=");
    edit.Add(text);
    return edit;
  }
  // A line added after a line takes that line's end, so that it never joins
  // its neighbours (a CR before an LF would read as one CRLF); at the end of
  // a file with no final line end, the file's first line end; LF in a file
  // that has none. It starts on a line of its own unless at the start of the
  // text.
  const uint64_t at = place.sectionFound ? place.keyInsertAt : scanner.size();
  const LineEnd before = place.sectionFound ? place.keyInsertLineEnd : scanner.lastLineEnd();
  const std::string_view lineEnd =
      LineEndText(before != LineEnd::kNone ? before : scanner.firstLineEnd());
  edit.keepTo = edit.resumeAt = at;
  if (before == LineEnd::kNone && at > scanner.textBegin()) edit.Add(lineEnd);
  if (!place.sectionFound) {
    edit.Add("[");
    edit.Add(Trim(section));
    edit.Add("]");
    edit.Add(lineEnd);
  }
  edit.Add(Trim(key));
  edit.Add("=");
  edit.Add(text);
  edit.Add(lineEnd);
  return edit;
}

std::size_t Encode(Encoding encoding, std::string_view text, char* out, std::size_t capacity,
                   std::size_t& used) {
  const std::size_t width = encoding == Encoding::kBytes ? 1 : 2;
  used = text.size() < capacity / width ? text.size() : capacity / width;
  for (std::size_t i = 0; i < used; ++i) {
    if (encoding == Encoding::kBytes) {
      out[i] = text[i];
    } else {
      // Only ASCII is written into a UTF-16 file (CanRewrite), one unit each.
      const bool little = encoding == Encoding::kUtf16Le;
      out[2 * i + (little ? 0 : 1)] = text[i];
      out[2 * i + (little ? 1 : 0)] = '\0';
    }
  }
  return used * width;
}

}  // namespace kcx::platform::settings_text
