// The terminal on POSIX systems.
#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "system/terminal.h"

namespace kcx::host {

bool StdinIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}
bool StdoutIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}
bool StderrIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

std::string QuestionPlace() {
  // The platform layer asks on /dev/tty: opened as it opens it.
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return std::string();
  close(tty);
  return "the terminal";
}
std::string_view QuestionAnswers() {
  // The question's wait drops what was typed before it, so that a key meant
  // for something else cannot answer it; the user is told.
  return "y or n once it is shown (keys typed before it do not count)";
}

std::size_t ReadSome(std::FILE* in, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = read(fileno(in), buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
}

bool PrepareConsole() {
  const char* term = std::getenv("TERM");
  return StdoutIsTerminal() && !(term != nullptr && std::string_view(term) == "dumb");
}

void* OwnerWindow() {
  return nullptr;
}

bool ConvertCp932(std::string_view cp932, std::string& utf8) {
  static const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
  utf8.clear();
  iconv_t converter = iconv_open("UTF-8", "CP932");
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  // iconv's interface takes non-const input; it does not write through it.
  char* in = const_cast<char*>(cp932.data());
  std::size_t inLeft = cp932.size();
  while (inLeft > 0) {
    char buffer[256];
    char* end = buffer;
    std::size_t outLeft = sizeof buffer;
    std::size_t result = iconv(converter, &in, &inLeft, &end, &outLeft);
    const int error = errno;
    utf8.append(buffer, static_cast<std::size_t>(end - buffer));
    if (result == static_cast<std::size_t>(-1) && error != E2BIG) {
      // A byte that starts no code page 932 character, or half a character:
      // replace it and go on after it.
      utf8 += kReplacement;
      ++in;
      --inLeft;
      iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(converter);
  return true;
}

}  // namespace kcx::host
