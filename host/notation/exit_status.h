// kcxhost's exit statuses, shared by every command.
#ifndef KCX_HOST_EXIT_STATUS_H
#define KCX_HOST_EXIT_STATUS_H

namespace kcx::host {

// kcxhost's exit statuses, as most command-line tools have them.
enum ExitStatus : int {
  kExitOk = 0,
  // Something given to work on was bad, and the rest was done: a colour or
  // value that does not parse or that its model refuses (a model or colour
  // name in it that names nothing included), a batch line that failed, a
  // module that does not conform; also a file in the plug-in folder that
  // does not load as a module (the others are used).
  kExitBadInput = 1,
  // Nothing could be done: bad arguments (among them an option or argument
  // naming a model that is not loaded, or one without settings), a plug-in
  // folder that is missing or holds no module, a settings folder that cannot
  // be made, a file that cannot be read or written.
  kExitUsage = 2,
  // `check` only: nothing failed, but some checks could not run (a module
  // built for another system than this kcxhost's).
  kExitSkipped = 3,
};

}  // namespace kcx::host

#endif  // KCX_HOST_EXIT_STATUS_H
