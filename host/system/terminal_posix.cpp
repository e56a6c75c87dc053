// The terminal on POSIX systems.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "system/terminal.h"
#include "text/cp932.h"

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
  // What does not convert becomes U+FFFD, so the text stays valid UTF-8.
  class Collected final : public text::Cp932Sink {
   public:
    explicit Collected(std::string& utf8) : utf8_(utf8) {}
    void Utf8(std::string_view converted) override { utf8_.append(converted); }
    void Unconverted(unsigned char /*byte*/) override { utf8_ += "\xEF\xBF\xBD"; }

   private:
    std::string& utf8_;
  };
  utf8.clear();
  Collected collected(utf8);
  return text::ConvertCp932(cp932, collected);
}

void StandardOutputTakesBytes() {}

}  // namespace kcx::host
