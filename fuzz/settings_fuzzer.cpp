// The settings text's reader and writer (settings_text.h) fed an arbitrary
// file, section, key and value, in memory: no file per input.
//
// Input: the section, the key and the value, each ended by a NUL, then the
// file's bytes (which may hold NULs). Missing parts are empty.
//
// Properties:
// - reading never fails: the key's value, or the default when the key, or a
//   value, is missing (two different defaults tell which);
// - the file fed in pieces of any sizes (one byte at a time, a few, cut
//   where the input says) is read as the whole of it is, and plans the same
//   change: nothing depends on where a buffer ends;
// - a write is refused exactly when it could not be read back as written (a
//   line break in a name or the value, a key that is empty, holds '=' or
//   starts with ';' or '['), or could not be made in the file's encoding (a
//   UTF-16 file of an odd number of bytes, or text other than ASCII for
//   one);
// - after a write, reading gives what reading the value from a file holding
//   only that key gives, and every line of the file but the key's own is
//   still there byte for byte, line ends included: the file changes by one
//   key line, replaced or added, and a section header where the section was
//   missing; a UTF-16 file stays UTF-16 of its byte order.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "settings_text.h"

namespace {

using kcx::fuzz::Require;
using kcx::fuzz::Show;
namespace text = kcx::platform::settings_text;

// Two defaults: a key that is found reads the same with both.
constexpr int32_t kDefaultA = 0x5EED;
constexpr int32_t kDefaultB = -0x5EED;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The file read through pieces of the sizes `pieces` gives in turn (all of
// it at once when there are none).
text::KeyScanner Scan(std::string_view file, std::string_view section, std::string_view key,
                      const std::vector<std::size_t>& pieces) {
  text::KeyScanner scanner(section, key);
  std::size_t next = 0;
  while (!file.empty()) {
    const std::size_t size = pieces.empty() ? file.size() : pieces[next++ % pieces.size()];
    const std::size_t piece = size < file.size() ? size : file.size();
    if (!scanner.Feed(file.data(), piece)) break;
    file.remove_prefix(piece);
  }
  if (!scanner.done()) scanner.Finish();
  return scanner;
}

int32_t Read(std::string_view file, std::string_view section, std::string_view key,
             int32_t fallback) {
  return Scan(file, section, key, {}).Value(fallback);
}

// The file with the change made, as the file layer writes it.
std::string Apply(std::string_view before, const text::Edit& edit, text::Encoding encoding) {
  std::string after(before.substr(0, edit.keepTo));
  text::WritePieces(edit, encoding, [&after](const char* bytes, std::size_t size) {
    after.append(bytes, size);
    return true;
  });
  return after.append(before.substr(edit.resumeAt));
}

bool SamePlan(const text::KeyScanner& a, const text::KeyScanner& b) {
  const text::KeyPlace& p = a.place();
  const text::KeyPlace& q = b.place();
  return a.encoding() == b.encoding() && a.textBegin() == b.textBegin() && a.size() == b.size() &&
         a.firstLineEnd() == b.firstLineEnd() && a.lastLineEnd() == b.lastLineEnd() &&
         p.sectionFound == q.sectionFound && p.keyFound == q.keyFound &&
         p.needsEquals == q.needsEquals && p.valueBegin == q.valueBegin &&
         p.valueEnd == q.valueEnd && p.keyInsertAt == q.keyInsertAt &&
         p.keyInsertLineEnd == q.keyInsertLineEnd && a.Value(kDefaultA) == b.Value(kDefaultA) &&
         a.Value(kDefaultB) == b.Value(kDefaultB);
}

bool IsUtf16(std::string_view file) {
  return file.substr(0, 2) == "\xFF\xFE" || file.substr(0, 2) == "\xFE\xFF";
}

// A UTF-16 file's units as 8-bit text that keeps every difference: ASCII as
// itself, any other unit as three bytes of 0x80 and above, which no rule of
// the layout gives a meaning. Any other file as it is.
std::string Units(std::string_view file) {
  if (!IsUtf16(file)) return std::string(file);
  const bool little = file[0] == '\xFF';
  std::string units;
  for (std::size_t i = 2; i + 1 < file.size(); i += 2) {
    const auto first = static_cast<unsigned char>(file[i]);
    const auto second = static_cast<unsigned char>(file[i + 1]);
    const unsigned unit = little ? first | (second << 8) : (first << 8) | second;
    if (unit < 0x80) {
      units += static_cast<char>(unit);
    } else {
      units += static_cast<char>(0x80 | (unit >> 12));
      units += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      units += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return units;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

bool Writable(std::string_view section, std::string_view key, std::string_view value,
              std::string_view file) {
  auto breaks = [](std::string_view s) { return s.find_first_of("\r\n") != s.npos; };
  const std::string_view name = Trim(key);
  if (breaks(section) || breaks(key) || breaks(value) || name.empty() ||
      name.find('=') != name.npos || name.front() == ';' || name.front() == '[') {
    return false;
  }
  if (!IsUtf16(file)) return true;
  const auto ascii = [](std::string_view s) {
    for (const char c : s) {
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
  };
  return file.size() % 2 == 0 && ascii(section) && ascii(key) && ascii(value);
}

// A line: its bytes without the line end, and the line end (LF, CRLF, a lone
// CR, or none for a last line without one).
struct Line {
  std::string_view text;
  std::string_view end;
  bool operator==(const Line& other) const { return text == other.text && end == other.end; }
};

std::vector<Line> Lines(std::string_view bytes) {
  std::vector<Line> lines;
  std::size_t begin = 0;
  while (begin < bytes.size()) {
    const std::size_t stop = bytes.find_first_of("\r\n", begin);
    if (stop == bytes.npos) {
      lines.push_back({bytes.substr(begin), {}});
      break;
    }
    const std::size_t endSize = bytes.substr(stop, 2) == "\r\n" ? 2 : 1;
    lines.push_back({bytes.substr(begin, stop - begin), bytes.substr(stop, endSize)});
    begin = stop + endSize;
  }
  return lines;
}

// A NUL ends a name and a value, though not the line: "Key\0x=5" reads 5.
std::string_view UpToNul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

// A line that names the key: its text before the first '=', or all of it,
// names it; a line that has a '=' then holds the value after it.
bool NamesKey(const Line& line, std::string_view key) {
  const std::string_view text = Trim(line.text);
  return SameIgnoringAsciiCase(UpToNul(Trim(text.substr(0, text.find('=')))), Trim(key));
}

bool IsKeyLineWithValue(const Line& line, std::string_view key, std::string_view value) {
  const std::string_view text = Trim(line.text);
  const std::size_t equals = text.find('=');
  return equals != text.npos && NamesKey(line, key) &&
         Trim(UpToNul(Trim(text.substr(equals + 1)))) == Trim(value);
}

bool IsHeaderOf(const Line& line, std::string_view section) {
  return Trim(line.text) == "[" + std::string(Trim(section)) + "]";
}

// The file before and after a write of `value` as `key` in `section` differ
// by one key line, replaced or added with, where the section was missing,
// its header before it; a last line without a line end may have gained one.
void CheckOnlyTheKeyChanged(std::string_view before, std::string_view after,
                            std::string_view section, std::string_view key,
                            std::string_view value) {
  const bool mark = before.substr(0, kByteOrderMark.size()) == kByteOrderMark;
  Require(mark == (after.substr(0, kByteOrderMark.size()) == kByteOrderMark),
          "the byte-order mark is kept", Show(before), " became ", Show(after));
  if (mark) {
    before.remove_prefix(kByteOrderMark.size());
    after.remove_prefix(kByteOrderMark.size());
  }
  const std::vector<Line> old = Lines(before);
  const std::vector<Line> now = Lines(after);
  std::size_t prefix = 0;
  while (prefix < old.size() && prefix < now.size() && old[prefix] == now[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < old.size() - prefix && suffix < now.size() - prefix &&
         old[old.size() - 1 - suffix] == now[now.size() - 1 - suffix]) {
    ++suffix;
  }
  const std::vector<Line> gone(old.begin() + static_cast<std::ptrdiff_t>(prefix),
                               old.end() - static_cast<std::ptrdiff_t>(suffix));
  std::vector<Line> added(now.begin() + static_cast<std::ptrdiff_t>(prefix),
                          now.end() - static_cast<std::ptrdiff_t>(suffix));
  const auto context = [&] {
    return Show(before) + " became " + Show(after) + " writing [" + std::string(section) + "] " +
           std::string(key) + "=" + std::string(value);
  };
  Require(gone.size() <= 1, "at most one line is replaced", context());
  if (gone.size() == 1) {
    const bool lastLineEnded = prefix + 1 == old.size() && gone[0].end.empty() && !added.empty() &&
                               added[0].text == gone[0].text && !added[0].end.empty();
    if (lastLineEnded) {
      added.erase(added.begin());
    } else {
      Require(NamesKey(gone[0], key), "the line replaced is the key's", context());
    }
  }
  Require(added.size() <= 2, "at most a header and a key line are added", context());
  int keyLines = 0;
  for (const Line& line : added) {
    if (IsKeyLineWithValue(line, key, value)) {
      ++keyLines;
    } else {
      Require(IsHeaderOf(line, section), "a line added is the key's or its section's header",
              context());
    }
  }
  Require(keyLines <= 1 && (keyLines == 1 || (gone.empty() && added.empty())),
          "the key's line holds the value", context());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  kcx::fuzz::InputReader input(data, size);
  const std::string section = input.UpToNul();
  const std::string key = input.UpToNul();
  const std::string value = input.UpToNul();
  const std::string before = input.Rest();

  // Reading: the fuzzed names, and the module's own.
  const text::KeyScanner whole = Scan(before, section, key, {});
  const int32_t readA = whole.Value(kDefaultA);
  const int32_t readB = whole.Value(kDefaultB);
  Require(readA == readB || (readA == kDefaultA && readB == kDefaultB),
          "a key is read as its value or as the default", Show(before));
  Read(before, "Plug-in", "HlsRange0to100", 0);

  // The same file in pieces: one byte, a few bytes, and sizes the input gives.
  std::vector<std::size_t> given;
  for (std::size_t i = 0; i < 8 && i < before.size(); ++i) {
    given.push_back(1 + static_cast<unsigned char>(before[before.size() - 1 - i]) % 17);
  }
  for (const std::vector<std::size_t>& pieces :
       {std::vector<std::size_t>{1}, std::vector<std::size_t>{2, 3}, given}) {
    Require(SamePlan(whole, Scan(before, section, key, pieces)),
            "a file read in pieces reads as a whole", Show(before));
  }

  const bool written = text::CanBeWritten(text::Trim(section), text::Trim(key), value) &&
                       text::CanRewrite(whole.encoding(), before.size(), section, key, value);
  Require(written == Writable(section, key, value, before), "a write is refused only if it must be",
          written ? "written: [" : "refused: [", Show(section), "] ", Show(key), "=", Show(value),
          " in ", Show(before));
  if (!written) return 0;
  const std::string after =
      Apply(before, text::PlanEdit(whole, section, key, value), whole.encoding());

  // What the value reads as, from a file that holds nothing else.
  const std::string oneKey = "[" + section + "]\n" + key + "=" + value + "\n";
  for (const int32_t fallback : {kDefaultA, kDefaultB}) {
    const int32_t expected = Read(oneKey, section, key, fallback);
    const int32_t read = Read(after, section, key, fallback);
    Require(read == expected, "after a write the value written is read", Show(before), " became ",
            Show(after), " reads ", read, " expected ", expected);
  }
  if (IsUtf16(before)) {
    Require(after.substr(0, 2) == before.substr(0, 2) && after.size() % 2 == 0,
            "a UTF-16 file stays UTF-16 of its byte order", Show(before), " became ", Show(after));
  }
  CheckOnlyTheKeyChanged(Units(before), Units(after), section, key, value);
  return 0;
}
