#include "commands/line_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "commands/history_file.h"
#include "notation/colour_input.h"
#include "system/host_system.h"
#include "system/path_text.h"
#include "system/terminal.h"
#include "text/escape.h"

#ifdef KCX_HAVE_LIBEDIT
#include <editline/readline.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

namespace kcx::host {

bool BlockLineReader::Next(std::string_view& line, bool& tooLong) {
  tooLong = false;
  for (;;) {
    if (first_) {
      // Decided once the bytes so far are the mark or cannot become it.
      constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
      const std::string_view have(block_.data() + begin_, end_ - begin_);
      if (ended_ || !kByteOrderMark.starts_with(have.substr(0, kByteOrderMark.size())) ||
          have.size() >= kByteOrderMark.size()) {
        first_ = false;
        if (have.starts_with(kByteOrderMark)) begin_ += kByteOrderMark.size();
      }
    }
    const char* start = block_.data() + begin_;
    const void* newline = std::memchr(start, '\n', end_ - begin_);
    if (newline != nullptr || ended_) {
      const std::size_t length =
          newline != nullptr ? static_cast<std::size_t>(static_cast<const char*>(newline) - start)
                             : end_ - begin_;
      if (newline == nullptr && length == 0 && !skipping_) return false;
      line = skipping_ ? std::string_view() : std::string_view(start, length);
      tooLong = skipping_;
      skipping_ = false;
      begin_ += newline != nullptr ? length + 1 : length;
      return true;
    }
    if (skipping_) {
      begin_ = end_ = 0;
    } else if (begin_ == 0 && end_ == block_.size()) {
      // A whole block and no line end: drop it, and the rest of the line.
      skipping_ = true;
      begin_ = end_ = 0;
    } else if (begin_ > 0) {
      std::memmove(block_.data(), block_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    const std::size_t got = ReadSome(in_, block_.data() + end_, block_.size() - end_);
    end_ += got;
    if (got == 0) ended_ = true;
  }
}

std::string InputLineProblem(std::string_view line, bool tooLong) {
  if (tooLong) return "longer than " + std::to_string(kLineBlockSize - 1) + " bytes";
  if (line.find('\0') != std::string_view::npos) return "a NUL byte in the line";
  return std::string();
}

namespace {

class FileLines : public LineReader {
 public:
  FileLines(std::FILE* in, std::ostream& out) : lines_(in), out_(out) {}
  bool Next(const char* prompt, std::string& line, bool& tooLong) override {
    if (prompt != nullptr) out_ << prompt << std::flush;
    std::string_view read;
    if (!lines_.Next(read, tooLong)) return false;
    line.assign(read);
    return true;
  }

 private:
  BlockLineReader lines_;
  std::ostream& out_;
};

#ifdef KCX_HAVE_LIBEDIT

// Set by Ctrl-C while a line is read: the read returns, and the line is
// dropped.
volatile std::sig_atomic_t interrupted = 0;
void OnInterrupt(int) {
  interrupted = 1;
  InterruptsTaken() = InterruptsTaken() + 1;
}

// The signal mask to wait for a key with: the line mode's, with SIGINT let
// through.
sigset_t keyWaitMask;

// The editor's key reader. SIGINT is blocked while a line is read but for the
// wait itself, which ppoll unblocks and waits in one step: a Ctrl-C that
// comes after the prompt is written but before the wait begins (a busy
// machine may stop the program right there) stays pending until the wait,
// instead of setting the flag and leaving the read to block. Returning EOF
// ends the line, which Next then drops.
int ReadKey(FILE*) {
  for (;;) {
    if (interrupted) return EOF;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::ppoll(&input, 1, nullptr, &keyWaitMask);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return EOF;
    }
    unsigned char key = 0;
    const ssize_t got = ::read(STDIN_FILENO, &key, 1);
    if (got == 1) return key;
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return EOF;
  }
}

// The words Tab completes, those of the word being completed, and their
// matches.
LineCompletions completions;
const std::vector<std::string>* candidates = &completions.first;
char* NextCompletion(const char* text, int state) {
  static std::size_t next = 0;
  if (state == 0) next = 0;
  const std::string_view typed = text;
  while (next < candidates->size()) {
    const std::string& word = (*candidates)[next++];
    if (word.size() < typed.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < typed.size() && same; ++i) {
      const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
      same = lower(word[i]) == lower(typed[i]);
    }
    if (same) return strdup(word.c_str());
  }
  return nullptr;
}

// The words for the word that starts at `start` of the line: for the second
// word, what may follow the line's first word if it is one that says (and
// nothing after that); else the first words again.
const std::vector<std::string>& CandidatesAt(int start) {
  static const std::vector<std::string> kNone;
  const std::string_view line(rl_line_buffer, std::strlen(rl_line_buffer));
  const std::string_view before = line.substr(0, std::min<std::size_t>(start, line.size()));
  const std::size_t begin = before.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return completions.first;
  const std::size_t end = std::min(before.find_first_of(" \t", begin), before.size());
  std::string first(before.substr(begin, end - begin));
  for (char& c : first) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  const bool second = before.find_first_not_of(" \t", end) == std::string_view::npos;
  for (const auto& [word, following] : completions.after) {
    if (word == first) return second ? following : kNone;
  }
  return completions.first;
}

char** Complete(const char* text, int start, int) {
  // The mode takes no file names: no match is no match.
  rl_attempted_completion_over = 1;
  candidates = &CandidatesAt(start);
  char** matches = rl_completion_matches(text, NextCompletion);
  // A model's name, completed where its value follows: "HLS=".
  rl_completion_append_character = ' ';
  // One match: [it, NULL] in GNU readline, [it, it, NULL] in libedit.
  const bool one = matches != nullptr && matches[0] != nullptr &&
                   (matches[1] == nullptr ||
                    (matches[2] == nullptr && std::strcmp(matches[0], matches[1]) == 0));
  if (candidates == &completions.first && one) {
    const std::string_view match = matches[0];
    for (const std::string& name : completions.valued) {
      if (name == match) rl_completion_append_character = '=';
    }
  }
  return matches;
}

class EditedLines : public LineReader {
 public:
  explicit EditedLines(std::string historyFile) : historyFile_(std::move(historyFile)) {
    // Before anything that sets the editor up (using_history does), which
    // takes the key reader as it finds it.
    rl_getc_function = ReadKey;
    using_history();
    stifle_history(static_cast<int>(kHistoryLines));
    if (!historyFile_.empty()) {
      std::string problem;
      for (const std::string& line : ReadHistory(historyFile_, kHistoryLines, problem)) {
        add_history(line.c_str());
      }
      if (!problem.empty()) Unkept(problem);
    }
    rl_attempted_completion_function = Complete;
    // Ctrl-C interrupts the read (no restart) instead of ending the program.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, &previous_);
  }
  ~EditedLines() override { sigaction(SIGINT, &previous_, nullptr); }
  void SetCompletions(LineCompletions words) override {
    completions = std::move(words);
    candidates = &completions.first;
  }
  bool Next(const char* prompt, std::string& line, bool& tooLong) override {
    std::cout.flush();
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &interrupt, &before);
    keyWaitMask = before;
    sigdelset(&keyWaitMask, SIGINT);
    for (;;) {
      interrupted = 0;
      char* typed = readline(prompt != nullptr ? prompt : "");
      if (interrupted) {
        // As python and sqlite3 do: the line is dropped, a new prompt shown.
        std::free(typed);
        std::cout << "\n" << std::flush;
        continue;
      }
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      if (typed == nullptr) return false;
      line = typed;
      std::free(typed);
      break;
    }
    tooLong = line.size() >= kLineBlockSize;
    if (tooLong) {
      line.clear();
      return true;
    }
    if (line.find_first_not_of(" \t") != std::string::npos) {
      add_history(line.c_str());
      Save(line);
    }
    return true;
  }

 private:
  // Each line appended at once: a session ended by a signal or a crash keeps
  // what was typed, and other sessions' lines stay.
  void Save(const std::string& line) {
    if (historyFile_.empty()) return;
    // The folder may not exist yet; a history that cannot be kept is no error.
    std::error_code ignored;
    if (!folderMade_) {
      std::filesystem::create_directories(PathOf(historyFile_).parent_path(), ignored);
      folderMade_ = true;
    }
    std::string problem;
    if (!AppendHistory(historyFile_, line, kHistoryLines, problem)) Unkept(problem);
  }

  // Told once a session: the mode goes on without the file. What is not a
  // regular file is not tried again.
  void Unkept(const std::string& problem) {
    if (!told_) {
      std::cout.flush();
      std::cerr << "kcxhost: history " << text::EscapeForMessage(historyFile_) << ": " << problem
                << "; lines typed are not kept\n";
      told_ = true;
    }
    if (problem == kNotARegularFile) historyFile_.clear();
  }

  std::string historyFile_;
  bool folderMade_ = false;
  bool told_ = false;
  struct sigaction previous_ {};
};

#endif

}  // namespace

std::unique_ptr<LineReader> FileLineReader(std::FILE* in, std::ostream& out) {
  return std::make_unique<FileLines>(in, out);
}

#ifdef KCX_HAVE_LIBEDIT

std::unique_ptr<LineReader> TerminalLineReader(const std::string& historyFile) {
  return std::make_unique<EditedLines>(historyFile);
}

bool HasLineEditing() {
  return true;
}

#else

std::unique_ptr<LineReader> TerminalLineReader(const std::string&) {
  return std::make_unique<FileLines>(stdin, std::cout);
}

bool HasLineEditing() {
  return false;
}

#endif

}  // namespace kcx::host
