// What the host asks of the operating system, one job a header: the
// terminal, the user's folders, and work in a child process. Each job has one
// source file per platform.
#ifndef KCX_HOST_HOST_SYSTEM_H
#define KCX_HOST_HOST_SYSTEM_H

#include "system/child_process.h"
#include "system/terminal.h"
#include "system/user_folders.h"

#endif  // KCX_HOST_HOST_SYSTEM_H
