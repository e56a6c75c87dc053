// The Yes/No question where there is no Windows message box: it is asked on
// the controlling terminal, so a program without one (a service, a job run
// from cron) gets No at once and nothing changes when nobody can answer.
//
// The terminal shows:
//   <caption>
//   <question> [y/N] _
// with both texts converted from code page 932 to UTF-8. "y" or "yes" in any
// letter case, blanks around ignored, followed by Enter, is Yes; any other
// line, end of input (Ctrl-D) or any failure is No.
#include <fcntl.h>
#include <iconv.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

namespace kcx::platform {
namespace {

constexpr char kAnswerHint[] = " [y/N] ";

// The longest answer line kept; anything longer is not "yes" anyway.
constexpr std::size_t kMaxAnswerBytes = 64;

// Ctrl-D as a byte, which ends input if the terminal is left in raw mode.
constexpr char kEndOfTransmission = '\x04';

void AppendEscapedByte(std::string& out, unsigned char c) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

// Appends converted UTF-8 text, escaping control characters (C0, DEL and the
// C1 range U+0080..U+009F, which is C2 80..C2 9F in UTF-8) so that no text can
// move the cursor, clear the screen or otherwise drive the terminal.
void AppendShowable(std::string& out, std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const bool c1 = c == 0xC2 && i + 1 < utf8.size() &&
                    static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(utf8[i + 1]) <= 0x9F;
    if (c < 0x20 || c == 0x7F) {
      AppendEscapedByte(out, c);
    } else if (c1) {
      AppendEscapedByte(out, c);
      AppendEscapedByte(out, static_cast<unsigned char>(utf8[++i]));
    } else {
      out += utf8[i];
    }
  }
}

// The code page 932 text as the terminal should show it. A byte that does not
// convert (an unassigned code, a lead byte without its trail) is shown as
// \xNN and conversion goes on after it; without a converter at all, ASCII
// shows as itself and every other byte escaped.
std::string ToTerminalText(const char* cp932) {
  std::vector<char> in(cp932, cp932 + std::strlen(cp932));
  std::string out;
  const iconv_t converter = ::iconv_open("UTF-8", "CP932");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    for (const char c : in) {
      if (static_cast<unsigned char>(c) < 0x80) {
        AppendShowable(out, std::string_view(&c, 1));
      } else {
        AppendEscapedByte(out, static_cast<unsigned char>(c));
      }
    }
    return out;
  }
  char* inNext = in.data();
  std::size_t inLeft = in.size();
  while (inLeft > 0) {
    char converted[256];
    char* outNext = converted;
    std::size_t outLeft = sizeof(converted);
    const std::size_t result = ::iconv(converter, &inNext, &inLeft, &outNext, &outLeft);
    const int error = errno;
    AppendShowable(out, std::string_view(converted, static_cast<std::size_t>(outNext - converted)));
    if (result == static_cast<std::size_t>(-1) && error != E2BIG) {
      // EILSEQ or EINVAL: step over the byte that stopped the conversion.
      AppendEscapedByte(out, static_cast<unsigned char>(*inNext));
      ++inNext;
      --inLeft;
      ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
  }
  ::iconv_close(converter);
  return out;
}

bool IsAnswerBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool IsYes(std::string_view answer) {
  while (!answer.empty() && IsAnswerBlank(answer.front())) answer.remove_prefix(1);
  while (!answer.empty() && IsAnswerBlank(answer.back())) answer.remove_suffix(1);
  std::string lower(answer);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == "y" || lower == "yes";
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// Reads one answer line. False at end of input, on an error, or for a line
// ended by Ctrl-D rather than Enter: only a finished line is an answer.
bool ReadAnswerLine(int fd, std::string& answer) {
  answer.clear();
  bool tooLong = false;
  for (;;) {
    char buffer[256];
    const ssize_t got = ::read(fd, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    for (ssize_t i = 0; i < got; ++i) {
      const char c = buffer[i];
      if (c == '\n' || c == '\r') {
        if (tooLong) answer.clear();
        return true;
      }
      if (c == kEndOfTransmission) return false;
      if (answer.size() < kMaxAnswerBytes) {
        answer += c;
      } else {
        tooLong = true;
      }
    }
  }
}

// Puts the terminal into ordinary line mode (line editing, echo, Enter read
// as a line end, output line ends as CR LF) for the question, in case the
// program left it raw, and restores the old mode afterwards.
class LineModeGuard {
 public:
  explicit LineModeGuard(int fd) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) != 0) return;
    termios wanted = saved_;
    wanted.c_lflag |= ICANON | ECHO;
    wanted.c_iflag |= ICRNL;
    wanted.c_oflag |= OPOST | ONLCR;
    if (wanted.c_lflag == saved_.c_lflag && wanted.c_iflag == saved_.c_iflag &&
        wanted.c_oflag == saved_.c_oflag) {
      return;
    }
    restore_ = ::tcsetattr(fd_, TCSANOW, &wanted) == 0;
  }
  ~LineModeGuard() {
    if (restore_) ::tcsetattr(fd_, TCSANOW, &saved_);
  }
  LineModeGuard(const LineModeGuard&) = delete;
  LineModeGuard& operator=(const LineModeGuard&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool restore_ = false;
};

class Terminal {
 public:
  Terminal() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
  ~Terminal() {
    if (fd_ >= 0) ::close(fd_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

// The owner window has no meaning on a terminal and is not used.
bool AskYesNo(void* /*ownerWindow*/, const char* question, const char* caption) {
  try {
    const std::string prompt =
        ToTerminalText(caption) + "\n" + ToTerminalText(question) + kAnswerHint;
    Terminal terminal;
    if (terminal.fd() < 0) return false;  // no controlling terminal: nobody to ask
    LineModeGuard lineMode(terminal.fd());
    // Keys typed before the question was shown do not answer it.
    ::tcflush(terminal.fd(), TCIFLUSH);
    if (!WriteAll(terminal.fd(), prompt)) return false;
    std::string answer;
    if (!ReadAnswerLine(terminal.fd(), answer)) {
      // End of input leaves the cursor after the hint; end the line for
      // whatever the terminal shows next.
      WriteAll(terminal.fd(), "\n");
      return false;
    }
    return IsYes(answer);
  } catch (...) {
    return false;
  }
}

}  // namespace kcx::platform
