// Where the line mode's lines come from: a terminal, with line editing and a
// history kept from run to run where the build has libedit, or any stream.
#ifndef KCX_HOST_LINE_READER_H
#define KCX_HOST_LINE_READER_H

#include <cstddef>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kcx::host {

// Input is read in blocks of this size, and a line must fit in one: memory
// does not grow with the input, whatever its lines.
constexpr std::size_t kLineBlockSize = 1 << 16;

// Lines of a stream, read a block at a time. A line is a view into the block
// and lasts until the next call. A UTF-8 byte order mark at the very start
// (a file saved by Windows Notepad) is skipped.
class BlockLineReader {
 public:
  explicit BlockLineReader(std::FILE* in) : in_(in), block_(kLineBlockSize) {}

  // The next line without its line end; false at the end of the input. A
  // line that does not fit in a block is skipped up to its end, and comes
  // back empty with `tooLong` set.
  bool Next(std::string_view& line, bool& tooLong);

 private:
  std::FILE* in_;
  std::vector<char> block_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
  bool skipping_ = false;
  bool first_ = true;
};

// Why a line as read cannot be taken at all, or "" if it can: longer than a
// block ("longer than 65535 bytes"), or holding a NUL byte, which would cut
// what a module is handed short.
std::string InputLineProblem(std::string_view line, bool tooLong);

// The words Tab completes: a line's first word from `first`; the second from
// the `after` list of the line's first word (in any letter case), and none
// after it; where the first word has no such list, any word from `first`
// again (a colour name typed as several words).
struct LineCompletions {
  std::vector<std::string> first;
  std::vector<std::pair<std::string, std::vector<std::string>>> after;
  // Of the first words, those a value follows (the models' names): one
  // completed alone ends in "=", where the others end in a blank.
  std::vector<std::string> valued;
};

class LineReader {
 public:
  virtual ~LineReader() = default;
  // The next line, without its line end; false at the end of the input.
  // `prompt`, if not null, is shown first. A line too long to keep comes
  // back empty with `tooLong` set.
  virtual bool Next(const char* prompt, std::string& line, bool& tooLong) = 0;
  // The words Tab completes, where lines are edited.
  virtual void SetCompletions(LineCompletions words) { (void)words; }
};

// Lines from `in` through a BlockLineReader; a prompt is written to `out`.
std::unique_ptr<LineReader> FileLineReader(std::FILE* in, std::ostream& out);

// Lines typed at the terminal on standard input: edited with libedit, with
// the lines of earlier runs in `historyFile` (none if empty), where the
// build has libedit; else as FileLineReader on stdin and std::cout. Each
// line is saved in the history file as it is typed, so that a session ended
// any way keeps it; Ctrl-C cancels the line being typed and gives a new
// prompt; Tab completes the words of SetCompletions.
std::unique_ptr<LineReader> TerminalLineReader(const std::string& historyFile);

// Whether this kcxhost was built with line editing.
bool HasLineEditing();

}  // namespace kcx::host

#endif  // KCX_HOST_LINE_READER_H
