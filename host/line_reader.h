// Where the line mode's lines come from: a terminal, with line editing and a
// history kept from run to run where the build has libedit, or any stream.
#ifndef KCX_HOST_LINE_READER_H
#define KCX_HOST_LINE_READER_H

#include <istream>
#include <memory>
#include <ostream>
#include <string>

namespace kcx::host {

class LineReader {
 public:
  virtual ~LineReader() = default;
  // The next line, without its line end; false at the end of the input.
  // `prompt`, if not null, is shown first.
  virtual bool Next(const char* prompt, std::string& line) = 0;
};

// Lines from `in`; a prompt is written to `out`.
std::unique_ptr<LineReader> StreamLineReader(std::istream& in, std::ostream& out);

// Lines typed at the terminal on standard input: edited with libedit, with
// the lines of earlier runs in `historyFile` (none if empty), where the
// build has libedit; else as StreamLineReader on std::cin and std::cout.
std::unique_ptr<LineReader> TerminalLineReader(const std::string& historyFile);

// Whether this kcxhost was built with line editing.
bool HasLineEditing();

}  // namespace kcx::host

#endif  // KCX_HOST_LINE_READER_H
