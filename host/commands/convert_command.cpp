// kcxhost convert: colours read one per line, from files or standard input,
// written in the notations asked for.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "commands/command_entries.h"
#include "commands/command_host.h"
#include "commands/convert.h"
#include "notation/colour_input.h"
#include "system/host_system.h"
#include "system/path_text.h"
#include "text/escape.h"

namespace kcx::host {

namespace {

namespace fs = std::filesystem;

// Declares the options of the convert command and carries out one run of it. The parser writes the
// command line into a ConvertArgs and, for --json, into the Host. Run then loads a session,
// resolves the target list against its models and hands either standard input or the opened FILEs
// to RunConvert, which does the line work. Loading, opening and converting each give a status, and
// the largest of them goes on to ReportCrashes.
constexpr const char* kConvertFooter =
    R"text(Each line of the FILEs, in turn, or of standard input (also read for a FILE
named -), is a colour as kcxhost takes it (see kcxhost --help), such as
10,20,30, #0A141E, tomato or HLS=211,20,128. Each gives one line of output:
the values in the notations of --to, separated by tabs, each written as the
notation is typed ("211,20,128", "20,10,0,225", "#0A141E"); or with --json
one JSON object per line, as the colour display writes it with the models of
--to. With --header the first line names the columns ("HLS<TAB>CMYK").
A line that fails gives a message on standard error with its line number
("line 3: ...", or "FILE:3: ..." when FILEs are named), and an empty line
(with --json, {"line":N,"error":"..."}, with "file" first when FILEs are
named) on standard output, so that output lines stay in step with input
lines. A blank line gives a blank line (with --json, {}). A line longer than
65535 bytes or holding a NUL byte fails; a UTF-8 byte order mark at the
start of an input is skipped. The exit status is 1 if any line failed, 2 if
a FILE cannot be read (the others are still converted).

LIST is a comma-separated list of model names (any letter case), RGB, HEX,
and all for every loaded model, in display order (the order of kcxhost
--list: the models kcxhost was built with, in their order, then any other by
file name).

Examples:
  printf '10,20,30\nrebeccapurple\n' | kcxhost convert --to HLS
                                211,20,128 and 270,102,128
  kcxhost convert --to RGB,HEX < hls-values.txt
                                lines such as HLS=211,20,128 as colours
  kcxhost convert --to all --header colours.txt
                                every notation, the column names first
  kcxhost convert --to all --json < colours.txt
                                every notation, as JSON lines
)text";

// Filled in by the parser. There is no field for --json because that flag is bound to host.json,
// which Run copies into the ConvertOptions.
struct ConvertArgs : CommandArgs {
  std::string targets;
  std::vector<std::string> files;
  bool header = false;
};

// CLI11 keeps references to the bound variables and writes to them when it parses, after this
// function has returned. The fields therefore live on the heap, and the returned object has to
// stay alive until parsing is over.
std::unique_ptr<CommandArgs> AddOptions(CLI::App& app, Host& host, ValueHints& hints) {
  auto args = std::make_unique<ConvertArgs>();
  app.footer(kConvertFooter);
  CLI::Option* to =
      app.add_option("--to", args->targets, "the notations to write: models, RGB, HEX or all")
          ->type_name("LIST")
          ->required();
  hints[to] = {ValueHint::kNotations, {"RGB", "HEX", "all"}};
  CLI::Option* files =
      app.add_option("FILE", args->files, "files to read, in turn (- or none: standard input)")
          ->type_name("");
  hints[files] = {ValueHint::kFile, {}};
  app.add_flag("--header", args->header, "write the column names first, tab-separated");
  app.add_flag("--json", host.json, "write one JSON object per line instead of tab-separated text");
  return args;
}

// The FILEs as a filter takes them: each in turn, "-" for standard input;
// one that cannot be read is told (`status` kExitUsage) and the others kept.
std::vector<ConvertInput> OpenInputs(const std::vector<std::string>& files,
                                     std::vector<std::FILE*>& opened, int& status) {
  std::vector<ConvertInput> inputs;
  for (const std::string& file : files) {
    // Standard input goes into the inputs but not into `opened`, so the closing loop in Run leaves
    // it alone.
    if (file == "-") {
      inputs.push_back({"(standard input)", stdin});
      continue;
    }
    std::error_code failure;
    // On POSIX systems a folder can be opened for reading and fails only at the first read, so it
    // is told apart before the open. With the error_code overload a path that does not exist gives
    // false instead of an exception, and the open then fails with its own reason.
    const bool folder = fs::is_directory(PathOf(file), failure);
    std::FILE* in = folder ? nullptr : OpenFile(file, "rb");
    if (in == nullptr) {
      // errno still has to be that of the failed open here, so no other call may come between the
      // two.
      const std::string why = folder ? "is a folder" : std::strerror(errno);
      std::cerr << "kcxhost: " << text::EscapeForMessage(file) << ": cannot read (" << why << ")\n";
      status = kExitUsage;
      continue;
    }
    opened.push_back(in);
    inputs.push_back({file, in});
  }
  return inputs;
}

int Run(CommandArgs* parsed, Host& host) {
  // The cast holds because ConvertCommand pairs this Run with the AddOptions above, which makes a
  // ConvertArgs.
  const ConvertArgs& args = static_cast<const ConvertArgs&>(*parsed);
  LoadedSession loaded;
  int status = kExitOk;
  if (!LoadSession(host, loaded, status)) return status;
  Session& session = *loaded.session;
  std::vector<Target> targets;
  std::string error;
  // Model names can be checked only against loaded models, which is why the session comes before
  // the target list.
  if (!ParseTargets(args.targets, session.models(), targets, error)) {
    return Fail(kExitUsage, error);
  }
  if (args.header && host.json) {
    return Fail(kExitUsage, "convert: --header writes no JSON; use one or the other");
  }
  ConvertOptions options;
  options.json = host.json;
  options.header = args.header;
  // At a terminal each answer has to appear before the next colour is typed. Other runs gather
  // their output in blocks.
  options.flushEachLine = StdinIsTerminal() && args.files.empty();
  // The converted lines go through the C stream stdout, so whatever std::cout still holds is sent
  // ahead of them.
  std::cout.flush();
  host.outputChecked = true;
  if (args.files.empty()) {
    status = RunConvert(session.models(), targets, options, stdin, stdout, stderr);
    return ReportCrashes(session, std::max(loaded.status, status));
  }
  int openStatus = kExitOk;
  std::vector<std::FILE*> opened;
  // FILEs that could not be opened are missing from the list, which may even be empty; RunConvert
  // is called all the same.
  const std::vector<ConvertInput> inputs = OpenInputs(args.files, opened, openStatus);
  status = RunConvert(session.models(), targets, options, inputs, stdout, stderr);
  // The inputs hold these same raw pointers, so the streams are closed only once RunConvert has
  // returned.
  for (std::FILE* in : opened) std::fclose(in);
  // The worst outcome wins: with one failed line (1) and one unreadable FILE (2), the larger
  // value, 2, is passed on.
  return ReportCrashes(session, std::max({loaded.status, status, openStatus}));
}

}  // namespace

CommandEntry ConvertCommand() {
  return {"convert",
          "--to LIST [FILE...]",
          "convert colours read one per line",
          CommandEntry::kSubcommand,
          AddOptions,
          nullptr,
          Run};
}

}  // namespace kcx::host
