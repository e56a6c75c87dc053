// How far the check of one file has got, shown on a terminal's standard
// error while its child runs: the check under way and, in the sweep, its
// share of the colours.
#ifndef KCX_HOST_CHECK_PROGRESS_H
#define KCX_HOST_CHECK_PROGRESS_H

#include <string>

namespace kcx::host::check {

// From now on, until EndProgress, the child's words are shown as the
// progress of the check of `file`, if `shown`.
// `takeLines`, if not null, is called at each look too: true if it wrote
// lines, over which the progress line is drawn again.
void BeginProgress(const std::string& file, bool shown, bool (*takeLines)() = nullptr);

// The progress line cleared, if one is shown, before other output on the
// terminal; it is drawn again at the next look.
void ClearProgress();

// No more progress; its line, if one was shown, is cleared.
void EndProgress();

}  // namespace kcx::host::check

#endif  // KCX_HOST_CHECK_PROGRESS_H
