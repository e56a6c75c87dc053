// What the commands that use the modules share: the modules loaded into a
// session as kcxhost's options say, the swatch, the files in use, and the
// one-line messages of a failure and of modules that crashed.
#ifndef KCX_HOST_COMMAND_HOST_H
#define KCX_HOST_COMMAND_HOST_H

#include <chrono>
#include <memory>
#include <string>

#include "commands/command_table.h"
#include "commands/output.h"
#include "commands/session.h"

namespace kcx::host {

struct LoadedSession {
  std::unique_ptr<Session> session;
  // kExitBadInput when a file of the plug-in folder did not load (the
  // others are used), else kExitOk.
  int status = 0;
  Swatch swatch = Swatch::kNone;
  FilesInUse files;
};

// Loads the modules of the plug-in folder with the settings file of `host`,
// telling of any that did not load. False, with `status` the exit status,
// when there is no module to use.
bool LoadSession(Host& host, LoadedSession& loaded, int& status);

// --color: "always" and "never" say so; "auto" shows colour on a terminal
// unless NO_COLOR is set to anything but "". The colour itself where
// COLORTERM announces 24-bit colour, else the nearest of 256.
Swatch SwatchFor(const std::string& when, bool colourTerminal);

// "kcxhost: ERROR" on standard error; returns `status`.
int Fail(int status, const std::string& error);

// Tells of the modules that crashed, one line each: bad input, like a file
// that does not load. Returns the status to exit with.
int ReportCrashes(Session& session, int status);

// The line mode's history file, or "" where there is no folder for it.
std::string HistoryFile();

std::chrono::milliseconds Milliseconds(double seconds);

}  // namespace kcx::host

#endif  // KCX_HOST_COMMAND_HOST_H
