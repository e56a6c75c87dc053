// A Windows command line, which a program receives as one string and its C
// runtime splits into arguments again: each argument in quotes, with the
// backslashes before a quote doubled and the quote escaped, so that any
// argument comes back as it was.
#ifndef KCX_HOST_COMMAND_LINE_H
#define KCX_HOST_COMMAND_LINE_H

#include <string>
#include <vector>

namespace kcx::host {

inline std::string QuoteArgument(const std::string& arg) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

inline std::string CommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) line += (line.empty() ? "" : " ") + QuoteArgument(arg);
  return line;
}

}  // namespace kcx::host

#endif  // KCX_HOST_COMMAND_LINE_H
