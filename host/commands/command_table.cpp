#include "commands/command_table.h"

#include <algorithm>
#include <iostream>
#include <utility>

#include "commands/command_entries.h"
#include "commands/help_format.h"
#include "commands/usage_words.h"
#include "notation/colour_input.h"
#include "notation/css_colours.h"
#include "notation/exit_status.h"
#include "text/escape.h"

namespace kcx::host {

std::span<const CommandEntry> Commands() {
  // kcxhost's own first, each asked in turn; the line mode, asked always,
  // is the last of them. Then the commands, in the order the help lists them.
  static const CommandEntry kCommands[] = {
      ShowCommand(),        // kcxhost COLOUR...
      SettingsCommand(),    // kcxhost --settings MODEL [COLOUR...]
      ListCommand(),        // kcxhost --list
      LineModeCommand(),    // kcxhost
      ConvertCommand(),     // kcxhost convert ...
      CheckCommand(),       // kcxhost check ...
      PlaneCommand(),       // kcxhost plane ...
      HelpCommand(),        // kcxhost help ...
      CompletionCommand(),  // kcxhost completion bash|zsh|fish, shown in no help
  };
  return kCommands;
}

std::vector<std::string> CommandNames() {
  std::vector<std::string> names;
  for (const CommandEntry& entry : Commands()) {
    if (entry.where == CommandEntry::kSubcommand) names.emplace_back(entry.name);
  }
  return names;
}

std::string CommandSuggestion(std::string_view typed) {
  return Suggestion(typed, CommandNames());
}

CommandParser::CommandParser(std::string program)
    : app_{
          "Shows a colour in every notation of the colour-model plug-ins (.KCX) found, "
          "converts colours in bulk, checks modules and draws their values.",
          "kcxhost"} {
  host_.program = std::move(program);
  host_.line = this;
  // Set before the commands are added: each takes kcxhost's as it is then.
  app_.formatter(std::make_shared<HelpFormatter>());
  app_.fallthrough();
  // CLI11 reads "/opt" as an option in Windows builds: there a path such as
  // "/tmp/X.KCX" would be taken for one. The subcommands inherit this.
  app_.allow_windows_style_options(false);
  AddHostOptions(app_, host_, hints_);
  for (const CLI::Option* option : app_.get_options()) {
    if (option != app_.get_version_ptr()) shared_.push_back(option);
  }
  for (const CommandEntry& entry : Commands()) {
    CLI::App* app = &app_;
    if (entry.where != CommandEntry::kOwnOptions) {
      app = app_.add_subcommand(std::string(entry.name), AsSentence(entry.summary));
      app->footer("");  // not kcxhost's, which it would take
      if (entry.where == CommandEntry::kHidden) app->group("");
    }
    apps_.push_back(app);
    args_.push_back(entry.addOptions(*app, host_, hints_));
  }
  // Words left over are told in the tool's words below, not CLI11's.
  app_.allow_extras();
}

const CLI::App& CommandParser::AppOf(const CommandEntry& entry) const {
  const auto commands = Commands();
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (&commands[i] == &entry) return *apps_[i];
  }
  return app_;
}

// The command being read when an error came, for the help to point at.
const CommandEntry* CommandParser::ChosenSubcommand() const {
  const auto commands = Commands();
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (commands[i].where != CommandEntry::kOwnOptions && apps_[i]->parsed()) return &commands[i];
  }
  return nullptr;
}

int CommandParser::Usage(const std::string& message) const {
  const CommandEntry* command = ChosenSubcommand();
  const std::string name = command == nullptr ? "" : std::string(command->name) + " ";
  std::cerr << "kcxhost: " << (command == nullptr ? "" : std::string(command->name) + ": ")
            << text::EscapeForMessage(message) << " (see kcxhost " << name << "--help)\n";
  return kExitUsage;
}

// "kcxhost help [COMMAND]", after kcxhost's own options if any: read here,
// since to CLI11 "help check" would be a check to run.
int CommandParser::ParseHelp(int argc, char** argv, bool& done) {
  done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const CLI::Option* option = app_.get_option_no_throw(word);
    if (option != nullptr && !option->get_positional() && option->get_expected_max() != 0) {
      ++i;  // the option's value
      continue;
    }
    if (word.rfind("-", 0) == 0) continue;
    if (word != "help") break;
    done = true;
    if (i + 2 < argc) {
      std::cerr << "kcxhost: help: unexpected argument " << text::QuoteForMessage(argv[i + 2])
                << " (see kcxhost --help)\n";
      return kExitUsage;
    }
    return ShowHelp(*this, i + 1 < argc ? argv[i + 1] : "");
  }
  return kExitOk;
}

namespace {

bool AllLetters(const std::string& word) {
  for (char c : word) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return !word.empty();
}

// A first word of letters that is no colour's name, with an option kcxhost
// does not know: a command, misspelt, far more likely than a misspelt
// option. Its message, or "". Where more words follow (an option's value,
// read as a word), only a word near a command's name counts, and only
// before words of letters: "HLS 1 2 3" is a model's value.
std::string MisspeltCommand(const std::vector<std::string>& words) {
  if (words.empty()) return std::string();
  const std::string& word = words.front();
  if (!AllLetters(word) || FindCssColour(word) != nullptr) return std::string();
  std::string message = "no command named " + text::QuoteForMessage(word);
  const std::string suggestion = CommandSuggestion(word);
  if (words.size() > 1) {
    if (suggestion.empty() || !std::all_of(words.begin(), words.end(), AllLetters)) return "";
    return message + suggestion;
  }
  if (!suggestion.empty()) return message + suggestion;
  std::string names;
  for (const std::string& name : CommandNames()) names += (names.empty() ? "" : ", ") + name;
  return message + " (commands: " + names + ")";
}

}  // namespace

int CommandParser::Parse(int argc, char** argv) {
  bool done = false;
  const int status = ParseHelp(argc, argv, done);
  if (done) return status;
  const CommandEntry* command = nullptr;
  const CLI::App* commandApp = nullptr;
  try {
    app_.parse(argc, argv);
  } catch (const CLI::Success& success) {
    return app_.exit(success);  // --help, --version
  } catch (const CLI::ParseError& failure) {
    command = ChosenSubcommand();
    commandApp = command == nullptr ? nullptr : &AppOf(*command);
    if (command == nullptr) {
      const std::string misspelt = MisspeltCommand(host_.colourWords);
      if (!misspelt.empty()) return Usage(misspelt);
    }
    // A mistyped option is what to tell of, not the option it then lacks.
    if (!app_.remaining().empty()) {
      return Usage(ExtraArgumentMessage(app_.remaining().front(), app_, commandApp));
    }
    return Usage(UsageMessage(failure, commandApp));
  }
  command = ChosenSubcommand();
  commandApp = command == nullptr ? nullptr : &AppOf(*command);
  if (!app_.remaining().empty()) {
    const std::string misspelt = command == nullptr ? MisspeltCommand(host_.colourWords) : "";
    if (!misspelt.empty()) return Usage(misspelt);
    return Usage(ExtraArgumentMessage(app_.remaining().front(), app_, commandApp));
  }
  if (command == nullptr) return -1;
  // kcxhost's own commands' words after a command's name.
  if (!host_.colourWords.empty()) {
    return Usage(ExtraArgumentMessage(host_.colourWords.front(), app_, commandApp));
  }
  for (const CLI::Option* option : app_.get_options()) {
    if (option->get_positional() || option->count() == 0) continue;
    if (std::find(shared_.begin(), shared_.end(), option) != shared_.end()) continue;
    return Usage(option->get_name() + " is not an option of " + std::string(command->name));
  }
  return -1;
}

int CommandParser::RunChosen() {
  const auto commands = Commands();
  const bool subcommand = ChosenSubcommand() != nullptr;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const CommandEntry& entry = commands[i];
    const bool chosen = entry.where == CommandEntry::kOwnOptions ? !subcommand && entry.asked(host_)
                                                                 : apps_[i]->parsed();
    if (chosen) return entry.run(args_[i].get(), host_);
  }
  return kExitOk;
}

}  // namespace kcx::host
