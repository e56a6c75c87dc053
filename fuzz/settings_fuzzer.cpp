// The settings file's reader and writer fed an arbitrary file, section, key
// and value, through the platform functions the HLS module uses.
//
// Input: the section, the key and the value, each ended by a NUL, then the
// file's bytes (which may hold NULs). Missing parts are empty.
//
// Properties:
// - reading never fails: the key's value, or the default when the key, or a
//   value, is missing (two different defaults tell which);
// - a write is refused exactly when it could not be read back as written (a
//   line break in a name or the value, a key that is empty, holds '=' or
//   starts with ';' or '['), and a refused write changes no byte;
// - after a write, reading gives what reading the value from a file holding
//   only that key gives, and every line of the file but the key's own is
//   still there byte for byte, line ends included: the file changes by one
//   key line, replaced or added, and a section header where the section was
//   missing;
// - no temporary file is left behind either way.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform.h"

namespace {

namespace fs = std::filesystem;
using kcx::fuzz::Require;
using kcx::fuzz::Show;
using kcx::platform::ReadIntSetting;
using kcx::platform::WriteTextSetting;

// Two defaults: a key that is found reads the same with both.
constexpr int32_t kDefaultA = 0x5EED;
constexpr int32_t kDefaultB = -0x5EED;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

fs::path* work = nullptr;       // holds the fuzzed file alone
fs::path* reference = nullptr;  // holds the one-key file

void Put(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Require(out.good(), "the test file is written", path.string());
}

std::string Get(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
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

bool Writable(std::string_view section, std::string_view key, std::string_view value) {
  auto breaks = [](std::string_view s) { return s.find_first_of("\r\n") != s.npos; };
  const std::string_view name = Trim(key);
  return !breaks(section) && !breaks(key) && !breaks(value) && !name.empty() &&
         name.find('=') == name.npos && name.front() != ';' && name.front() != '[';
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
  const fs::path scratch = kcx::fuzz::MakeScratchFolder("kcx-settings-fuzz");
  work = new fs::path(scratch / "work");
  reference = new fs::path(scratch / "reference");
  fs::create_directory(*work);
  fs::create_directory(*reference);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  kcx::fuzz::InputReader input(data, size);
  const std::string section = input.UpToNul();
  const std::string key = input.UpToNul();
  const std::string value = input.UpToNul();
  const std::string before = input.Rest();

  const fs::path file = *work / "settings.ini";
  const std::string path = file.string();
  Put(file, before);

  // Reading: the fuzzed names, and the module's own.
  const int32_t readA = ReadIntSetting(section.c_str(), key.c_str(), kDefaultA, path.c_str());
  const int32_t readB = ReadIntSetting(section.c_str(), key.c_str(), kDefaultB, path.c_str());
  Require(readA == readB || (readA == kDefaultA && readB == kDefaultB),
          "a key is read as its value or as the default", Show(before));
  ReadIntSetting("Plug-in", "HlsRange0to100", 0, path.c_str());

  const bool written = WriteTextSetting(section.c_str(), key.c_str(), value.c_str(), path.c_str());
  const std::string after = Get(file);
  Require(Names(*work) == std::vector<std::string>{"settings.ini"},
          "no temporary file is left behind", Show(before));
  Require(written == Writable(section, key, value), "a write is refused only if it must be",
          written ? "written: [" : "refused: [", Show(section), "] ", Show(key), "=", Show(value));
  if (!written) {
    Require(after == before, "a refused write changes nothing", Show(before), " became ",
            Show(after));
    return 0;
  }

  // What the value reads as, from a file that holds nothing else.
  const fs::path oneKey = *reference / "one-key.ini";
  Put(oneKey, "[" + section + "]\n" + key + "=" + value + "\n");
  for (const int32_t fallback : {kDefaultA, kDefaultB}) {
    const int32_t expected =
        ReadIntSetting(section.c_str(), key.c_str(), fallback, oneKey.string().c_str());
    const int32_t read = ReadIntSetting(section.c_str(), key.c_str(), fallback, path.c_str());
    Require(read == expected, "after a write the value written is read", Show(before), " became ",
            Show(after), " reads ", read, " expected ", expected);
  }
  CheckOnlyTheKeyChanged(before, after, section, key, value);
  return 0;
}
