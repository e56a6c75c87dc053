// What every model's PluginInfo shares, as the host reads it. Each model's
// own versions and `extra` are asserted in that model's test.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "test_support.h"

namespace {

using kcx::built::BuiltModel;

class Identity : public ::testing::TestWithParam<BuiltModel> {};

// Called twice over different leftovers, PluginInfo writes the same five
// values both times: reserved 0, the model's name (the file's), an author,
// and an `extra` that is null or a 4-byte static holding 0.
TEST_P(Identity, PluginInfoWritesTheSameConstantsEveryTime) {
  const BuiltModel& model = GetParam();
  std::unique_ptr<kcx::host::PluginModule> module = kcx::test::LoadModule(model.name);
  ASSERT_NE(module, nullptr);
  int marker = 0;
  PluginInfoRecord first{99, 99, nullptr, nullptr, &marker};
  PluginInfoRecord second{0xFFFFFFFF, 0xFFFFFFFF, "x", "y", nullptr};
  ASSERT_EQ(module->pluginInfo(&first), 1);
  ASSERT_EQ(module->pluginInfo(&second), 1);
  for (const PluginInfoRecord* info : {&first, &second}) {
    EXPECT_EQ(info->reserved, 0u);
    EXPECT_STREQ(info->name, model.name);
    ASSERT_NE(info->author, nullptr);
    EXPECT_GT(std::strlen(info->author), 0u);
    if (info->extra != nullptr) {
      EXPECT_EQ(*static_cast<const uint32_t*>(info->extra), 0u);
    }
  }
  EXPECT_EQ(first.versions, second.versions);
  EXPECT_EQ(first.name, second.name);
  EXPECT_EQ(first.author, second.author);
  EXPECT_EQ(first.extra, second.extra);
}

// Every product model is by the same author.
TEST(Identity, TheProductModelsShareTheirAuthor) {
  for (const char* model : kcx::test::kProductModels) {
    std::unique_ptr<kcx::host::PluginModule> module = kcx::test::LoadModule(model);
    ASSERT_NE(module, nullptr);
    PluginInfoRecord info{};
    ASSERT_EQ(module->pluginInfo(&info), 1);
    EXPECT_STREQ(info.author, "Talvek") << model;
  }
}

INSTANTIATE_TEST_SUITE_P(Models, Identity, ::testing::ValuesIn(kcx::test::kBuiltModels),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
