// The line-by-line mode: commands read from a terminal, or from a pipe.
#ifndef KCX_HOST_INTERACTIVE_H
#define KCX_HOST_INTERACTIVE_H

#include <ostream>
#include <string_view>

#include "commands/line_reader.h"
#include "commands/output.h"
#include "commands/session.h"

namespace kcx::host {

struct LineModeOptions {
  // On a terminal: show the colour at the start, prompt before each line and
  // show the colour again on an empty line. From a pipe: none of that.
  bool prompt = false;
  bool json = false;
  Swatch swatch = Swatch::kNone;
  // What the list command shows of the files in use.
  FilesInUse files;
};

// The commands the line mode takes, for "help" and for --help.
extern const std::string_view kLineModeHelp;

// Tab's words for the line mode: its commands, the models' names and the
// CSS colour names; after "settings", only the models that have settings.
void SetLineModeCompletions(LineReader& lines, const Session& session);

// Reads commands from `lines` until "quit" or the end of input; after each one
// that sets the colour or runs settings, shows the colour in every notation.
// Errors go to `err`, one line each, and the mode goes on; a line too long
// or holding a NUL byte is one. Output that cannot be written ends the mode
// (the caller tells). Returns kExitOk, or, without `prompt` (a script feeding
// the lines), kExitBadInput if any line failed; a person at the terminal has
// seen each error already.
int RunLineMode(Session& session, LineReader& lines, std::ostream& out, std::ostream& err,
                const LineModeOptions& options);

}  // namespace kcx::host

#endif  // KCX_HOST_INTERACTIVE_H
