#include "commands/usage_words.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "notation/colour_input.h"
#include "notation/css_colours.h"
#include "system/path_text.h"
#include "text/escape.h"

namespace kcx::host {

namespace {

namespace fs = std::filesystem;

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

CLI::Validator OneOf(std::vector<std::string> words) {
  std::string list;
  for (const std::string& word : words) list += (list.empty() ? "" : ", ") + word;
  return CLI::Validator(
      [=](std::string& typed) {
        if (std::find(words.begin(), words.end(), typed) != words.end()) return std::string();
        return "\"" + text::EscapeForMessage(typed) + "\" is not one of " + list;
      },
      "", "word");
}

// The option names of `app` ("--list", "-V"), for a suggestion.
std::vector<std::string> OptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

}  // namespace

// The option's file may be missing, and so may its folder while nothing is
// written: a settings command checks the folder (Session::Settings).
std::string CheckSettingsFile(std::string& file) {
  std::error_code failure;
  fs::path path = fs::absolute(PathOf(file), failure);
  if (failure || file.empty()) return "not a file name";
  if (fs::is_directory(path, failure)) return TextOf(path) + " is a folder";
  if (failure == std::errc::filename_too_long) return "the path or a name in it is too long";
  return std::string();
}

// A number option's check, in the tool's words: "\"abc\" is not a number
// from 0.1 to 3600" (CLI11 puts the option's name in front).
CLI::Validator NumberFrom(double low, double high, bool whole) {
  auto shown = [](double number) {
    std::string text = std::to_string(number);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
  };
  const std::string range = shown(low) + " to " + shown(high);
  return CLI::Validator(
      [=](std::string& typed) {
        const std::string problem = "\"" + text::EscapeForMessage(typed) + "\" is not a " +
                                    (whole ? "whole number" : "number") + " from " + range;
        double number = 0;
        std::size_t used = 0;
        try {
          number = std::stod(typed, &used);
        } catch (const std::exception&) {
          return problem;
        }
        if (used != typed.size() || !(number >= low && number <= high)) return problem;
        if (whole && number != static_cast<double>(static_cast<int64_t>(number))) return problem;
        return std::string();
      },
      "", "number");
}

CLI::Option* AddWordsOption(CLI::App& app, ValueHints& hints, const std::string& name,
                            std::string& value, const std::string& description,
                            std::vector<std::string> words) {
  CLI::Option* option = app.add_option(name, value, description)->check(OneOf(words));
  hints[option] = {ValueHint::kWords, std::move(words)};
  return option;
}

CLI::Option* AddColourOption(CLI::App& app, Host& host, ValueHints& hints,
                             const std::string& description) {
  return AddWordsOption(app, hints, "--color", host.colourWhen, description,
                        {"auto", "always", "never"})
      ->type_name("WHEN");
}

// --time-limit, the seconds a module call may take before it counts as hung:
// for check, and for every other command's guarded calls.
void AddTimeLimitOption(CLI::App& app, double& seconds) {
  app.add_option("--time-limit", seconds,
                 "seconds a module call may take before it counts as hung (default " +
                     std::to_string(static_cast<int>(seconds)) + ")")
      ->type_name("SECONDS")
      ->check(NumberFrom(0.1, 3600.0, false));
}

std::string Suggestion(std::string_view typed, const std::vector<std::string>& names) {
  std::vector<std::string_view> views(names.begin(), names.end());
  const std::string_view nearest = NearestName(typed, views);
  return nearest.empty() ? std::string() : " (did you mean " + std::string(nearest) + "?)";
}

// Words that are no option of `command` (or of kcxhost, whose options it
// takes too) nor an argument it takes: the first, as one line.
std::string ExtraArgumentMessage(const std::string& word, const CLI::App& app,
                                 const CLI::App* command) {
  if (word.size() > 1 && word[0] == '-') {
    std::vector<std::string> names = OptionNames(app);
    if (command != nullptr) {
      std::vector<std::string> more = OptionNames(*command);
      names.insert(names.end(), more.begin(), more.end());
    }
    std::string name = word.substr(0, word.find('='));
    return "unknown option " + text::QuoteForMessage(name) + Suggestion(name, names);
  }
  return "unexpected argument " + text::QuoteForMessage(word);
}

// A CLI11 error in the tool's words: what is wrong with which option, or
// which argument is missing, extra or in the way of another.
std::string UsageMessage(const CLI::ParseError& failure, const CLI::App* command) {
  std::string text = OneLine(failure.what());
  const std::string kind = failure.get_name();
  auto nameOf = [&](const std::string& option) {
    return option == "COLOUR" ? std::string("a COLOUR") : option;
  };
  if (kind == "RequiredError") {
    const std::size_t end = text.find(" is required");
    if (end != std::string::npos) {
      std::string name = text.substr(0, end);
      const CLI::Option* option = command == nullptr ? nullptr : command->get_option_no_throw(name);
      if (option != nullptr && !option->get_type_name().empty()) {
        name += " " + option->get_type_name();
      }
      return "missing " + name;
    }
  } else if (kind == "ArgumentMismatch") {
    const std::size_t colon = text.find(':');
    const std::size_t required = text.find(" required ");
    const std::size_t missing = text.rfind(" missing");
    if (colon != std::string::npos && required != std::string::npos &&
        missing != std::string::npos && required < missing) {
      const std::string what = text.substr(required + 10, missing - required - 10);
      return text.substr(0, colon) + ": expected a value" + (what.empty() ? "" : " (" + what + ")");
    }
  } else if (kind == "ExcludesError") {
    const std::size_t at = text.find(" excludes ");
    if (at != std::string::npos) {
      return nameOf(text.substr(at + 10)) + " cannot be used with " + nameOf(text.substr(0, at));
    }
  } else if (kind == "ConversionError") {
    return "a value that is not of the option's type (" + text + ")";
  }
  return text;
}

}  // namespace kcx::host
