/*
 * Turns the stage and reading numbers of a module worker into words for fault messages.
 */
#include "modules/worker_wire.h"

namespace kcx::host::wire {
namespace {

// Null for a stage that is not inside an export, which StagePlace then words itself.
const char* StageExport(uint32_t stage) {
  switch (stage) {
    case kInPluginInfo:
      return "PluginInfo";
    case kInPluginInitialize:
      return "PluginInitialize";
    case kInRgbToX:
      return "RGBtoX";
    case kInXtoRgb:
      return "XtoRGB";
    case kInColorSetting:
      return "ColorSetting";
    default:
      return nullptr;
  }
}

}  // namespace

// The leading space lets the result follow a verb directly: "crashed" becomes "crashed in RGBtoX".
std::string StagePlace(uint32_t stage) {
  if (const char* name = StageExport(stage)) return std::string(" in ") + name;
  if (stage == kLoading) return " while being loaded";
  if (stage == kUnloading) return " while being unloaded";
  return " between calls";
}

// Null when no module string was being read.
const char* ReadingName(uint32_t reading) {
  switch (reading) {
    case kReadingName:
      return "name";
    case kReadingAuthor:
      return "author";
    case kReadingText:
      return "text";
    default:
      return nullptr;
  }
}

}  // namespace kcx::host::wire
