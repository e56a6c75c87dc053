// The fixture of a model's own tests: its built module, loaded as a host
// loads it before each test. `using CmyModule = kcx::test::ModuleFixture<"CMY">;`
// then TEST_F(CmyModule, ...), or derive from it to add the model's helpers.
#ifndef KCX_TESTS_COMMON_MODULE_FIXTURE_H
#define KCX_TESTS_COMMON_MODULE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

#include "modules/plugin_loader.h"
#include "test_support.h"

namespace kcx::test {

// A model name as a template argument.
template <std::size_t N>
struct ModelName {
  char text[N];
  constexpr ModelName(const char (&name)[N]) {  // NOLINT: implicit, for <"CMY">
    for (std::size_t i = 0; i < N; ++i) text[i] = name[i];
  }
};

template <ModelName kModel>
class ModuleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadModule(kModel.text);
    ASSERT_NE(module_, nullptr) << kModel.text;
  }

  std::unique_ptr<host::PluginModule> module_;
};

}  // namespace kcx::test

#endif  // KCX_TESTS_COMMON_MODULE_FIXTURE_H
