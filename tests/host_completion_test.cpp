// Tab in each shell as a user presses it, with the completions the build
// wrote into completions/ of the build tree: every option of every command
// (as kcxhost itself lists them from its table of commands), the models'
// names asked of kcxhost, and only the models with settings after
// --settings; and in the line mode, the same after "settings".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace kcx::test;

enum class Shell { kBash, kZsh, kFish };

const char* NameOf(Shell shell) {
  return shell == Shell::kBash ? "bash" : shell == Shell::kZsh ? "zsh" : "fish";
}

class CompletionTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    completions_ = fs::path(KCX_MODULE_DIR) / "completions";
    // The shells find kcxhost by name, as a user's does.
    environment_["PATH"] = fs::path(KCX_HOST_PATH).parent_path().string() + ":" +
                           (environment_.count("PATH") ? environment_["PATH"] : "/usr/bin:/bin");
  }

  // What Tab offers after "kcxhost --plugins DIR" and `words`, the last of
  // which is the word being completed.
  // Without `plugins`, after "kcxhost" alone: zsh offers no option that
  // the line has already.
  std::vector<std::string> Complete(Shell shell, std::vector<std::string> words,
                                    bool plugins = true) {
    if (plugins) words.insert(words.begin(), {"--plugins", plugins_.string()});
    switch (shell) {
      case Shell::kBash:
        return Bash(words);
      case Shell::kZsh:
        return Zsh(words);
      case Shell::kFish:
        return Fish(words);
    }
    return {};
  }

  static std::string Line(const std::vector<std::string>& words) {
    std::string line = "kcxhost";
    for (const std::string& word : words) line += " " + word;
    return line;
  }

  // Sourced as bash-completion does, and asked as bash asks it.
  std::vector<std::string> Bash(const std::vector<std::string>& words) {
    std::string array = "kcxhost";
    for (const std::string& word : words) array += " '" + word + "'";
    WriteFile(temp_ / "complete.sh", "source '" + (completions_ / "kcxhost.bash").string() +
                                         "'\nCOMP_WORDS=(" + array +
                                         ")\nCOMP_CWORD=" + std::to_string(words.size()) +
                                         "\n_kcxhost\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n");
    return Ran({"/bin/bash", (temp_ / "complete.sh").string()});
  }

  // fish's own "complete -C", the candidates without their descriptions.
  std::vector<std::string> Fish(const std::vector<std::string>& words) {
    WriteFile(temp_ / "complete.fish", "source '" + (completions_ / "kcxhost.fish").string() +
                                           "'\ncomplete -C '" + Line(words) + "'\n");
    std::vector<std::string> found;
    for (const std::string& line :
         Ran({"/usr/bin/fish", "--no-config", (temp_ / "complete.fish").string()})) {
      found.push_back(line.substr(0, line.find('\t')));
    }
    return found;
  }

  // An interactive zsh on a terminal of its own, the line typed and Tab
  // pressed: compadd is wrapped to write every match it is given to a file,
  // and the shell ends once the completion is done.
  std::vector<std::string> Zsh(const std::vector<std::string>& words) {
    const fs::path home = temp_ / "zsh";
    fs::create_directories(home);
    WriteFile(home / ".zshenv", "setopt no_global_rcs\n");
    WriteFile(home / ".zshrc",
              "fpath=('" + completions_.string() +
                  "' $fpath)\n"
                  "autoload -Uz compinit && compinit -u -d \"$ZDOTDIR/.zcompdump\"\n"
                  "compadd() {\n"
                  "  if (( ${@[(I)-[OAD]]} )); then builtin compadd \"$@\"; return; fi\n"
                  "  local -a found\n"
                  "  builtin compadd -O found \"$@\"\n"
                  "  (( $#found )) && print -rl -- $found >> \"$ZDOTDIR/matches\"\n"
                  "  builtin compadd \"$@\"\n"
                  "}\n"
                  "_kcx_test_done() { print -r -- --done-- >> \"$ZDOTDIR/matches\"; exit }\n"
                  "comppostfuncs=(_kcx_test_done)\n"
                  "PS1='zsh> '\n");
    fs::remove(home / "matches");
    environment_["ZDOTDIR"] = home.string();
    environment_["TERM"] = "xterm";
    std::vector<std::string> envStrings = EnvironmentStrings(environment_);
    const PtyResult run = RunOnTerminal(
        [&] {
          std::vector<std::string> argv = {"/usr/bin/zsh", "-i"};
          std::vector<char*> argp = Pointers(argv);
          std::vector<char*> envp = Pointers(envStrings);
          execve(argp[0], argp.data(), envp.data());
          return 127;
        },
        {Line(words) + "\t", "exit"}, "zsh> ");
    EXPECT_FALSE(run.timedOut) << run.output;
    std::vector<std::string> found = Lines(ReadFile(home / "matches"));
    EXPECT_FALSE(found.empty() || found.back() != "--done--") << "the completion did not finish\n"
                                                              << run.output;
    if (!found.empty()) found.pop_back();
    return found;
  }

  std::vector<std::string> Ran(const std::vector<std::string>& argv) {
    WriteFile(temp_ / "in", "");
    const int status = RunProcess(argv, environment_, temp_ / "in", temp_ / "out", temp_ / "err");
    EXPECT_EQ(status, 0) << ReadFile(temp_ / "err");
    EXPECT_EQ(ReadFile(temp_ / "err"), "") << Joined(argv);
    return Lines(ReadFile(temp_ / "out"));
  }

  fs::path completions_;
};

class EveryShell : public CompletionTest, public ::testing::WithParamInterface<Shell> {};

std::string ShellName(const ::testing::TestParamInfo<Shell>& info) {
  return NameOf(info.param);
}

// Each option of each command, as "kcxhost completion options" lists them,
// completes from all but its last letter; and that list holds every option
// each command's help shows, so that none can be left out of it.
TEST_P(EveryShell, CompletesEveryOptionOfEveryCommand) {
  const RunResult listed = RunBare({"completion", "options"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  std::set<std::string> options;
  for (const std::string& line : Lines(listed.out)) {
    const std::vector<std::string> words = Words(line);
    ASSERT_EQ(words.size(), 3u) << line;
    options.insert(words[0] + " " + words[1]);
  }
  for (const char* command : {"kcxhost", "convert", "check", "plane", "help"}) {
    const RunResult help =
        std::string(command) == "kcxhost" ? RunBare({"--help"}) : RunBare({command, "--help"});
    // The option lines: "  -v, --verbose   ...", "  --plugins DIR   ...".
    for (const std::string& line : Lines(help.out)) {
      if (line.rfind("  -", 0) != 0) continue;
      std::string names = line.substr(2, line.find("  ", 2) - 2);
      for (std::size_t at = 0; at < names.size();) {
        std::size_t end = names.find(", ", at);
        if (end == std::string::npos) end = names.size();
        const std::string name = names.substr(at, end - at);
        const std::string option = name.substr(0, name.find(' '));
        EXPECT_TRUE(options.count(command + std::string(" ") + option)) << command << " " << option;
        at = end + 2;
      }
    }
  }
  EXPECT_TRUE(options.count("check --strict")) << listed.out;
  for (const std::string& entry : options) {
    const std::size_t space = entry.find(' ');
    const std::string command = entry.substr(0, space);
    const std::string option = entry.substr(space + 1);
    std::vector<std::string> words;
    if (command != "kcxhost") words.push_back(command);
    words.push_back(option.substr(0, option.size() - 1));
    const std::vector<std::string> found = Complete(GetParam(), words, false);
    EXPECT_NE(std::find(found.begin(), found.end(), option), found.end())
        << Joined(words) << " offers " << Joined(found);
  }
}

struct ValueCase {
  const char* name;
  std::vector<std::string> words;  // after kcxhost --plugins DIR; the last being completed
  std::set<std::string> offered;   // what Tab offers, past the last comma of each
};

// name, words, what is offered
const ValueCase kValueCases[] = {
    {"OnlyModelsWithSettingsAfterSettings", {"--settings", ""}, {"HLS"}},
    {"ModelWithSettingsInAnyLetterCase", {"--settings", "h"}, {"HLS"}},
    {"ModelAsTheFirstWord", {"CM"}, {"CMYK", "CMY"}},
    {"CommandAsTheFirstWord", {"conv"}, {"convert"}},
    {"EveryModelToDraw", {"plane", ""}, {"HLS", "CMYK", "YUV", "DWORD", "CMY"}},
    {"NotationAfterAComma", {"convert", "--to", "HLS,CM"}, {"CMYK", "CMY"}},
    {"WordsOfColor", {"--color", "a"}, {"auto", "always"}},
    {"WordsOfCheckColor", {"check", "--color", ""}, {"auto", "always", "never"}},
    {"CommandToHelpWith", {"help", "pl"}, {"plane"}},
};

struct ShellValueCase {
  Shell shell;
  ValueCase value;
};

std::vector<ShellValueCase> ShellValueCases() {
  std::vector<ShellValueCase> cases;
  for (Shell shell : {Shell::kBash, Shell::kZsh, Shell::kFish}) {
    for (const ValueCase& value : kValueCases) cases.push_back({shell, value});
  }
  return cases;
}

class ShellValues : public CompletionTest, public ::testing::WithParamInterface<ShellValueCase> {};

TEST_P(ShellValues, OfferWhatTheValueCanBe) {
  const ShellValueCase& c = GetParam();
  std::set<std::string> offered;
  for (const std::string& word : Complete(c.shell, c.value.words)) {
    offered.insert(word.substr(word.rfind(',') + 1));
  }
  EXPECT_EQ(offered, c.value.offered) << Joined(c.value.words);
}

INSTANTIATE_TEST_SUITE_P(Shells, EveryShell,
                         ::testing::Values(Shell::kBash, Shell::kZsh, Shell::kFish), ShellName);
INSTANTIATE_TEST_SUITE_P(Shells, ShellValues, ::testing::ValuesIn(ShellValueCases()),
                         [](const auto& info) {
                           return std::string(NameOf(info.param.shell)) + "_" +
                                  info.param.value.name;
                         });

// bash as it is asked, in full: the order of what it offers too.
TEST_F(CompletionTest, BashCompletesCommandsAndModelNames) {
  struct {
    std::vector<std::string> words;  // after kcxhost --plugins DIR
    std::string completions;         // one a line
  } const cases[] = {
      {{"con"}, "convert\n"},
      {{"--settings", "h"}, "HLS\n"},
      {{"C"}, "CMYK\nCMY\n"},
      {{"help", "pl"}, "plane\n"},
      {{"--col"}, "--color\n"},
      {{"--color", "a"}, "auto\nalways\n"},
      {{"convert", "--to", "Y"}, "YUV\n"},
      {{"convert", "--to", "HLS,Y"}, "HLS,YUV\n"},
  };
  for (const auto& c : cases) {
    std::string offered;
    std::vector<std::string> words = {"--plugins", plugins_.string()};
    words.insert(words.end(), c.words.begin(), c.words.end());
    for (const std::string& word : Bash(words)) offered += word + "\n";
    EXPECT_EQ(offered, c.completions) << Joined(c.words);
  }
}

// In the line mode, Tab after "settings" offers the models that have
// settings alone: "settings H" becomes "settings HLS" (not help, honeydew
// or hotpink), and so does "settings " (not the CSS names). The settings
// file's folder is missing, so that each settings command fails before it
// asks, and says so (where "settings H" would be no model, and "settings "
// no model named).
TEST_F(CompletionTest, LineModeCompletesModelsWithSettingsAfterSettings) {
  RunResult version = Run({"--version"});
  if (version.out.find("line editing: libedit") == std::string::npos) {
    GTEST_SKIP() << "built without line editing: " << version.out;
  }
  ini_ = temp_ / "missing" / "kcxhost.ini";
  const PtyResult run = OnTerminal({}, {"settings H\t", "settings \t\t", "quit"}, "kcxhost> ");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.promptsSeen, 3) << run.output;
  auto count = [&](const std::string& text) {
    std::size_t found = 0;
    for (std::size_t at = run.output.find(text); at != std::string::npos;
         at = run.output.find(text, at + 1)) {
      ++found;
    }
    return found;
  };
  EXPECT_EQ(count("folder " + (temp_ / "missing").string() + " does not exist"), 2u) << run.output;
  EXPECT_EQ(run.output.find("no model named"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("aliceblue"), std::string::npos) << run.output;
}

// Where a value follows, Tab completes a model's name with "=": "HL" Tab and
// the numbers read as HLS=211,20,128, and "settings HL" still as HLS alone.
TEST_F(CompletionTest, LineModeCompletesAModelsNameWithTheEquals) {
  RunResult version = Run({"--version"});
  if (version.out.find("line editing: libedit") == std::string::npos) {
    GTEST_SKIP() << "built without line editing: " << version.out;
  }
  const PtyResult run = OnTerminal({}, {"HL\t211,20,128", "quit"}, "kcxhost> ");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // The terminal shows the completion as "S" and the "=" after the cursor.
  EXPECT_NE(run.output.find("S=211,20,128"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("10, 20, 30"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("not a whole number"), std::string::npos) << run.output;
}

}  // namespace
