// The command line in the tool's words: the checks of option values, the
// usage errors CLI11 finds, retold in one line, and the option helpers that
// every command's options are added with.
#ifndef KCX_HOST_USAGE_WORDS_H
#define KCX_HOST_USAGE_WORDS_H

#include <CLI/CLI.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_table.h"

namespace kcx::host {

// A number option's check: "\"abc\" is not a number from 0.1 to 3600" (CLI11
// puts the option's name in front).
CLI::Validator NumberFrom(double low, double high, bool whole);

// --ini's check: a name that cannot be a settings file.
std::string CheckSettingsFile(std::string& file);

// An option whose value is one of `words`, checked as such and offered by
// Tab: "\"sometimes\" is not one of auto, always, never".
CLI::Option* AddWordsOption(CLI::App& app, ValueHints& hints, const std::string& name,
                            std::string& value, const std::string& description,
                            std::vector<std::string> words);

// --color, for kcxhost and for check: auto, always or never.
CLI::Option* AddColourOption(CLI::App& app, Host& host, ValueHints& hints,
                             const std::string& description);

// --time-limit, the seconds a module call may take before it counts as hung.
void AddTimeLimitOption(CLI::App& app, double& seconds);

// " (did you mean NAME?)" for the name of `names` nearest to `typed`, or "".
std::string Suggestion(std::string_view typed, const std::vector<std::string>& names);

// Words that are no option of `command` (or of kcxhost, whose options it
// takes too) nor an argument it takes: the first, as one line.
std::string ExtraArgumentMessage(const std::string& word, const CLI::App& app,
                                 const CLI::App* command);

// A CLI11 error in the tool's words: what is wrong with which option, or
// which argument is missing, extra or in the way of another.
std::string UsageMessage(const CLI::ParseError& failure, const CLI::App* command);

}  // namespace kcx::host

#endif  // KCX_HOST_USAGE_WORDS_H
