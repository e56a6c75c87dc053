/*
 * Hands out input lines one at a time behind a single interface, either from a plain stream or
 * through libedit's editor. The build decides which one the terminal factory returns. With
 * libedit, history is loaded at construction, grows as lines are read and is saved on destruction,
 * so the reader must be destroyed for new lines to persist.
 */
#include "line_reader.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>

#ifdef KCX_HAVE_LIBEDIT
#include <editline/readline.h>
#endif

namespace kcx::host {
namespace {

class StreamLines : public LineReader {
 public:
  StreamLines(std::istream& in, std::ostream& out) : in_(in), out_(out) {}
  bool Next(const char* prompt, std::string& line) override {
    if (prompt != nullptr) out_ << prompt << std::flush;
    // A last line with no line end still counts: "abc" at the end of input gives true, and the
    // next call false.
    return static_cast<bool>(std::getline(in_, line));
  }

 private:
  // Both streams are borrowed and must outlive the reader.
  std::istream& in_;
  std::ostream& out_;
};

#ifdef KCX_HAVE_LIBEDIT

// How many lines the history keeps.
constexpr int kHistoryLines = 1000;

class EditedLines : public LineReader {
 public:
  explicit EditedLines(std::string historyFile) : historyFile_(std::move(historyFile)) {
    using_history();
    // libedit's history is global to the process, so two of these readers would share it.
    stifle_history(kHistoryLines);
    if (!historyFile_.empty()) read_history(historyFile_.c_str());
  }
  ~EditedLines() override {
    if (historyFile_.empty() || !changed_) return;
    // The folder may not exist yet; a history that cannot be kept is no error.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(historyFile_).parent_path(), ignored);
    write_history(historyFile_.c_str());
  }
  bool Next(const char* prompt, std::string& line) override {
    // readline does not print through std::cout, so pending output must go out before the prompt.
    std::cout.flush();
    char* typed = readline(prompt != nullptr ? prompt : "");
    if (typed == nullptr) return false;
    line = typed;
    // readline allocates each line with malloc, and the caller frees it.
    std::free(typed);
    if (line.find_first_not_of(" \t") != std::string::npos) {
      add_history(line.c_str());
      changed_ = true;
    }
    return true;
  }

 private:
  std::string historyFile_;
  bool changed_ = false;
};

#endif

}  // namespace

std::unique_ptr<LineReader> StreamLineReader(std::istream& in, std::ostream& out) {
  return std::make_unique<StreamLines>(in, out);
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
  return std::make_unique<StreamLines>(std::cin, std::cout);
}

bool HasLineEditing() {
  return false;
}

#endif

}  // namespace kcx::host
