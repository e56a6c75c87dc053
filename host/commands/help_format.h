// kcxhost's help in its own words: each option with its value's name and
// what it does, exclusions as a sentence, no type names or ranges of the
// parser's; the usage lines and the list of commands from the command table.
#ifndef KCX_HOST_HELP_FORMAT_H
#define KCX_HOST_HELP_FORMAT_H

#include <CLI/CLI.hpp>
#include <string>

namespace kcx::host {

class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter();
  std::string make_description(const CLI::App* app) const override;
  std::string make_usage(const CLI::App* app, std::string name) const override;
  std::string make_subcommands(const CLI::App* app, CLI::AppFormatMode mode) const override;
  std::string make_option(const CLI::Option* option, bool positional) const override;
};

// "converts colours read one per line" as a sentence of its own:
// "Converts colours read one per line."
std::string AsSentence(std::string_view summary);

}  // namespace kcx::host

#endif  // KCX_HOST_HELP_FORMAT_H
