// kcxhost's commands as one table: each entry names a command, says in a
// line what it does, adds its options and runs it. The help, the list of
// commands in messages and the shell completions are all read from it.
#ifndef KCX_HOST_COMMAND_TABLE_H
#define KCX_HOST_COMMAND_TABLE_H

#include <CLI/CLI.hpp>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kcx::host {

// What Tab offers for an option's value or an argument.
struct ValueHint {
  enum Kind {
    kText,               // nothing: a number, or text of the user's own
    kFolder,             // a folder
    kFile,               // a file; `words` holds the patterns, as "*.png", if any
    kModel,              // a loaded model's name
    kModelWithSettings,  // a loaded model's name, of a model that has settings
    kNotations,          // a comma-separated list of models and `words`
    kWords,              // one of `words`
    kCommand,            // the name of a command
    kColourOrCommand,    // kcxhost's first word: a command, or a model to type a value in
  };
  Kind kind = kText;
  std::vector<std::string> words;
};

// What Tab offers for each option and argument, where it is more than text.
using ValueHints = std::map<const CLI::Option*, ValueHint>;

class CommandParser;

// kcxhost's own options as parsed, which every command reads, and what a
// command reports back to main.
struct Host {
  std::string program;  // argv[0]
  std::string pluginFolder;
  std::string settingsFile;
  std::string colourWhen = "auto";
  bool json = false;
  bool verbose = false;
  double callTimeLimit = 5;
  // The words that choose among kcxhost's own commands (show, --list,
  // --settings, the line mode), kept here since they are told apart and
  // combined with one another.
  std::vector<std::string> colourWords;
  bool list = false;
  bool settings = false;
  std::string settingsModel;
  // Set by a command that has checked its own standard output.
  bool outputChecked = false;
  // The whole command line, for the commands that tell of it (help, completion).
  const CommandParser* line = nullptr;
};

// What a command's own options are parsed into; each command has its own.
struct CommandArgs {
  virtual ~CommandArgs() = default;
};

struct CommandEntry {
  enum Where {
    kOwnOptions,  // kcxhost's own options choose it: show, --list, --settings, the line mode
    kSubcommand,  // kcxhost NAME ...
    kHidden,      // kcxhost NAME ..., shown in no help
  };
  std::string_view name;      // the command's name, or what picks it ("--list")
  std::string_view synopsis;  // what follows "kcxhost NAME" in a usage line
  std::string_view summary;   // one line: what it does
  Where where;
  // Adds the command's options to `app` (kcxhost's own, or the command's):
  // those that only it reads are parsed into what it returns; kcxhost's own
  // into `host`. `hints` gets what Tab offers for their values.
  std::unique_ptr<CommandArgs> (*addOptions)(CLI::App& app, Host& host, ValueHints& hints);
  // For kcxhost's own commands: whether the options parsed ask for it.
  bool (*asked)(const Host& host);
  // Runs it, once its options are parsed; returns the exit status.
  int (*run)(CommandArgs* args, Host& host);
};

// Every command, kcxhost's own first in the order they are asked for.
std::span<const CommandEntry> Commands();

// The names of the commands shown in help ("convert", "check", ...).
std::vector<std::string> CommandNames();

// The nearest command's name as " (did you mean check?)", or "".
std::string CommandSuggestion(std::string_view typed);

// kcxhost's command line, made from the table: the options of every entry,
// the help in the tool's words, and the parse and its usage errors.
class CommandParser {
 public:
  explicit CommandParser(std::string program);
  CommandParser(const CommandParser&) = delete;
  CommandParser& operator=(const CommandParser&) = delete;

  // Reads `argv`. Returns the status to exit with when nothing is left to
  // run (help, the version, a usage error, all told already), else -1.
  int Parse(int argc, char** argv);
  // Runs the command the arguments chose.
  int RunChosen();

  const CLI::App& app() const { return app_; }
  const ValueHints& hints() const { return hints_; }
  const Host& host() const { return host_; }
  // kcxhost's options that its commands take too (--plugins, --json, ...).
  const std::vector<const CLI::Option*>& sharedOptions() const { return shared_; }
  // The app of `entry`: its subcommand's, or kcxhost's own.
  const CLI::App& AppOf(const CommandEntry& entry) const;

 private:
  int ParseHelp(int argc, char** argv, bool& done);
  int Usage(const std::string& message) const;
  const CommandEntry* ChosenSubcommand() const;

  Host host_;
  CLI::App app_;
  ValueHints hints_;
  std::vector<const CLI::Option*> shared_;
  std::vector<CLI::App*> apps_;  // each entry's: kcxhost's own, or its subcommand
  std::vector<std::unique_ptr<CommandArgs>> args_;
};

}  // namespace kcx::host

#endif  // KCX_HOST_COMMAND_TABLE_H
