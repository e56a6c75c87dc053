// The entries of the command table, one function each, defined in the file
// of the command: its options, its help and what it runs.
#ifndef KCX_HOST_COMMAND_ENTRIES_H
#define KCX_HOST_COMMAND_ENTRIES_H

#include <string>

#include "commands/command_table.h"

namespace kcx::host {

// kcxhost's own (own_commands.cpp): a colour shown, --list, --settings, and
// the line mode when none of them is asked for.
CommandEntry ShowCommand();
CommandEntry ListCommand();
CommandEntry SettingsCommand();
CommandEntry LineModeCommand();

CommandEntry ConvertCommand();  // convert_command.cpp
CommandEntry CheckCommand();    // check_command.cpp
CommandEntry PlaneCommand();    // plane_command.cpp
CommandEntry HelpCommand();
CommandEntry CompletionCommand();  // completion.cpp

// Prints kcxhost's help (`topic` empty) or a command's; a topic that names
// no command is a usage error.
int ShowHelp(const CommandParser& line, const std::string& topic);

// kcxhost's options that every command takes: --plugins, --ini, --json,
// --verbose, --color, --time-limit, and the help and the version.
void AddHostOptions(CLI::App& app, Host& host, ValueHints& hints);

}  // namespace kcx::host

#endif  // KCX_HOST_COMMAND_ENTRIES_H
