// kcxhost completion bash|zsh|fish: the shell completions, written from the
// command table, so that every command and option is in them as the help
// has it. Hidden from the help; the build writes its output into the build
// tree, and the scripts ask it again, for the models, at completion time:
// "completion models" and "completion settings-models" print the names of
// the loaded models, and of those that have settings, one a line; "completion
// options" prints each command's options, for the tests.
#include "commands/completion.h"

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "commands/command_entries.h"
#include "commands/command_host.h"
#include "commands/usage_words.h"
#include "notation/exit_status.h"

namespace kcx::host {

namespace {

ValueHint HintOf(const CommandParser& line, const CLI::Option* option) {
  const auto found = line.hints().find(option);
  return found == line.hints().end() ? ValueHint{} : found->second;
}

OptionFacts OptionFactsOf(const CommandParser& line, const CLI::Option* option) {
  OptionFacts facts;
  for (const std::string& name : option->get_snames()) facts.names.push_back("-" + name);
  for (const std::string& name : option->get_lnames()) facts.names.push_back("--" + name);
  facts.takesValue = option->get_expected_max() != 0;
  const std::string value = option->get_type_name();
  facts.valueName = value.substr(0, value.find(':'));
  facts.hint = HintOf(line, option);
  facts.description = option->get_description();
  return facts;
}

bool Defines(const CLI::App& app, const CLI::Option* option) {
  for (const std::string& name : option->get_lnames()) {
    if (app.get_option_no_throw("--" + name) != nullptr) return true;
  }
  return false;
}

// kcxhost's own options, then each command's: its own and those of
// kcxhost's it takes too.
CommandFacts CommandFactsOf(const CommandParser& line, const CLI::App& app, bool own) {
  CommandFacts facts;
  for (const CLI::Option* option : app.get_options()) {
    if (!option->get_positional()) {
      facts.options.push_back(OptionFactsOf(line, option));
      continue;
    }
    facts.hasArgument = true;
    facts.manyArguments = option->get_expected_max() >= CLI::detail::expected_max_vector_size;
    facts.argumentName = option->get_name();
    facts.argument = HintOf(line, option);
  }
  if (own) return facts;
  for (const CLI::Option* option : line.sharedOptions()) {
    if (!Defines(app, option)) facts.options.push_back(OptionFactsOf(line, option));
  }
  return facts;
}

}  // namespace

CompletionFacts FactsOf(const CommandParser& line) {
  CompletionFacts facts;
  facts.commands = {CommandFactsOf(line, line.app(), true)};
  for (const CommandEntry& entry : Commands()) {
    if (entry.where != CommandEntry::kSubcommand) continue;
    facts.commands.push_back(CommandFactsOf(line, line.AppOf(entry), false));
    facts.commands.back().name = entry.name;
    facts.commands.back().summary = entry.summary;
  }
  for (const CLI::Option* option : line.sharedOptions()) {
    if (option->get_expected_max() == 0) continue;
    for (const std::string& name : option->get_lnames()) facts.loadOptions.push_back("--" + name);
  }
  return facts;
}

namespace {

int PrintModels(Host& host, bool withSettings) {
  LoadedSession loaded;
  int status = kExitOk;
  if (!LoadSession(host, loaded, status)) return status;
  for (const std::unique_ptr<Model>& model : loaded.session->models()) {
    if (!withSettings || model->hasSettings()) std::cout << model->name() << '\n';
  }
  return loaded.status;
}

// "COMMAND OPTION VALUE" a line: each option of each command, with what Tab
// offers for its value ("kcxhost --plugins folder", "check --strict -").
std::string OptionList(const CommandParser& line) {
  static const char* const kKinds[] = {"text",  "folder",         "file",
                                       "model", "settings-model", "notations",
                                       "words", "command",        "colour-or-command"};
  std::string out;
  for (const CommandFacts& command : FactsOf(line).commands) {
    for (const OptionFacts& option : command.options) {
      for (const std::string& name : option.names) {
        out += (command.name.empty() ? std::string("kcxhost") : command.name) + " " + name + " " +
               (option.takesValue ? kKinds[option.hint.kind] : "-") + "\n";
      }
    }
  }
  return out;
}

struct CompletionArgs : CommandArgs {
  std::string what;
};

std::unique_ptr<CommandArgs> AddOptions(CLI::App& app, Host&, ValueHints& hints) {
  auto args = std::make_unique<CompletionArgs>();
  AddWordsOption(app, hints, "WHAT", args->what, "what to print",
                 {"bash", "zsh", "fish", "options", "models", "settings-models"})
      ->required();
  return args;
}

int Run(CommandArgs* parsed, Host& host) {
  const std::string& what = static_cast<const CompletionArgs&>(*parsed).what;
  if (what == "models" || what == "settings-models") {
    return PrintModels(host, what == "settings-models");
  }
  const CommandParser& line = *host.line;
  if (what == "options") {
    std::cout << OptionList(line);
  } else if (what == "bash") {
    std::cout << BashCompletion(FactsOf(line));
  } else if (what == "zsh") {
    std::cout << ZshCompletion(FactsOf(line));
  } else {
    std::cout << FishCompletion(FactsOf(line));
  }
  return kExitOk;
}

}  // namespace

CommandEntry CompletionCommand() {
  return {"completion",
          "bash|zsh|fish",
          "print the completion of kcxhost's commands for a shell",
          CommandEntry::kHidden,
          AddOptions,
          nullptr,
          Run};
}

}  // namespace kcx::host
