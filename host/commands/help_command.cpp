// kcxhost help [COMMAND]: kcxhost's help, or a command's, as --help shows it.
#include <iostream>
#include <memory>
#include <string>

#include "commands/command_entries.h"
#include "commands/command_host.h"
#include "notation/colour_input.h"
#include "notation/exit_status.h"
#include "text/escape.h"

namespace kcx::host {

namespace {

// Prints the help of kcxhost or of one command. The parser puts the optional COMMAND into
// HelpArgs, and Run passes it to ShowHelp, which can also be called directly with a parser and a
// topic.
struct HelpArgs : CommandArgs {
  std::string topic;
};

std::unique_ptr<CommandArgs> AddOptions(CLI::App& app, Host&, ValueHints& hints) {
  auto args = std::make_unique<HelpArgs>();
  CLI::Option* topic =
      app.add_option("COMMAND", args->topic, "the command whose help to show")->type_name("");
  hints[topic] = {ValueHint::kCommand, {}};
  return args;
}

int Run(CommandArgs* parsed, Host& host) {
  return ShowHelp(*host.line, static_cast<const HelpArgs&>(*parsed).topic);
}

}  // namespace

int ShowHelp(const CommandParser& line, const std::string& topic) {
  if (topic.empty()) {
    // The formatter is called directly so that the text is always that of kcxhost itself, under
    // that fixed name.
    std::cout << line.app().get_formatter()->make_help(&line.app(), "kcxhost",
                                                       CLI::AppFormatMode::Normal);
    return kExitOk;
  }
  for (const CommandEntry& entry : Commands()) {
    // The name has to match exactly, and an entry of another kind is no topic even if its name
    // matches.
    if (entry.where == CommandEntry::kSubcommand && entry.name == topic) {
      std::cout << line.AppOf(entry).help("kcxhost");
      return kExitOk;
    }
  }
  // An unknown name is answered on standard error, leaving standard output empty.
  std::cerr << "kcxhost: help: no command named " << text::QuoteForMessage(topic)
            << CommandSuggestion(topic) << " (see kcxhost --help)\n";
  return kExitUsage;
}

CommandEntry HelpCommand() {
  return {"help",
          "[COMMAND]",
          "show this help, or the help of one command",
          CommandEntry::kSubcommand,
          AddOptions,
          nullptr,
          Run};
}

}  // namespace kcx::host
