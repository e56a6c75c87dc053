// The check's progress line (progress.h), drawn from the child's shared
// words as the parent watches it.
#include "check/progress.h"

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "check/shared.h"
#include "notation/notation_text.h"
#include "system/child_process.h"
#include "text/escape.h"

namespace kcx::host::check {
namespace {

// Shown at the first look, at each new check and at most four times a second.
struct Progress {
  std::string file;
  std::string doing;  // the check under way, as last shown
  std::chrono::steady_clock::time_point shown{};
  bool any = false;
};
Progress progress;

void ShowProgress(const volatile uint32_t* words) {
  const uint32_t check = words[kCheck];
  if (check >= kCheckCount) return;
  const uint32_t phase = words[kPhase];
  // The sweep goes from RGBtoX to the round trip and back at every colour.
  const bool sweeping =
      phase == kRgbToX || phase == kReadingText || phase == kRoundTrip || phase == kOtherKind;
  const std::string doing = sweeping ? "rgbtox-sweep" : kChecks[check].id;
  const auto now = std::chrono::steady_clock::now();
  if (doing == progress.doing && now - progress.shown < std::chrono::milliseconds(250)) return;
  progress.doing = doing;
  progress.shown = now;
  progress.any = true;
  std::string text = "kcxhost check: " + progress.file + ": " + doing;
  if (sweeping) {
    // The child's own count of how far the sweep has got, which only grows
    // (its colours are in no order once it samples them).
    text += " " + std::to_string(words[kShare] / 10) + "%";
  } else if (phase == kReload) {
    text += " round " + std::to_string(words[kSubject]);
  }
  std::fprintf(stderr, "\r%s\x1b[K", text::ForTerminal(text).c_str());
  std::fflush(stderr);
}

bool (*takeLines)() = nullptr;
bool progressShown = false;

void Watch(const volatile uint32_t* words) {
  if (takeLines != nullptr) takeLines();
  if (progressShown) ShowProgress(words);
}

}  // namespace

void ClearProgress() {
  if (!progress.any) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  progress.doing.clear();  // drawn again at the next look
}

void BeginProgress(const std::string& file, bool shown, bool (*lines)()) {
  progress.file = file;
  progressShown = shown;
  takeLines = lines;
  if (shown || lines != nullptr) CurrentWatchHook() = Watch;
}

void EndProgress() {
  CurrentWatchHook() = nullptr;
  if (progress.any) std::fputs("\r\x1b[K", stderr);
  progress = Progress();
}

}  // namespace kcx::host::check
