// The child's checks of what a module says of itself: PluginInfo's record
// (given twice, its fields constant, its texts readable, its name the
// file's), PluginInitialize given a settings file that does not exist, and
// the static behind PluginInfo's extra, watched over every later call.
#include <cstring>
#include <filesystem>
#include <optional>

#include "check/checker.h"
#include "notation/kept_names.h"
#include "notation/notation_text.h"
#include "system/path_text.h"
#include "text/ascii.h"
#include "text/json.h"

namespace kcx::host::check {

bool RunIdentity(Checker& checker, std::size_t) {
  return checker.CheckInfo();
}

bool RunInitialize(Checker& checker, std::size_t) {
  checker.CheckInitialize();
  return true;
}

bool RunExtraStatic(Checker& checker, std::size_t) {
  checker.CheckExtraAfter();
  return true;
}

bool Checker::CheckName(const char* text, Phase phase, const char* what, std::string& shown) {
  if (text == nullptr) {
    report_.Line("FAIL", kIdentity,
                 std::string("PluginInfo gives no ") + what + " (a null pointer)");
    return false;
  }
  EnterPhase(phase, 0);
  const long length = LengthWithin(text, kLongestName);
  if (length < 0) {
    report_.Line("FAIL", kIdentity,
                 std::string("PluginInfo's ") + what + " has no NUL within " +
                     std::to_string(kLongestName + 1) + " bytes");
    return false;
  }
  if (length == 0) {
    report_.Line("FAIL", kIdentity, std::string("PluginInfo's ") + what + " is empty");
    return false;
  }
  shown = text::JsonString(Cp932ToUtf8(text));
  return true;
}

// PluginInfo twice, into records filled with two patterns: false (with its
// lines sent) if the module's name cannot be read, or the record is not
// one to read.
bool Checker::CheckInfo() {
  PluginInfoRecord first;
  PluginInfoRecord second;
  std::memset(&first, 0xAA, sizeof first);
  std::memset(&second, 0x55, sizeof second);
  EnterPhase(kPluginInfo, 0);
  const int32_t result1 = module_->pluginInfo(&first);
  const int32_t result2 = module_->pluginInfo(&second);
  const bool returnedOne = result1 == KCX_DONE && result2 == KCX_DONE;
  if (!returnedOne) {
    report_.Line("FAIL", kIdentity,
                 "PluginInfo: returns " + std::to_string(result1 != KCX_DONE ? result1 : result2) +
                     ", not 1");
  }
  const bool constant = InfoFieldsConstant(first, second);
  if (!returnedOne || !constant) return false;
  return CheckInfoValues(first);
}

// Filled with two patterns before the calls, a field written with a
// constant reads the same after both.
bool Checker::InfoFieldsConstant(const PluginInfoRecord& first, const PluginInfoRecord& second) {
  bool ok = true;
  auto fail = [&](const char* text) {
    report_.Line("FAIL", kIdentity, std::string("PluginInfo: ") + text);
    ok = false;
  };
  if (first.reserved != second.reserved) fail("leaves reserved unwritten, or not constant");
  if (first.versions != second.versions) fail("leaves versions unwritten, or not constant");
  if (first.name != second.name) fail("leaves name unwritten, or not constant");
  if (first.author != second.author) fail("leaves author unwritten, or not constant");
  if (first.extra != second.extra) fail("leaves extra unwritten, or not constant");
  return ok;
}

// The record's values: reserved 0, a name (the file's) and an author to
// read, and the static behind extra at 0. False if the name cannot be read.
bool Checker::CheckInfoValues(const PluginInfoRecord& info) {
  namespace fs = std::filesystem;
  bool ok = true;
  auto fail = [&](const std::string& text) {
    report_.Line("FAIL", kIdentity, "PluginInfo: " + text);
    ok = false;
  };
  if (info.reserved != 0) fail("reserved is " + std::to_string(info.reserved) + ", not 0");
  std::string name;
  std::string author;
  const bool named = CheckName(info.name, kReadingName, "name", name);
  const bool authored = CheckName(info.author, kReadingAuthor, "author", author);
  ok = ok && named && authored;
  if (named && !text::EqualsIgnoreCase(info.name, TextOf(PathOf(plan_.path).stem()))) {
    fail("the model is named " + name + ", but the file " + TextOf(PathOf(plan_.path).filename()));
  }
  // A name the host keeps for a notation of its own: the module loads, but
  // what is typed under its name goes to the host's notation. (A CSS name
  // keeps only the bare name: its values are still typed under it, so it
  // is told, not warned of.)
  if (named) {
    if (const std::optional<KeptName> kept = KeptNameOf(info.name)) {
      report_.Line(kept->takesValues ? "warn" : "info", kIdentity,
                   "the model is named " + name + ", a name the host keeps for its " +
                       std::string(kept->notation) +
                       " notation: " + KeptNameNote(*kept, Cp932ToUtf8(info.name)));
    }
  }
  std::string extra = "extra null";
  extra_ = static_cast<const volatile uint32_t*>(info.extra);
  if (extra_ != nullptr) {
    EnterPhase(kReadingExtra, 0);
    const uint32_t held = *extra_;
    extra = "extra holds " + std::to_string(held);
    if (held != 0) fail("the static behind extra holds " + std::to_string(held) + ", not 0");
  }
  if (ok) {
    report_.Line("ok", kIdentity,
                 "PluginInfo: " + name + " by " + author + ", versions " +
                     std::to_string(info.versions & 0xFFFFu) + " (low half) and " +
                     std::to_string(info.versions >> 16) + " (high half), " + extra);
  }
  return named;
}

void Checker::CheckInitialize() {
  BeginCheck(kInitialize);
  if (module_->pluginInitialize == nullptr) {
    report_.Line("ok", kInitialize, "PluginInitialize: none exported (it is optional)");
    return;
  }
  PluginHostInfo host{};
  host.iniPath = plan_.missingIniForModule.c_str();
  EnterPhase(kPluginInitialize, 0);
  const int32_t result = module_->pluginInitialize(&host);
  if (result != KCX_DONE) {
    report_.Line("FAIL", kInitialize,
                 "PluginInitialize returns " + std::to_string(result) + ", not 1");
  } else {
    report_.Line("ok", kInitialize,
                 "PluginInitialize returns 1 (given a settings file that does not exist)");
  }
}

void Checker::CheckExtraAfter() {
  BeginCheck(kExtraCheck);
  if (extra_ == nullptr) {
    report_.Line("ok", kExtraCheck, "PluginInfo's extra is null: no static to watch");
    return;
  }
  EnterPhase(kExtraAfter, 0);
  WatchExtra([] { return std::string("the calls"); });
  if (!ReportFinding("FAIL", kExtraCheck, extraWrites_, "call", "calls")) {
    report_.Line("ok", kExtraCheck,
                 "the static behind extra held 0 each time it was looked at: after each of " +
                     CountText(extraLooks_ - 1, "call", "calls") +
                     " into the module that gave it, and at the end");
  }
}

}  // namespace kcx::host::check
