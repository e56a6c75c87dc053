// The shell completions of kcxhost, written from its command table: what a
// shell needs of each command and option, and a script for each shell.
#ifndef KCX_HOST_COMPLETION_H
#define KCX_HOST_COMPLETION_H

#include <string>
#include <vector>

#include "commands/command_table.h"

namespace kcx::host {

// What a shell needs of one option: its names, whether it takes a value,
// what the value is and what the option does.
struct OptionFacts {
  std::vector<std::string> names;  // "-v", "--verbose"
  bool takesValue = false;
  std::string valueName;  // "DIR"
  ValueHint hint;
  std::string description;
};

struct CommandFacts {
  std::string name;  // "" for kcxhost's own options
  std::string summary;
  std::vector<OptionFacts> options;
  bool hasArgument = false;
  bool manyArguments = false;
  std::string argumentName;
  ValueHint argument;
};

struct CompletionFacts {
  std::vector<CommandFacts> commands;  // kcxhost's own first
  // kcxhost's options that take a value, handed on when a script asks
  // kcxhost for its models ("--plugins", "--ini", ...).
  std::vector<std::string> loadOptions;
};

CompletionFacts FactsOf(const CommandParser& line);

// The scripts: each asks "kcxhost completion models" (and settings-models),
// with the line's own load options, for the names of the models.
std::string BashCompletion(const CompletionFacts& facts);
std::string ZshCompletion(const CompletionFacts& facts);
std::string FishCompletion(const CompletionFacts& facts);

}  // namespace kcx::host

#endif  // KCX_HOST_COMPLETION_H
