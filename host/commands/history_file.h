// The line mode's history file, kept so that many sessions share it: each
// line typed is appended at once under a lock on the file, as shells keep one
// history for many terminals; a session reads only the file's last lines, a
// bounded amount from its end; and the file is cut back to the kept lines,
// by a careful replace under the same lock, only once it holds twice as
// many, so that a line typed does not rewrite the file.
//
// The format is libedit's, so that the files of earlier runs read and
// libedit's own readers read ours: a first line "_HiStOrY_V2_", then one line
// each, encoded as its strvis(VIS_WHITE) encodes it (a backslash doubled,
// blanks and line ends as octal escapes, other controls as \^X).
#ifndef KCX_HOST_HISTORY_FILE_H
#define KCX_HOST_HISTORY_FILE_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kcx::host {

// How many lines the history keeps.
constexpr std::size_t kHistoryLines = 1000;

// The problem of a history that is not a regular file: one not to try again.
inline constexpr std::string_view kNotARegularFile = "not a regular file";

std::string EncodeHistoryLine(std::string_view line);
std::string DecodeHistoryLine(std::string_view encoded);

// The last `keep` lines of the history at `path`, oldest first; none for a
// missing file. A file that cannot be a history (not a regular file, or not
// readable) gives none and sets `problem` to why.
std::vector<std::string> ReadHistory(const std::string& path, std::size_t keep,
                                     std::string& problem);

// Appends `line` to the history at `path`, making the file (not its folder)
// if it is missing, and cuts the file back to its last `keep` lines once it
// holds more than twice as many. False, with `problem` set, if the line
// could not be kept.
bool AppendHistory(const std::string& path, std::string_view line, std::size_t keep,
                   std::string& problem);

}  // namespace kcx::host

#endif  // KCX_HOST_HISTORY_FILE_H
