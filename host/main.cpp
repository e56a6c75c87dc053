// kcxhost: loads the colour-model plug-ins (.KCX) of a folder and shows a
// colour in every notation they know, turns a value typed in one of them back
// into the colour, converts colours in bulk, checks that a module keeps the
// contract, and draws a model's values. Its commands are a table
// (commands/command_table.h); this reads the command line and runs the one
// it names.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "check/check.h"
#include "commands/command_table.h"
#include "modules/models.h"
#include "modules/module_worker.h"
#include "notation/colour_input.h"
#include "notation/exit_status.h"
#include "system/host_system.h"
#include "system/path_text.h"
#include "text/escape.h"
#ifdef _WIN32
#include "system/path_text_win32.h"
#endif

namespace {

using namespace kcx::host;

const NamedChildWork kChildWorks[] = {kCheckChildWork, kModuleWorkerWork};

// A standard descriptor the program was started without is taken by
// /dev/null, opened for reading only: no file opened later can take its
// number and receive the output, and writing to it still fails.
void HoldStandardDescriptors() {
#ifndef _WIN32
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int held = open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
#endif
}

// Whatever is still buffered for standard output goes out; output that could
// not be written, now or before, is one line and the cannot-write status.
int FinishOutput(int status) {
  std::cout.flush();
  const bool failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (!failed) return status;
  std::cerr << "kcxhost: standard output: cannot write\n";
  return std::max(status, static_cast<int>(kExitUsage));
}

int Main(int argc, char** argv) {
  HoldStandardDescriptors();
  int childStatus = 0;
  if (RunChildWorkIfAsked(argc, argv, kChildWorks, childStatus)) return childStatus;
  bool outputChecked = false;
  int status = kExitOk;
  {
    CommandParser line(argv[0]);
    status = line.Parse(argc, argv);
    if (status < 0) status = line.RunChosen();
    outputChecked = line.host().outputChecked;
  }
  status = outputChecked ? status : FinishOutput(status);
  // The modules are unloaded once everything is written: an unload that
  // crashes or hangs costs the output nothing, and is told after it.
  for (const std::string& failure : UnloadModules()) {
    std::cerr << "kcxhost: " << kcx::text::EscapeForMessage(failure) << '\n';
    status = std::max(status, static_cast<int>(kExitBadInput));
  }
  return status;
}

}  // namespace

#ifdef _WIN32
// The arguments as the system has them, in UTF-16, made the host's UTF-8:
// the C runtime's 8-bit arguments are in the ANSI code page, which cannot
// hold every name a user gives.
int wmain(int argc, wchar_t** wideArgv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(Utf8Of(wideArgv[i]));
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return Main(argc, argv.data());
}
#else
int main(int argc, char** argv) {
  return Main(argc, argv);
}
#endif
