// kcxhost check: whether module files keep the contract, each loaded in a
// child process of its own; no plug-in folder is needed.
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "check/check.h"
#include "commands/command_entries.h"
#include "commands/command_host.h"
#include "commands/usage_words.h"
#include "system/host_system.h"

namespace kcx::host {

namespace {

// Shown under the options in the command's help. Its figures and exit statuses are typed in by
// hand, so a change to the checks or to their limits has to be made here too. The 16777216 colours
// are 256 * 256 * 256, each value of three 8-bit channels.
constexpr const char* kCheckFooter =
    R"text(The check reads the file's export table (ELF or Windows DLL), then loads the
module in a child process and calls it as a host does: PluginInfo (twice),
PluginInitialize with a settings file that does not exist, RGBtoX on all
16777216 colours, XtoRGB on each result, on values most models refuse, at the
edges of the values RGBtoX gives (-2 to +2; for texts, their mutations) and on
--fuzz random values from --seed (printed, so that a failure replays), each
also with another kind; the same colours and values twice and after many other
calls; 200 loads and unloads; PluginInitialize and ColorSetting with a settings
file that holds values, which they must not change. ColorSetting runs with no
terminal to ask on; on Windows, where it shows a message box, only with
--color-setting (answer No). A call that crashes or does not return within the
time limit is reported with the colour or value it was given, and one that ends
the program with the last lines of its standard error. --budget bounds the whole
check: each check that calls the module per colour or per value has a share of
it, times its first calls and past its share goes on with a seeded sample that
fits, with a warning. Each line of the report is led by ok, FAIL, warn (allowed,
but no host may rely on it), info or skip, then its check's id in brackets, and
is written as it is reached; --color colours them. Each check has an id (see --list-tests) for --only,
--skip, --json (one object per file) and --junit (a JUnit XML file for CI).
A module built for another system gets the file checks only, the rest skipped.

Exit status: 0 if every FILE conforms in every check run, 1 if any check of
any FILE fails (with --strict, also if one warns), 3 if none fails but some
were skipped, 2 for bad usage or a FILE that cannot be found.

Examples:
  kcxhost check build/*.KCX     every module of a build
  kcxhost check --junit check.xml --strict MYMODEL.KCX
                                for CI: failures and warnings fail the job
  kcxhost check --seed 42 --fuzz 100000 --only xtorgb-fuzz MYMODEL.KCX
                                more random values, replaying a seed
)text";

// What one command line asks for. The parser writes straight into these fields, and Run then turns
// the raw ones into the CheckOptions and CheckOutput that RunCheck takes.
struct CheckArgs : CommandArgs {
  std::vector<std::string> files;
  // Both limits are kept as the parser reads them, so that fractions such as 0.5 can be given; Run
  // converts them to milliseconds.
  double timeLimit = 10;
  double budget = 300;
  CheckOptions options;
  CheckOutput output;
  // Comma-separated ids as typed; SelectChecks resolves them into options.selected.
  std::string only;
  std::string skip;
  bool listTests = false;
  // Tells a seed the user chose from one left out. The value itself cannot show it, since --seed
  // may name the very number the field starts with.
  bool seedGiven = false;
};

// The options that choose what is checked, and how hard.
void AddSelection(CLI::App& app, CheckArgs& args) {
  // Parsing leaves the field alone when the option is absent, so the default comes from
  // CheckOptions and the 10000 in the help has to agree with it.
  app.add_option("--fuzz", args.options.fuzz, "random values XtoRGB is given (default 10000)")
      ->type_name("N")
      ->check(NumberFrom(0, 100000000, true));
  // From a tenth of a second to one day (86400 seconds).
  app.add_option("--budget", args.budget,
                 "seconds the whole check of a module may take, shared by the checks that "
                 "call it per colour or per value; past its share, each samples (default 300)")
      ->type_name("SECONDS")
      ->check(NumberFrom(0.1, 86400.0, false));
  // The callback runs only when --seed is on the command line. It holds a reference to args, which
  // must therefore outlive the parsing.
  app.add_option("--seed", args.options.seed, "the seed of the random values")
      ->type_name("S")
      ->each([&args](const std::string&) { args.seedGiven = true; });
  app.add_option("--only", args.only, "run only these checks (comma-separated ids)")
      ->type_name("IDS");
  app.add_option("--skip", args.skip, "do not run these checks")->type_name("IDS");
  app.add_flag("--list-tests", args.listTests, "list the checks' ids and what each asks");
}

// The options are bound to the fields of the object made here. It lives on the heap, so its
// address stays the same when the pointer is returned, and the caller must keep it until parsing
// and Run are done.
std::unique_ptr<CommandArgs> AddOptions(CLI::App& app, Host& host, ValueHints& hints) {
  auto args = std::make_unique<CheckArgs>();
  app.footer(kCheckFooter);
  // Not marked as required, because --list-tests works without a file; Run reports the missing
  // FILE instead.
  CLI::Option* files =
      app.add_option("FILE", args->files, "the module files (.KCX) to check")->type_name("");
  // Both spellings, as file names can differ by case alone.
  hints[files] = {ValueHint::kFile, {"*.KCX", "*.kcx"}};
  AddTimeLimitOption(app, args->timeLimit);
  AddSelection(app, *args);
  CLI::Option* junit =
      app.add_option("--junit", args->output.junitPath, "also write a JUnit XML report to FILE")
          ->type_name("FILE");
  hints[junit] = {ValueHint::kFile, {}};
  app.add_flag("--strict", args->options.strict, "count warnings as failures");
  // Bound to the host's own field, which Run copies into the output settings.
  app.add_flag("--json", host.json, "write one JSON object per file instead of the text report");
  AddColourOption(app, host, hints, "colour ok, warn and FAIL: auto, always, never");
  app.add_flag("--color-setting", args->options.askOnScreen,
               "on Windows, also call ColorSetting, which asks on screen (answer No)");
  return args;
}

int Run(CommandArgs* parsed, Host& host) {
  // The cast is unchecked: parsed must be the object AddOptions made.
  CheckArgs& args = static_cast<CheckArgs&>(*parsed);
  // Answered before anything is validated, so neither a missing FILE nor an unknown id in --only
  // gets in the way.
  if (args.listTests) {
    std::fputs(ListChecks().c_str(), stdout);
    return kExitOk;
  }
  std::string error;
  if (args.files.empty()) error = "check: no FILE given (see kcxhost check --help)";
  // Only the first error is reported: with no FILE given, the ids are not looked at.
  if (error.empty()) SelectChecks(args.only, args.skip, args.options.selected, error);
  if (!error.empty()) return Fail(kExitUsage, error);
  // Without --seed each run draws a new one, so repeating a failure takes the seed that was
  // printed.
  if (!args.seedGiven) args.options.seed = std::random_device{}();
  args.options.timeLimit = Milliseconds(args.timeLimit);
  args.options.budget = Milliseconds(args.budget);
  args.output.json = host.json;
  // How far it has got, on a terminal only: never in a pipe or a report.
  args.options.progress = !host.json && StderrIsTerminal();
  // With --json the console is not even prepared, as the && stops before that call.
  args.output.colour = !host.json && SwatchFor(host.colourWhen, PrepareConsole()) != Swatch::kNone;
  return RunCheck(args.files, args.options, args.output, stdout);
}

}  // namespace

// The values are matched to CommandEntry's fields by position. AddOptions and Run belong together,
// since Run casts to the type AddOptions creates.
CommandEntry CheckCommand() {
  return {"check",
          "FILE...",
          "tell whether module files keep the contract",
          CommandEntry::kSubcommand,
          AddOptions,
          nullptr,
          Run};
}

}  // namespace kcx::host
