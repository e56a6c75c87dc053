// Replacing a file the way a settings write does, for other files the host
// keeps on POSIX systems (the line mode's history): a temporary file beside
// it with the original's owner, permissions and extended attributes, synced,
// then renamed over it, so that the file is never seen half written.
#ifndef KCX_PLATFORM_FILE_REPLACE_H
#define KCX_PLATFORM_FILE_REPLACE_H

#include <cstdint>
#include <string_view>

namespace kcx::platform {

// Replaces the regular file `path` (a symbolic link's target, the link kept),
// which `fd` is open on and the caller holds a lock on, by `head` followed by
// the file's bytes from `from` to its end. Left as it was, and false, on any
// failure, and for a file of more than one name: a rename would split its
// hard links.
bool ReplaceWithTail(const char* path, int fd, std::string_view head, uint64_t from);

}  // namespace kcx::platform

#endif  // KCX_PLATFORM_FILE_REPLACE_H
