// The child's checks of a module's life and settings: loaded, used and
// unloaded many times without leaking descriptors or memory (reload);
// PluginInitialize only reading a settings file that holds values
// (settings); and ColorSetting, with no terminal to ask on, changing
// neither that file nor the results (color-setting).
#include <fstream>
#include <sstream>
#include <utility>

#include "check/checker.h"
#include "check/process_facts.h"
#include "system/path_text.h"
#include "text/escape.h"

namespace kcx::host::check {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// How often the module is loaded and unloaded, how many rounds it has to
// settle (the loader's own tables), and how much its private memory (heap
// and other anonymous pages) may grow after.
constexpr int kReloadRounds = 200;
constexpr int kSettledRounds = 5;
constexpr int kFewestRounds = kSettledRounds + 3;  // past the budget's share
constexpr uint64_t kMostReloadGrowth = 1u << 20;

std::string ReadWhole(const std::string& path, bool& exists) {
  std::ifstream in(PathOf(path), std::ios::binary);
  exists = static_cast<bool>(in);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

bool RunReload(Checker& checker, std::size_t) {
  checker.Reload();
  return true;
}

bool RunSettings(Checker& checker, std::size_t) {
  checker.CheckSettings();
  return true;
}

bool RunColorSetting(Checker& checker, std::size_t) {
  checker.CheckColorSetting();
  return true;
}

// Loaded, used and unloaded many times: after the first few rounds, no
// more descriptors open and memory stays within a small bound.
void Checker::Reload() {
  BeginCheck(kReloadCheck);
  extra_ = nullptr;
  Unload(module_, 0);
  long settledDescriptors = -1;
  uint64_t settledMemory = 0;
  // Past its share, the rounds end early: a few after the settled ones
  // still show a descriptor left open at each.
  Sampler rounds(ShareOf(kReloadCheck), kReloadRounds, plan_.seed);
  int done = 0;
  for (int round = 1; round <= kReloadRounds; ++round) {
    const auto turn = static_cast<uint64_t>(round - 1);
    if (turn >= rounds.Count() && round > kFewestRounds) break;
    rounds.At(turn);
    if (!ReloadRound(round)) return;
    done = round;
    if (round == kSettledRounds) {
      settledDescriptors = OpenDescriptorCount();
      settledMemory = MemoryInUse();
    }
  }
  if (done < kReloadRounds) {
    report_.Line("warn", kReloadCheck,
                 "a round of loading and using the module took " + SecondsText(rounds.PerItem()) +
                     " over the first " + CountText(rounds.Timed(), "round", "rounds") + ": all " +
                     std::to_string(kReloadRounds) + " would take " +
                     SecondsText(rounds.PerItem() * kReloadRounds) + ", more than this check's " +
                     SecondsText(rounds.ShareSeconds()) + " of the budget; ran " +
                     std::to_string(done) + " rounds instead");
  }
  reloadRounds_ = done;
  ReportReload(settledDescriptors, settledMemory);
}

// The module loaded, used as a host uses it and unloaded: false (with its
// FAIL line sent) if it cannot be loaded.
bool Checker::ReloadRound(int round) {
  EnterPhase(kReload, static_cast<uint32_t>(round));
  std::string error;
  std::unique_ptr<PluginModule> module = LoadWatched(plan_.path, error);
  if (module == nullptr) {
    report_.Line("FAIL", kReloadCheck,
                 "cannot be loaded again (round " + std::to_string(round) + " of " +
                     std::to_string(kReloadRounds) + "): " + error);
    return false;
  }
  std::swap(module, module_);
  PluginInfoRecord info;
  module_->pluginInfo(&info);
  if (module_->pluginInitialize != nullptr) {
    PluginHostInfo host{};
    host.iniPath = plan_.missingIniForModule.c_str();
    module_->pluginInitialize(&host);
  }
  for (uint32_t packed : {0x000000u, 0x804020u, 0xFFFFFFu}) {
    const KeptValue kept = RgbToXAsHost(packed);
    if (HasValue(kept)) XtoRgbOfKept(kept, false);
  }
  Unload(module_, static_cast<uint32_t>(round));
  return true;
}

// The descriptors and memory after the last round, against those after
// the rounds it had to settle.
void Checker::ReportReload(long settledDescriptors, uint64_t settledMemory) {
  const long descriptors = OpenDescriptorCount();
  const uint64_t memory = MemoryInUse();
  const std::string rounds = std::to_string(reloadRounds_ - kSettledRounds);
  bool ok = true;
  if (descriptors >= 0 && settledDescriptors >= 0 && descriptors > settledDescriptors) {
    ok = false;
    report_.Line("FAIL", kReloadCheck,
                 "leaves " +
                     CountText(static_cast<uint64_t>(descriptors - settledDescriptors),
                               "descriptor", "descriptors") +
                     " open after " + rounds + " more loads and unloads");
  }
  std::string memoryText;
  if (kSanitized) {
    memoryText = "memory not measured (a sanitizer allocates per load)";
  } else if (memory == 0 || settledMemory == 0) {
    memoryText = "memory not measured here";
  } else if (memory > settledMemory + kMostReloadGrowth) {
    ok = false;
    report_.Line("FAIL", kReloadCheck,
                 "grows private memory by " + std::to_string((memory - settledMemory) >> 10) +
                     " KiB over " + rounds + " more loads and unloads (at most " +
                     std::to_string(kMostReloadGrowth >> 10) + " KiB)");
  } else {
    const int64_t growth = static_cast<int64_t>(memory) - static_cast<int64_t>(settledMemory);
    memoryText = "private memory grown by " + std::to_string(growth / 1024) + " KiB (at most " +
                 std::to_string(kMostReloadGrowth >> 10) + ")";
  }
  if (ok) {
    report_.Line("ok", kReloadCheck,
                 "loaded, used and unloaded " + std::to_string(reloadRounds_) +
                     " times: no descriptor left open after the first " +
                     std::to_string(kSettledRounds) + ", " + memoryText);
  }
}

void Checker::CheckSettings() {
  BeginCheck(kSettingsCheck);
  if (module_->pluginInitialize == nullptr) {
    report_.Line("ok", kSettingsCheck, "no PluginInitialize: nothing reads the settings file");
    return;
  }
  bool existed = false;
  const std::string before = ReadWhole(plan_.valuesIni, existed);
  PluginHostInfo host{};
  host.iniPath = plan_.valuesIniForModule.c_str();
  EnterPhase(kSettings, 0);
  module_->pluginInitialize(&host);
  bool exists = false;
  const std::string after = ReadWhole(plan_.valuesIni, exists);
  if (existed && !exists) {
    report_.Line("FAIL", kSettingsCheck,
                 "PluginInitialize removes the settings file it is given, which it must only "
                 "read");
  } else if (after != before) {
    report_.Line("FAIL", kSettingsCheck,
                 "PluginInitialize changes the settings file it is given, which it must only "
                 "read (" +
                     CountText(before.size(), "byte", "bytes") + " before, " +
                     std::to_string(after.size()) + " after)");
    report_.Line("input", kSettingsCheck, text::QuoteForMessage(after.substr(0, 200)));
  } else {
    report_.Line("ok", kSettingsCheck,
                 "PluginInitialize leaves the settings file it is given, holding values, as "
                 "it is");
  }
}

// Whether ColorSetting is not to be called here: none exported, or its
// question could reach a user. Its line is sent.
bool Checker::ColorSettingSkipped() {
  if (module_->colorSetting == nullptr) {
    report_.Line("ok", kColorSettingCheck, "ColorSetting: none exported (it is optional)");
    return true;
  }
  if (QuestionsShowOnScreen() && !plan_.askOnScreen) {
    report_.Line("skip", kColorSettingCheck,
                 "ColorSetting's question would show on screen: kcxhost check --color-setting "
                 "asks it (answer No)");
    return true;
  }
  if (!noTerminal_ && !plan_.askOnScreen) {
    report_.Line("skip", kColorSettingCheck,
                 "the check's process still has a terminal that a question could reach");
    return true;
  }
  return false;
}

void Checker::CheckColorSetting() {
  BeginCheck(kColorSettingCheck);
  if (ColorSettingSkipped()) return;
  const std::vector<uint32_t> all = SameColours();
  // Half its share before ColorSetting, half after.
  Sampler sample(ShareOf(kColorSettingCheck) / 2, 64, plan_.seed);
  std::vector<uint32_t> colours;
  std::vector<KeptValue> before;
  for (uint64_t n = 0; n < sample.Count(); ++n) {
    colours.push_back(all[sample.At(n)]);
    before.push_back(RgbToXAsHost(colours.back()));
  }
  ReportSampled(kColorSettingCheck, sample, "RGBtoX", "colour", "colours");
  bool existed = false;
  const std::string fileBefore = ReadWhole(plan_.valuesIni, existed);
  PluginHostInfo host{};
  host.iniPath = plan_.valuesIniForModule.c_str();
  EnterPhase(kColorSetting, 0);
  const int32_t result = module_->colorSetting(&host);
  bool exists = false;
  const std::string fileAfter = ReadWhole(plan_.valuesIni, exists);
  const std::string unanswered =
      plan_.askOnScreen && !noTerminal_ ? "answered No" : "with no terminal to ask on";
  bool ok = true;
  if (result != KCX_DONE) {
    ok = false;
    report_.Line("FAIL", kColorSettingCheck,
                 "ColorSetting returns " + std::to_string(result) + ", not 1");
  }
  if (exists != existed || fileAfter != fileBefore) {
    ok = false;
    report_.Line("FAIL", kColorSettingCheck,
                 "ColorSetting, " + unanswered + ", changes the settings file");
  }
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const KeptValue now = RgbToXAsHost(colours[i]);
    if (now == before[i]) continue;
    ok = false;
    report_.Line("FAIL", kColorSettingCheck,
                 "ColorSetting, " + unanswered +
                     ", changes what RGBtoX gives: " + RgbText(colours[i]) + " gave " +
                     KeptText(before[i]) + ", now " + KeptText(now));
    report_.Line("input", kColorSettingCheck, RgbText(colours[i]));
    break;
  }
  if (ok) {
    report_.Line("ok", kColorSettingCheck,
                 "ColorSetting, " + unanswered +
                     ", returns 1 and changes neither the settings file nor the results");
  }
}

}  // namespace kcx::host::check
