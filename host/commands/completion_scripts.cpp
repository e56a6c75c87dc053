// The three shells' scripts, each written from the same facts: the commands,
// their options and arguments, and what Tab offers for each value.
#include <cctype>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "commands/completion.h"

namespace kcx::host {

namespace {

// The separator depends on whether anything has been joined so far, so no words give "" and one
// word stands alone: {"-v", "--verbose"} with " | " gives "-v | --verbose", a case pattern in
// bash.
std::string Joined(const std::vector<std::string>& words, const std::string& between) {
  std::string joined;
  for (const std::string& word : words) joined += (joined.empty() ? "" : between) + word;
  return joined;
}

// `text` in single quotes, for bash and zsh.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes there, so a quote closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A glob of a file extension in any letter case: "*.[Kk][Cc][Xx]".
std::string AnyCaseGlob(const std::string& extension) {
  std::string glob = "*.";
  for (char c : extension) {
    // The cast to unsigned char comes first because tolower and toupper are undefined for a
    // negative char, as a non-ASCII byte may be.
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A character without two cases, such as a digit, stands as it is: "mp3" gives "*.[Mm][Pp]3".
    glob += lower == upper ? std::string(1, c) : std::string("[") + upper + lower + "]";
  }
  return glob;
}

// Leaves out the nameless entry of kcxhost's own options; an empty name would become an empty
// alternative in the case pattern that BashCompletion joins from these.
std::vector<std::string> CommandNamesOf(const CompletionFacts& facts) {
  std::vector<std::string> names;
  for (const CommandFacts& command : facts.commands) {
    if (!command.name.empty()) names.push_back(command.name);
  }
  return names;
}

// bash: the lines that print what Tab offers for `hint` at "$cur".
std::string BashValues(const ValueHint& hint, const std::string& commands) {
  // BashCommand puts the returned text inside <( ), so it must be shell code that prints one
  // candidate a line; ":" prints none. Several sources are chained with ";" and their output adds
  // up.
  switch (hint.kind) {
    case ValueHint::kText:
      return ":";
    case ValueHint::kFolder:
      return "compgen -d -- \"$cur\"";
    case ValueHint::kFile: {
      if (hint.words.empty()) return "compgen -f -- \"$cur\"";
      std::string lines = "compgen -d -- \"$cur\"";
      // compgen -X drops the names that match its pattern, and the leading "!" turns that round to
      // keep them. It takes one pattern, hence one compgen for each extension; the folders listed
      // before let the user walk down to a file.
      for (const std::string& extension : hint.words) {
        lines += "; compgen -f -X " + Quoted("!" + AnyCaseGlob(extension)) + " -- \"$cur\"";
      }
      return lines;
    }
    case ValueHint::kModel:
      return "_kcxhost_models models \"$cur\"";
    case ValueHint::kModelWithSettings:
      return "_kcxhost_models settings-models \"$cur\"";
    case ValueHint::kNotations:
      return "_kcxhost_notations \"$cur\" " + Joined(hint.words, " ");
    case ValueHint::kWords:
      return "compgen -W " + Quoted(Joined(hint.words, " ")) + " -- \"$cur\"";
    case ValueHint::kCommand:
      return "compgen -W " + Quoted(commands) + " -- \"$cur\"";
    case ValueHint::kColourOrCommand:
      return "compgen -W " + Quoted(commands) + " -- \"$cur\"; _kcxhost_models models \"$cur\"";
  }
  // Reached only by a value outside the enum, as every kind returns above.
  return ":";
}

// bash: the function that completes within one command (or kcxhost's own).
std::string BashCommand(const CommandFacts& command, const std::string& commands) {
  // The dispatcher in BashCompletion calls this function by a name it builds as
  // _kcxhost_in_$command, with "kcxhost" when no command was typed, so both spellings must agree.
  // The function reads cur and prev from the dispatcher's locals, which bash lets a called
  // function see.
  std::string out = "_kcxhost_in_" + (command.name.empty() ? "kcxhost" : command.name) +
                    "() {\n  case $prev in\n";
  std::vector<std::string> names;
  for (const OptionFacts& option : command.options) {
    names.insert(names.end(), option.names.begin(), option.names.end());
    // The names are gathered before this test: an option without a value is still offered as a
    // word, but gets no branch on $prev.
    if (!option.takesValue) continue;
    // The branch returns, so right after such an option its values alone are offered, even when
    // the current word starts with "-". mapfile -t makes one candidate of each line, which keeps
    // file names with blanks whole.
    out += "    " + Joined(option.names, " | ") + ")\n      mapfile -t COMPREPLY < <(" +
           BashValues(option.hint, commands) + ")\n      return ;;\n";
  }
  out += "  esac\n  if [[ $cur == -* ]]; then\n    mapfile -t COMPREPLY < <(compgen -W " +
         Quoted(Joined(names, " ")) + " -- \"$cur\")\n";
  // Without an argument no else is written, and a word that doesn't start with "-" leaves
  // COMPREPLY empty, as the dispatcher set it.
  if (command.hasArgument) {
    out += "  else\n    mapfile -t COMPREPLY < <(" + BashValues(command.argument, commands) + ")\n";
  }
  return out + "  fi\n}\n\n";
}

// zsh: the action of _arguments for `hint`; a function of ours in braces,
// so that it gets its own arguments alone.
std::string ZshAction(const ValueHint& hint, const std::string& commands) {
  switch (hint.kind) {
    case ValueHint::kText:
      // To _arguments, an action of one space means that a value must follow but nothing can be
      // offered for it.
      return " ";
    case ValueHint::kFolder:
      return "_files -/";
    case ValueHint::kFile: {
      if (hint.words.empty()) return "_files";
      std::string globs;
      for (const std::string& extension : hint.words) {
        // (#i) makes the rest of the pattern match in any letter case. Two extensions, png and
        // kcx, become (*.(#i)png|*.(#i)kcx), the parentheses making one pattern of them.
        globs += (globs.empty() ? "" : "|") + std::string("*.(#i)") + extension;
      }
      return "_files -g \"" + (hint.words.size() > 1 ? "(" + globs + ")" : globs) + "\"";
    }
    case ValueHint::kModel:
      return "{_kcxhost_models models}";
    case ValueHint::kModelWithSettings:
      return "{_kcxhost_models settings-models}";
    case ValueHint::kNotations:
      return "{_kcxhost_notations " + Joined(hint.words, " ") + "}";
    case ValueHint::kWords:
      return "(" + Joined(hint.words, " ") + ")";
    case ValueHint::kCommand:
    // The models aren't in this list: for the first word, ZshCompletion writes an _alternative
    // that offers the commands and the models side by side.
    case ValueHint::kColourOrCommand:
      return "(" + commands + ")";
  }
  return " ";
}

// An option's description as _arguments takes it, between [ and ].
std::string ZshDescription(const std::string& text) {
  std::string out;
  for (char c : text) {
    // A bare "]" would end the description early. The caller puts the result in single quotes, so
    // the backslashes reach _arguments unchanged.
    if (c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// zsh: the words _arguments takes, a line for each option and one for the
// argument: the options it excludes, its names, its description in brackets
// and, for a value, the value's name and how to complete it.
std::string ZshArgumentLines(const CommandFacts& command, const std::string& commands,
                             const std::string& indent) {
  std::string out;
  for (const OptionFacts& option : command.options) {
    // OptionFactsOf lists long names after short ones, so the last name is a long one if there is
    // any. "(- *)" stops offering other options and arguments once this one is typed. An option
    // must have at least one name here, since back() and front() are read unchecked.
    const bool alone = option.names.back() == "--help" || option.names.back() == "--version";
    std::string exclusions = alone ? "(- *)" : "";
    // The spellings of one option exclude each other: after -v, --verbose is no longer offered.
    if (!alone && option.names.size() > 1) exclusions = "(" + Joined(option.names, " ") + ")";
    std::string described = "[" + ZshDescription(option.description) + "]";
    if (option.takesValue) {
      described += ":" + option.valueName + ":" + ZshAction(option.hint, commands);
    }
    // The braces stay outside the quotes so that zsh expands them: '(-v
    // --verbose)'{-v,--verbose}'[...]' becomes two specifications, one for each name. A single
    // name goes without braces, as zsh doesn't expand {--json}.
    const std::string names =
        option.names.size() > 1 ? "{" + Joined(option.names, ",") + "}" : option.names.front();
    // Every line ends in a continuation, so the caller must write something after the last one. An
    // empty exclusion is quoted as '', which adds nothing to the word.
    out += indent + Quoted(exclusions) + names + Quoted(described) + " \\\n";
  }
  // kcxhost's own first word is left to ZshCompletion, which writes its own specification for
  // position 1; a second one here would clash with it. "*:" repeats for any number of arguments,
  // "1:" takes just one.
  if (command.hasArgument && !command.name.empty()) {
    out += indent +
           Quoted((command.manyArguments ? "*:" : "1:") + command.argumentName + ":" +
                  ZshAction(command.argument, commands)) +
           " \\\n";
  }
  return out;
}

// fish: the -a/-r/-x part of `complete` for a value of `hint`.
std::string FishValues(const ValueHint& hint, const std::string& commands) {
  // -x asks for a value and rules out files; -r -F asks for one and brings back the files that the
  // script's general -f turns off. The single quotes delay (__kcxhost_ask ...) until Tab is
  // pressed. FishCommand compares and cuts these strings, so their exact spelling matters.
  switch (hint.kind) {
    case ValueHint::kText:
      return "-x";
    case ValueHint::kFolder:
      return "-x -a '(__fish_complete_directories (commandline -ct))'";
    case ValueHint::kFile:
      return "-r -F";
    case ValueHint::kModel:
      return "-x -a '(__kcxhost_ask models)'";
    case ValueHint::kModelWithSettings:
      return "-x -a '(__kcxhost_ask settings-models)'";
    case ValueHint::kNotations:
      return "-x -a '(__kcxhost_notations " + Joined(hint.words, " ") + ")'";
    case ValueHint::kWords:
      return "-x -a '" + Joined(hint.words, " ") + "'";
    case ValueHint::kCommand:
      return "-x -a '" + commands + "'";
    case ValueHint::kColourOrCommand:
      return "-x -a '" + commands + " (__kcxhost_ask models)'";
  }
  return "-x";
}

// `text` in single quotes, for fish.
std::string FishQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

// Each line carries a condition: kcxhost's own options are offered until a command has been typed,
// and a command's options once it has.
std::string FishCommand(const CommandFacts& command, const std::string& commands) {
  const std::string condition = command.name.empty()
                                    ? "-n 'not __fish_seen_subcommand_from " + commands + "'"
                                    : "-n '__fish_seen_subcommand_from " + command.name + "'";
  std::string out;
  for (const OptionFacts& option : command.options) {
    out += "complete -c kcxhost " + condition;
    for (const std::string& name : option.names) {
      // rfind from position 0 is a prefix test. fish wants names without dashes: "--json" gives "
      // -l json" and "-v" gives " -s v".
      out += name.rfind("--", 0) == 0 ? " -l " + name.substr(2) : " -s " + name.substr(1);
    }
    if (option.takesValue) out += " " + FishValues(option.hint, commands);
    out += " -d " + FishQuoted(option.description) + "\n";
  }
  if (command.hasArgument) {
    // -x and -r speak of an option's value, so they are taken off: "-x -a '...'" becomes "-a
    // '...'" and "-r -F" becomes "-F". Plain text gives "-x" with no blank after it, which isn't
    // cut, and then no line is written as there is nothing to offer.
    std::string values = FishValues(command.argument, commands);
    // An argument's values are offered with the options', not instead of them.
    if (values.rfind("-x ", 0) == 0) values = values.substr(3);
    if (values == "-r -F") values = "-F";
    if (values != "-x") out += "complete -c kcxhost " + condition + " " + values + "\n";
  }
  return out;
}

}  // namespace

// The commands must start with kcxhost's own entry, as FactsOf builds them, since front() is read
// below for the options that may stand before a command.
std::string BashCompletion(const CompletionFacts& facts) {
  const std::string commands = Joined(CommandNamesOf(facts), " ");
  // _kcxhost_ask runs the program by the name typed on the line, handing on each load option
  // before the cursor with the word after it. _kcxhost_notations splits at the last comma: from
  // "rgb,he" it keeps the head "rgb,", completes "he" and prints the two joined, as the candidate
  // replaces the whole word.
  std::string out =
      "# bash completion for kcxhost, written by kcxhost completion bash from its\n"
      "# table of commands. The models' names are asked of kcxhost itself, with\n"
      "# the --plugins and --ini of the line being completed.\n\n"
      "_kcxhost_ask() {\n  local -a args=()\n  local i\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n    case ${COMP_WORDS[i]} in\n      " +
      Joined(facts.loadOptions, " | ") +
      ") args+=(\"${COMP_WORDS[i]}\" \"${COMP_WORDS[i + 1]}\") ;;\n    esac\n  done\n"
      "  \"${COMP_WORDS[0]}\" \"${args[@]}\" completion \"$1\" 2>/dev/null\n}\n\n"
      "# The models (of $1: models or settings-models) whose names start as $2\n"
      "# does, in any letter case, as kcxhost reads them.\n"
      "_kcxhost_models() {\n  local model\n  for model in $(_kcxhost_ask \"$1\"); do\n"
      "    [[ ${model,,} == \"${2,,}\"* ]] && printf '%s\\n' \"$model\"\n  done\n}\n\n"
      "# A comma-separated list: the word after the last comma completed, among\n"
      "# the models and the words given.\n"
      "_kcxhost_notations() {\n  local last=${1##*,} word\n  local head=${1%\"$last\"}\n"
      "  shift\n  for word in $(compgen -W \"$*\" -- \"$last\"; _kcxhost_models models "
      "\"$last\"); do\n    printf '%s%s\\n' \"$head\" \"$word\"\n  done\n}\n\n";
  for (const CommandFacts& command : facts.commands) out += BashCommand(command, commands);
  // The dispatcher has to step over these options' values: in "kcxhost --plugins check convert",
  // check is a folder and the command is convert.
  std::vector<std::string> valueOptions;
  for (const OptionFacts& option : facts.commands.front().options) {
    if (option.takesValue)
      valueOptions.insert(valueOptions.end(), option.names.begin(), option.names.end());
  }
  // The order of the case branches matters, as bash takes the first match: the options with a
  // value must precede "-*", which would skip the option but not its value. An unknown word ends
  // the search and leaves kcxhost's own function chosen. The word under the cursor isn't looked
  // at, so a half-typed command is still completed.
  return out +
         "_kcxhost() {\n  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
         "  local command=kcxhost i\n  COMPREPLY=()\n"
         "  # The command given so far, if any: the first word that is no option\n"
         "  # nor an option's value.\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n    case ${COMP_WORDS[i]} in\n      " +
         Joined(valueOptions, " | ") + ") ((i++)) ;;\n      " +
         Joined(CommandNamesOf(facts), " | ") +
         ")\n        command=${COMP_WORDS[i]}\n        break ;;\n"
         "      -*) ;;\n      *) break ;;\n    esac\n  done\n  \"_kcxhost_in_$command\"\n}\n\n"
         "complete -F _kcxhost kcxhost\n";
}

// The outer _arguments handles kcxhost's own options and sets a state: "first" for the first word,
// "rest" after it. The "*::" form narrows the words to those from the command on, so the inner
// _arguments written for a command counts its arguments from there.
std::string ZshCompletion(const CompletionFacts& facts) {
  const std::string commands = Joined(CommandNamesOf(facts), " ");
  // _kcxhost_load is local to _kcxhost, yet the helpers see it because they are called from
  // within. It has to be filled before _arguments runs, as the actions ask for models.
  std::string out =
      "#compdef kcxhost\n"
      "# zsh completion for kcxhost, written by kcxhost completion zsh from its\n"
      "# table of commands. The models' names are asked of kcxhost itself, with\n"
      "# the --plugins and --ini of the line being completed.\n\n"
      "_kcxhost_models() {\n  local -a models\n"
      "  models=(${(f)\"$(\"${_kcxhost_load[@]}\" completion $1 2>/dev/null)\"})\n"
      "  compadd -M 'm:{a-zA-Z}={A-Za-z}' -a models\n}\n\n"
      "# A comma-separated list: the word after the last comma, among the models\n"
      "# and the words given.\n"
      "_kcxhost_notations() {\n  local -a notations\n"
      "  notations=($@ ${(f)\"$(\"${_kcxhost_load[@]}\" completion models 2>/dev/null)\"})\n"
      "  compset -P '*,'\n  compadd -M 'm:{a-zA-Z}={A-Za-z}' -q -S , -a notations\n}\n\n"
      "_kcxhost() {\n  local curcontext=$curcontext state line ret=1 i\n"
      "  # kcxhost as the line names it, with the options that say where its\n"
      "  # models are, to ask it for their names.\n"
      "  local -a _kcxhost_load\n  _kcxhost_load=(${words[1]})\n"
      "  for ((i = 2; i < CURRENT; i++)); do\n    case ${words[i]} in\n      (" +
      Joined(facts.loadOptions, "|") +
      ") _kcxhost_load+=(${words[i]} ${words[i + 1]}) ;;\n    esac\n  done\n"
      "  _arguments -C \\\n" +
      ZshArgumentLines(facts.commands.front(), commands, "    ") +
      "    '1: :->first' \\\n    '*:: :->rest' && ret=0\n  case $state in\n"
      "    first)\n      _alternative 'commands:command:(" +
      commands +
      ")' 'models:model:{_kcxhost_models models}' && ret=0 ;;\n"
      "    rest)\n      case $line[1] in\n";
  for (const CommandFacts& command : facts.commands) {
    if (command.name.empty()) continue;
    out += "        " + command.name + ")\n          _arguments \\\n" +
           ZshArgumentLines(command, commands, "            ") + "            && ret=0 ;;\n";
  }
  // The last line calls _kcxhost because zsh loads a #compdef file by running it as the function
  // on first use: without the call, the first Tab would only define the functions.
  return out + "      esac ;;\n  esac\n  return ret\n}\n\n_kcxhost \"$@\"\n";
}

std::string FishCompletion(const CompletionFacts& facts) {
  const std::string commands = Joined(CommandNamesOf(facts), " ");
  // The test against the token count keeps a load option at the very end from being handed on
  // without its value. Candidates for a list repeat its head, "rgb," for "rgb,he", since fish
  // matches them against the whole word.
  std::string out =
      "# fish completion for kcxhost, written by kcxhost completion fish from its\n"
      "# table of commands. The models' names are asked of kcxhost itself, with\n"
      "# the --plugins and --ini of the line being completed.\n\n"
      "function __kcxhost_ask\n    set -l tokens (commandline -opc)\n    set -l args\n"
      "    for i in (seq 2 (count $tokens))\n"
      "        if contains -- $tokens[$i] " +
      Joined(facts.loadOptions, " ") +
      "; and test $i -lt (count $tokens)\n"
      "            set -a args $tokens[$i] $tokens[(math $i + 1)]\n        end\n    end\n"
      "    $tokens[1] $args completion $argv 2>/dev/null\nend\n\n"
      "# A comma-separated list: the word after the last comma, among the models\n"
      "# and the words given.\n"
      "function __kcxhost_notations\n"
      "    set -l head (string replace -r '[^,]*$' '' -- (commandline -ct))\n"
      "    for word in $argv (__kcxhost_ask models)\n        echo $head$word\n    end\nend\n\n"
      "complete -c kcxhost -f\n";
  // The names are offered with their summaries until one of them is on the line.
  for (const CommandFacts& command : facts.commands) {
    if (command.name.empty()) continue;
    out += "complete -c kcxhost -n 'not __fish_seen_subcommand_from " + commands + "' -a " +
           command.name + " -d " + FishQuoted(command.summary) + "\n";
  }
  for (const CommandFacts& command : facts.commands) out += FishCommand(command, commands);
  return out;
}

}  // namespace kcx::host
