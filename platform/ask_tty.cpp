// The Yes/No question where there is no Windows message box: it is asked on
// the controlling terminal, so a program without one (a service, a job run
// from cron) gets No at once and nothing changes when nobody can answer.
//
// The terminal shows:
//   <caption>
//   <question> [y/N] _
// with both texts converted from code page 932 to UTF-8. "y" or "yes" in any
// letter case, blanks around ignored, followed by Enter, is Yes; any other
// line, end of input (Ctrl-D), the interrupt key (Ctrl-C) or any failure is
// No.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform.h"
#include "text/cp932.h"
#include "text/hex.h"
#include "write_all.h"

namespace kcx::platform {
namespace {

constexpr char kAnswerHint[] = " [y/N] ";

// The longest answer line kept; anything longer is not "yes" anyway.
constexpr std::size_t kMaxAnswerBytes = 64;

// Ctrl-D as a byte, which ends input if the terminal is left in raw mode.
constexpr char kEndOfTransmission = '\x04';

// Text on its way to the terminal, gathered in a fixed buffer and written
// when it fills: asking allocates nothing.
class TerminalWriter {
 public:
  explicit TerminalWriter(int fd) : fd_(fd) {}
  void Put(char c) {
    if (used_ == sizeof(buffer_)) Flush();
    buffer_[used_++] = c;
  }
  void Put(std::string_view text) {
    for (const char c : text) Put(c);
  }
  // False if any write failed.
  bool Flush() {
    ok_ = ok_ && WriteAll(fd_, std::string_view(buffer_, used_));
    used_ = 0;
    return ok_;
  }

 private:
  int fd_;
  char buffer_[512];
  std::size_t used_ = 0;
  bool ok_ = true;
};

void PutEscapedByte(TerminalWriter& out, unsigned char c) {
  out.Put("\\x");
  out.Put(text::HexDigit(c >> 4));
  out.Put(text::HexDigit(c));
}

// Puts converted UTF-8 text, escaping control characters (C0, DEL and the C1
// range U+0080..U+009F, which is C2 80..C2 9F in UTF-8) so that no text can
// move the cursor, clear the screen or otherwise drive the terminal. A C2
// that ends one converted chunk is held back until the next one shows what
// follows it.
class ShowableText {
 public:
  explicit ShowableText(TerminalWriter& out) : out_(out) {}
  void Put(std::string_view utf8) {
    for (const char byte : utf8) {
      const auto c = static_cast<unsigned char>(byte);
      if (heldC2_) {
        heldC2_ = false;
        if (c >= 0x80 && c <= 0x9F) {
          PutEscapedByte(out_, 0xC2);
          PutEscapedByte(out_, c);
          continue;
        }
        out_.Put('\xC2');
      }
      if (c == 0xC2) {
        heldC2_ = true;
      } else if (c < 0x20 || c == 0x7F) {
        PutEscapedByte(out_, c);
      } else {
        out_.Put(byte);
      }
    }
  }
  void End() {
    if (heldC2_) out_.Put('\xC2');
    heldC2_ = false;
  }

 private:
  TerminalWriter& out_;
  bool heldC2_ = false;
};

// Converted text on its way to the terminal: a byte that does not convert
// is shown as \xNN.
class ConvertedText final : public text::Cp932Sink {
 public:
  ConvertedText(TerminalWriter& out, ShowableText& showable) : out_(out), showable_(showable) {}
  void Utf8(std::string_view utf8) override { showable_.Put(utf8); }
  void Unconverted(unsigned char byte) override {
    showable_.End();
    PutEscapedByte(out_, byte);
  }

 private:
  TerminalWriter& out_;
  ShowableText& showable_;
};

// Shows code page 932 text on the terminal, converted; without a converter
// at all, ASCII shows as itself and every other byte escaped.
void PutConverted(TerminalWriter& out, const char* cp932) {
  ShowableText showable(out);
  ConvertedText converted(out, showable);
  const std::string_view bytes(cp932, std::strlen(cp932));
  if (!text::ConvertCp932(bytes, converted)) {
    for (const char c : bytes) {
      if (static_cast<unsigned char>(c) < 0x80) {
        showable.Put(std::string_view(&c, 1));
      } else {
        PutEscapedByte(out, static_cast<unsigned char>(c));
      }
    }
    return;
  }
  showable.End();
}

bool IsAnswerBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool IsYes(std::string_view answer) {
  while (!answer.empty() && IsAnswerBlank(answer.front())) answer.remove_prefix(1);
  while (!answer.empty() && IsAnswerBlank(answer.back())) answer.remove_suffix(1);
  const auto sameLetters = [](std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const char c = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
      if (c != lower[i]) return false;
    }
    return true;
  };
  return sameLetters(answer, "y") || sameLetters(answer, "yes");
}

// Set by the interrupt key while the question waits for its answer.
volatile sig_atomic_t interruptedAnswer = 0;
void OnInterruptedAnswer(int) {
  interruptedAnswer = 1;
}

// While the question waits: the interrupt key (which a host may have this
// process ignore, being the host's to act on) ends the wait, as No, and the
// process goes on. The signal's handling and mask as they were afterwards.
class InterruptAnswersNo {
 public:
  InterruptAnswersNo() {
    interruptedAnswer = 0;
    struct sigaction action {};
    action.sa_handler = OnInterruptedAnswer;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: the read returns
    installed_ = sigaction(SIGINT, &action, &previous_) == 0;
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_UNBLOCK, &interrupt, &mask_);
  }
  ~InterruptAnswersNo() {
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    if (installed_) sigaction(SIGINT, &previous_, nullptr);
  }
  InterruptAnswersNo(const InterruptAnswersNo&) = delete;
  InterruptAnswersNo& operator=(const InterruptAnswersNo&) = delete;

 private:
  struct sigaction previous_ {};
  sigset_t mask_{};
  bool installed_ = false;
};

// Reads one answer line into `answer` (kMaxAnswerBytes) and sets `length`.
// False at end of input, on an error, or for a line ended by Ctrl-D rather
// than Enter, or cut short by the interrupt key: only a finished line is an
// answer. A line too long to keep is read as empty.
bool ReadAnswerLine(int fd, char* answer, std::size_t& length) {
  length = 0;
  bool tooLong = false;
  for (;;) {
    char buffer[256];
    if (interruptedAnswer) return false;
    const ssize_t got = ::read(fd, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    for (ssize_t i = 0; i < got; ++i) {
      const char c = buffer[i];
      if (c == '\n' || c == '\r') {
        if (tooLong) length = 0;
        return true;
      }
      if (c == kEndOfTransmission) return false;
      if (length < kMaxAnswerBytes) {
        answer[length++] = c;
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
  Terminal terminal;
  if (terminal.fd() < 0) return false;  // no controlling terminal: nobody to ask
  LineModeGuard lineMode(terminal.fd());
  // Keys typed before the question was shown do not answer it.
  ::tcflush(terminal.fd(), TCIFLUSH);
  // From before the question shows: a Ctrl-C pressed as soon as it does is
  // its answer.
  InterruptAnswersNo interrupt;
  TerminalWriter prompt(terminal.fd());
  PutConverted(prompt, caption);
  prompt.Put('\n');
  PutConverted(prompt, question);
  prompt.Put(kAnswerHint);
  if (!prompt.Flush()) return false;
  char answer[kMaxAnswerBytes];
  std::size_t length = 0;
  if (!ReadAnswerLine(terminal.fd(), answer, length)) {
    // End of input or Ctrl-C leaves the cursor after the hint; end the line
    // for whatever the terminal shows next.
    WriteAll(terminal.fd(), "\n");
    return false;
  }
  return IsYes(std::string_view(answer, length));
}

}  // namespace kcx::platform
