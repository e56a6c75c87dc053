// The terminal on Windows: the console.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "system/terminal.h"

namespace kcx::host {

std::string QuestionPlace() {
  return "a message box";
}
std::string_view QuestionAnswers() {
  return "Yes or No";
}

bool StdinIsTerminal() {
  return _isatty(_fileno(stdin)) != 0;
}
bool StdoutIsTerminal() {
  return _isatty(_fileno(stdout)) != 0;
}
bool StderrIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

std::size_t ReadSome(std::FILE* in, char* buffer, std::size_t size) {
  constexpr std::size_t kMostAtOnce = 1u << 30;  // _read takes an unsigned int count
  const int got =
      _read(_fileno(in), buffer, static_cast<unsigned>(size < kMostAtOnce ? size : kMostAtOnce));
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

bool PrepareConsole() {
  SetConsoleOutputCP(CP_UTF8);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!StdoutIsTerminal() || !GetConsoleMode(out, &mode)) return false;
  // Consoles older than Windows 10 refuse this mode and show no colours.
  return SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void* OwnerWindow() {
  return GetConsoleWindow();
}

bool ConvertCp932(std::string_view cp932, std::string& utf8) {
  constexpr UINT kShiftJis = 932;
  utf8.clear();
  // One character at a time, so that a byte that does not convert (a lead
  // byte without a fitting trail byte) becomes U+FFFD and the rest goes on.
  std::size_t i = 0;
  while (i < cp932.size()) {
    const auto lead = static_cast<unsigned char>(cp932[i]);
    if (lead < 0x80) {
      utf8 += cp932[i++];
      continue;
    }
    const int length = IsDBCSLeadByteEx(kShiftJis, lead) && i + 1 < cp932.size() ? 2 : 1;
    wchar_t wide[2];
    const int units =
        MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS, cp932.data() + i, length, wide, 2);
    char bytes[8];
    const int written = units > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide, units, bytes,
                                                        sizeof bytes, nullptr, nullptr)
                                  : 0;
    if (written > 0) {
      utf8.append(bytes, static_cast<std::size_t>(written));
      i += static_cast<std::size_t>(length);
    } else {
      utf8 += "\xEF\xBF\xBD";  // U+FFFD
      ++i;
    }
  }
  return true;
}

void StandardOutputTakesBytes() {
  _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace kcx::host
