// Helpers shared by the tests: loading a built module as the host does, and
// printing the records in failure messages.
#ifndef KCX_TESTS_TEST_SUPPORT_H
#define KCX_TESTS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "plugin_interface.h"
#include "plugin_loader.h"

namespace kcx::test {

// The full path of a built module, such as ModulePath("HLS") for HLS.KCX.
inline std::string ModulePath(const std::string& model) {
  return std::string(KCX_MODULE_DIR) + "/" + model + ".KCX";
}

// Loads a built module; a test that cannot load it fails at once. A module is
// freshly loaded (its statics at their initial values) when no other handle to
// it is open.
inline std::unique_ptr<PluginModule> LoadModule(const std::string& model) {
  std::string error;
  std::unique_ptr<PluginModule> module = PluginModule::Load(ModulePath(model), error);
  if (module == nullptr) ADD_FAILURE() << error;
  return module;
}

// What the host left in a record before a call, so that a test can see which
// fields the call wrote.
inline constexpr RGBColor kHostColor{0xDEADBEEF, 0x12345678, 0xCAFEF00D};
inline constexpr const char* kHostText = "host's text";

// Values of kind to try XtoRGB with: it must give the same result for each.
inline constexpr int32_t kKinds[] = {0, SingleNumber, ThreeNumbers, Text, -1};

}  // namespace kcx::test

inline std::ostream& operator<<(std::ostream& out, const RGBColor& c) {
  return out << "(" << c.red << ", " << c.green << ", " << c.blue << ")";
}

inline bool operator==(const RGBColor& a, const RGBColor& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

#endif  // KCX_TESTS_TEST_SUPPORT_H
