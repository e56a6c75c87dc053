// The checks of `kcxhost check`, one row each: its stable id, what it asks
// of the module, what it needs, the function that runs it in the child and
// its words for what the module was doing when it crashed or hung. The list
// of checks, --only and --skip, the reports and the crash attribution are
// all made from this table, in its order; a new check is a row here and its
// function.
#ifndef KCX_HOST_CHECK_CHECK_TABLE_H
#define KCX_HOST_CHECK_CHECK_TABLE_H

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace kcx::host::check {

class Checker;

// What a check needs of the others, so that the child runs what it stands on.
enum CheckNeeds : unsigned {
  kSetsUp = 1u << 0,       // runs first, before any check starts: load, identity, initialize
  kNeedsSweep = 1u << 1,   // starts from the values of the sweep over every colour
  kTriesValues = 1u << 2,  // gives XtoRGB values of its own
  kEveryValue = 1u << 3,   // rides along every value XtoRGB is given: the tryers all run
  kFreshModule = 1u << 4,  // starts from a module loaded afresh
};

// Runs check `self` (its row); false if the checks after it cannot go on.
using CheckRun = bool (*)(Checker& checker, std::size_t self);
// What the module was doing, from the child's shared words, when the call
// under way is one of this check's: "in RGBtoX of colour 1,2,3 (#010203)";
// "" if the words name no call of its.
using CrashWords = std::string (*)(const std::vector<uint32_t>& words, uint64_t seed);

struct CheckRow {
  const char* id;
  const char* what;
  unsigned needs;
  // Its part of --budget, against the other checks run that call the module
  // per colour or per value (0: a few calls, never sampled).
  unsigned share;
  CheckRun run;           // null: a check of the parent's (the file, the process)
  CheckRun start;         // if not null, run before every other check's run
  CrashWords crashWords;  // null: no calls of its own
};

// The rows' functions, defined with the checks they run.
bool RunLoad(Checker&, std::size_t);
bool RunIdentity(Checker&, std::size_t);
bool RunInitialize(Checker&, std::size_t);
bool RunSweepReport(Checker&, std::size_t);
bool RunRoundTrip(Checker&, std::size_t);
bool RunTakenBack(Checker&, std::size_t);
bool RunProbes(Checker&, std::size_t);
bool RunEdges(Checker&, std::size_t);
bool RunFuzz(Checker&, std::size_t);
bool RunKindIndependence(Checker&, std::size_t);
bool RunRefusalWrites(Checker&, std::size_t);
bool StartDeterminism(Checker&, std::size_t);
bool RunDeterminism(Checker&, std::size_t);
bool RunExtraStatic(Checker&, std::size_t);
bool RunReload(Checker&, std::size_t);
bool RunSettings(Checker&, std::size_t);
bool RunColorSetting(Checker&, std::size_t);
// last_call.cpp's words, one a check.
std::string IdentityWords(const std::vector<uint32_t>&, uint64_t);
std::string InitializeWords(const std::vector<uint32_t>&, uint64_t);
std::string SweepWords(const std::vector<uint32_t>&, uint64_t);
std::string RoundTripWords(const std::vector<uint32_t>&, uint64_t);
std::string ProbeWords(const std::vector<uint32_t>&, uint64_t);
std::string EdgeWords(const std::vector<uint32_t>&, uint64_t);
std::string FuzzWords(const std::vector<uint32_t>&, uint64_t);
std::string DeterminismWords(const std::vector<uint32_t>&, uint64_t);
std::string ExtraWords(const std::vector<uint32_t>&, uint64_t);
std::string ReloadWords(const std::vector<uint32_t>&, uint64_t);
std::string SettingsWords(const std::vector<uint32_t>&, uint64_t);
std::string ColorSettingWords(const std::vector<uint32_t>&, uint64_t);
#ifdef KCX_CHECK_EXAMPLE_ROW
// The tests' own check (tests/check_row/).
bool RunExampleRow(Checker&, std::size_t);
std::string ExampleRowWords(const std::vector<uint32_t>&, uint64_t);
#endif

// In the order a report gives them.
inline constexpr CheckRow kChecks[] = {
    {"file", "the file is an ELF shared object or a Windows DLL recording its own name", 0, 0,
     nullptr, nullptr, nullptr},
    {"exports", "the file exports the contract's functions, undecorated, and nothing else", 0, 0,
     nullptr, nullptr, nullptr},
    {"load", "the module loads, in a child process of the check", kSetsUp, 0, RunLoad, nullptr,
     nullptr},
    {"identity", "PluginInfo gives the same record twice: reserved 0, the file's name, an author",
     kSetsUp, 0, RunIdentity, nullptr, IdentityWords},
    {"initialize", "PluginInitialize returns 1, given a settings file that does not exist", kSetsUp,
     0, RunInitialize, nullptr, InitializeWords},
    {"rgbtox-sweep", "RGBtoX returns 1 and one kind for every colour, writing nothing else",
     kNeedsSweep, 50, RunSweepReport, nullptr, SweepWords},
    {"round-trip", "how close XtoRGB(RGBtoX(colour)) comes back, over every colour (info)",
     kNeedsSweep, 0, RunRoundTrip, nullptr, RoundTripWords},
    {"round-trip-refusals", "XtoRGB takes back every value RGBtoX gives", kNeedsSweep, 0,
     RunTakenBack, nullptr, nullptr},
    {"xtorgb-probes", "XtoRGB of fixed values most models refuse returns 0 or 1, channels 0..255",
     kNeedsSweep | kTriesValues, 5, RunProbes, nullptr, ProbeWords},
    {"xtorgb-edges", "the same at the edges of the values RGBtoX yields (texts: their mutations)",
     kNeedsSweep | kTriesValues, 5, RunEdges, nullptr, EdgeWords},
    {"xtorgb-fuzz", "the same for --fuzz random values from --seed, near and far from those edges",
     kNeedsSweep | kTriesValues, 10, RunFuzz, nullptr, FuzzWords},
    {"kind-independence", "XtoRGB gives the same result whatever kind holds",
     kNeedsSweep | kEveryValue, 0, RunKindIndependence, nullptr, nullptr},
    {"refusal-writes",
     "XtoRGB writes no channel when it refuses (a warning: allowed, not relied on)",
     kNeedsSweep | kEveryValue, 0, RunRefusalWrites, nullptr, nullptr},
    {"determinism", "a colour or value converted twice, and again after many calls, gives the same",
     0, 15, RunDeterminism, StartDeterminism, DeterminismWords},
    {"extra-static",
     "the static behind PluginInfo's extra holds 0 after each call, looked at after every one",
     kNeedsSweep, 0, RunExtraStatic, nullptr, ExtraWords},
    {"reload",
     "200 loads and unloads leave no descriptor open and private memory grown by under 1 MiB", 0,
     10, RunReload, nullptr, ReloadWords},
    {"settings", "PluginInitialize leaves a settings file that holds values as it is", kFreshModule,
     0, RunSettings, nullptr, SettingsWords},
    {"color-setting",
     "ColorSetting with no terminal to ask on changes neither that file nor the results",
     kFreshModule, 5, RunColorSetting, nullptr, ColorSettingWords},
#ifdef KCX_CHECK_EXAMPLE_ROW
    {"example-row", "RGBtoX of 128,64,32 returns 1 (a check of the tests' own)", 0, 0,
     RunExampleRow, nullptr, ExampleRowWords},
#endif
    {"process", "the module writes nothing into the check's pipe and leaves no process running", 0,
     0, nullptr, nullptr, nullptr},
};
inline constexpr std::size_t kCheckCount = std::size(kChecks);

// The index of check `id` in kChecks, or kCheckCount.
constexpr std::size_t CheckIndex(std::string_view id) {
  for (std::size_t i = 0; i < kCheckCount; ++i) {
    if (id == kChecks[i].id) return i;
  }
  return kCheckCount;
}

// The row of `id`, for the code of one check that names another: a name
// that is no row's does not compile.
consteval std::size_t CheckOf(std::string_view id) {
  const std::size_t index = CheckIndex(id);
  if (index == kCheckCount) throw "no check has this id";
  return index;
}

// The checks left to the child: those from the first with a function on,
// but for the parent's own after it.
constexpr std::size_t FirstChildCheck() {
  for (std::size_t i = 0; i < kCheckCount; ++i) {
    if (kChecks[i].run != nullptr) return i;
  }
  return kCheckCount;
}
inline constexpr std::size_t kFirstChildCheck = FirstChildCheck();

}  // namespace kcx::host::check

#endif  // KCX_HOST_CHECK_CHECK_TABLE_H
