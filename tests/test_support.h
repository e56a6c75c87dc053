// Helpers shared by the tests: loading a built module as the host does, and
// printing the records in failure messages.
#ifndef KCX_TESTS_TEST_SUPPORT_H
#define KCX_TESTS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <stdlib.h>
#include <unistd.h>
#endif

#include "common/records.h"
#include "kcx_built_models.h"
#include "modules/plugin_loader.h"
#include "plugin_interface.h"

namespace kcx::test {

// Every model the build makes (product models in display order, then the
// test-only ones), for the tests that go over all of them.
inline constexpr std::span<const built::BuiltModel> kBuiltModels = built::kModels;

// The models the build ships, in display order: what a user's plug-in
// folder holds.
inline const std::vector<const char*> kProductModels = [] {
  std::vector<const char*> names;
  for (const built::BuiltModel& model : built::kModels) {
    if (!model.testOnly) names.push_back(model.name);
  }
  return names;
}();

// The full path of a built module, such as ModulePath("HLS") for HLS.KCX.
inline std::string ModulePath(std::string_view model) {
  for (const built::BuiltModel& built : built::kModels) {
    if (built.name == model) return built.path;
  }
  return std::string(KCX_MODULE_DIR) + "/" + std::string(model) + ".KCX";
}

// Whether the model's .def lists `name` among its exports.
inline bool Exports(const built::BuiltModel& model, std::string_view name) {
  for (const char* exported : model.exports) {
    if (exported == name) return true;
  }
  return false;
}

// Loads a built module; a test that cannot load it fails at once. A module is
// freshly loaded (its statics at their initial values) when no other handle to
// it is open.
inline std::unique_ptr<host::PluginModule> LoadModule(std::string_view model) {
  std::string error;
  std::unique_ptr<host::PluginModule> module = host::PluginModule::Load(ModulePath(model), error);
  if (module == nullptr) ADD_FAILURE() << error;
  return module;
}

// A model's own identity, as PluginInfo gives it: `versions` as the whole
// 32-bit field, and whether `extra` points at a 4-byte static holding 0 (or
// is null). What every model's PluginInfo shares is tested for all of them.
inline void ExpectIdentity(std::string_view model, uint32_t versions, bool hasExtra) {
  const std::unique_ptr<host::PluginModule> module = LoadModule(model);
  ASSERT_NE(module, nullptr);
  PluginInfoRecord info{};
  ASSERT_EQ(module->pluginInfo(&info), 1);
  EXPECT_EQ(info.versions, versions) << model;
  if (hasExtra) {
    ASSERT_NE(info.extra, nullptr) << model;
    EXPECT_EQ(*static_cast<const uint32_t*>(info.extra), 0u) << model;
  } else {
    EXPECT_EQ(info.extra, nullptr) << model;
  }
}

// A folder of the test's own, made afresh in the temporary folder ($TMPDIR)
// and removed with everything in it when the object goes: when the test
// ends, also when it fails, and whatever a child process put in it. Only the
// process that made it removes it, not a forked child on its way out. The
// path is empty if no folder could be made.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix = "kcx-test") {
    std::error_code failure;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(failure);
    if (failure) return;
#ifdef _WIN32
    std::random_device seed;
    std::mt19937 pick(seed());
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      std::filesystem::path folder = temp / (prefix + "-" + std::to_string(pick()));
      if (std::filesystem::create_directory(folder, failure)) path_ = folder;
    }
    owner_ = _getpid();
#else
    std::string pattern = (temp / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    owner_ = getpid();
#endif
  }
  ~ScratchFolder() {
#ifdef _WIN32
    const bool owner = _getpid() == owner_;
#else
    const bool owner = getpid() == owner_;
#endif
    std::error_code ignored;
    if (owner && !path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const {
    return path_;
  }

 private:
  std::filesystem::path path_;
  long owner_ = 0;
};

// What the host left in a record before a call, so that a test can see which
// fields the call wrote.
inline constexpr RGBColor kHostColor{0xDEADBEEF, 0x12345678, 0xCAFEF00D};
inline constexpr const char* kHostText = "host's text";

// Values of kind to try XtoRGB with: it must give the same result for each.
inline constexpr int32_t kKinds[] = {0, SingleNumber, ThreeNumbers, Text, -1};

}  // namespace kcx::test

#endif  // KCX_TESTS_TEST_SUPPORT_H
