// What the deliberately broken test modules share: a small correct model
// (each channel's complement, as CMY has it) that each module breaks in one
// way, so that `kcxhost check` has exactly one fault to find in each.
#ifndef KCX_TESTS_BROKEN_MODULE_H
#define KCX_TESTS_BROKEN_MODULE_H

#include "plugin_interface.h"

namespace kcx::broken {

inline int32_t Identify(PluginInfoRecord* info, const char* name) {
  info->reserved = 0;
  info->versions = KcxVersions(1, 2);
  info->name = name;
  info->author = "Test";
  info->extra = nullptr;
  return KCX_DONE;
}

inline int32_t Complement(const RGBColor* color, XValue* value) {
  value->kind = ThreeNumbers;
  value->component1 = 255 - static_cast<int32_t>(color->red);
  value->component2 = 255 - static_cast<int32_t>(color->green);
  value->component3 = 255 - static_cast<int32_t>(color->blue);
  return KCX_DONE;
}

inline bool InRange(int32_t component) {
  return component >= 0 && component <= 255;
}

// Writes nothing unless all three components are in range.
inline int32_t Restore(const XValue* value, RGBColor* color) {
  if (!InRange(value->component1) || !InRange(value->component2) || !InRange(value->component3))
    return KCX_REFUSED;
  color->red = static_cast<uint32_t>(255 - value->component1);
  color->green = static_cast<uint32_t>(255 - value->component2);
  color->blue = static_cast<uint32_t>(255 - value->component3);
  return KCX_DONE;
}

}  // namespace kcx::broken

#endif  // KCX_TESTS_BROKEN_MODULE_H
