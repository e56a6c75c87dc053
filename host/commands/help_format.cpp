#include "commands/help_format.h"

#include <cctype>
#include <string>
#include <vector>

#include "commands/command_table.h"

namespace kcx::host {

namespace {

// Where an option's description starts, and the width the help keeps to.
constexpr std::size_t kDescriptionColumn = 30;
constexpr std::size_t kWidth = 79;

// `text` in lines of at most kWidth columns, each after `indent` columns
// but the first, which follows what is already on the line (`used` columns).
std::string Wrapped(const std::string& text, std::size_t used, std::size_t indent) {
  std::string out;
  std::size_t column = used;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    if (column > indent && column + 1 + word.size() > kWidth) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (column > indent) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    start = end + 1;
  }
  return out;
}

// The entry an app was made from: a subcommand's, or null for kcxhost's.
const CommandEntry* EntryOf(const CLI::App* app) {
  if (app->get_parent() == nullptr) return nullptr;
  for (const CommandEntry& entry : Commands()) {
    if (entry.where != CommandEntry::kOwnOptions && entry.name == app->get_name()) return &entry;
  }
  return nullptr;
}

// "a COLOUR", "--settings": an option as a sentence names it.
std::string NameInSentence(const CLI::Option* option) {
  return option->get_positional() ? "a " + option->get_name() : option->get_name();
}

// The options `option` cannot be given with, as the end of its description.
std::string Exclusions(const CLI::Option* option) {
  std::vector<std::string> names;
  for (const CLI::Option* other : option->get_excludes()) names.push_back(NameInSentence(other));
  std::string sentence;
  for (std::size_t i = 0; i < names.size(); ++i) {
    sentence += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  }
  return sentence.empty() ? "" : "; not with " + sentence;
}

}  // namespace

std::string AsSentence(std::string_view summary) {
  std::string sentence(summary);
  if (!sentence.empty()) {
    sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
  }
  return sentence + ".";
}

HelpFormatter::HelpFormatter() {
  label("Positionals", "Arguments");
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
  const std::string description = app->get_description();
  return description.empty() ? "" : Wrapped(description, 0, 0) + "\n";
}

// kcxhost's: a line for each of its own commands, then one for the others;
// a command's: its name and synopsis.
std::string HelpFormatter::make_usage(const CLI::App* app, std::string name) const {
  if (const CommandEntry* entry = EntryOf(app)) {
    return "Usage: " + name + " [OPTIONS]" +
           (entry->synopsis.empty() ? "" : " " + std::string(entry->synopsis)) + "\n";
  }
  std::string out;
  for (const CommandEntry& entry : Commands()) {
    if (entry.where != CommandEntry::kOwnOptions) continue;
    out += std::string(out.empty() ? "Usage: " : "  or:  ") + name + " [OPTIONS]" +
           (entry.synopsis.empty() ? "" : " " + std::string(entry.synopsis)) + "\n";
  }
  return out + "  or:  " + name + " [OPTIONS] COMMAND [ARGUMENTS...]\n";
}

std::string HelpFormatter::make_subcommands(const CLI::App* app, CLI::AppFormatMode) const {
  if (app->get_parent() != nullptr) return "";
  std::string out = "\nCommands:\n";
  for (const CommandEntry& entry : Commands()) {
    if (entry.where != CommandEntry::kSubcommand) continue;
    std::string line = "  " + std::string(entry.name) +
                       (entry.synopsis.empty() ? "" : " " + std::string(entry.synopsis));
    line += line.size() < kDescriptionColumn ? std::string(kDescriptionColumn - line.size(), ' ')
                                             : "\n" + std::string(kDescriptionColumn, ' ');
    out +=
        line + Wrapped(std::string(entry.summary), kDescriptionColumn, kDescriptionColumn) + "\n";
  }
  return out + "See kcxhost COMMAND --help for each.\n";
}

// "  --plugins DIR               folder of the .KCX modules": the names, the
// value's name, and the description with the options it excludes.
std::string HelpFormatter::make_option(const CLI::Option* option, bool positional) const {
  std::string names;
  if (positional) {
    names = option->get_name();
    if (option->get_expected_max() >= CLI::detail::expected_max_vector_size) names += "...";
  } else {
    for (const std::string& name : option->get_snames()) names += "-" + name + ", ";
    for (const std::string& name : option->get_lnames()) names += "--" + name + ", ";
    names.resize(names.size() - 2);
    const std::string value = option->get_type_name();
    if (option->get_expected_max() != 0 && !value.empty()) {
      names += " " + value.substr(0, value.find(':'));
    }
  }
  std::string line = "  " + names;
  line += line.size() < kDescriptionColumn ? std::string(kDescriptionColumn - line.size(), ' ')
                                           : "\n" + std::string(kDescriptionColumn, ' ');
  return line +
         Wrapped(option->get_description() + Exclusions(option), kDescriptionColumn,
                 kDescriptionColumn) +
         "\n";
}

}  // namespace kcx::host
