// Every module's identity through PluginInfo, as the host reads it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "test_support.h"

namespace {

struct IdentityCase {
  // model    versions (high half, low half)   extra: null, or a 4-byte static holding 0
  const char* model;
  uint32_t versions;
  bool hasExtra;
};

void PrintTo(const IdentityCase& c, std::ostream* out) {
  *out << c.model;
}

constexpr IdentityCase kIdentities[] = {
    {"HLS", 0x00650064u, false},   {"CMYK", 0x00640065u, true}, {"YUV", 0x00640064u, true},
    {"DWORD", 0x00650064u, false}, {"CMY", 0x00650064u, false},
};

class Identity : public ::testing::TestWithParam<IdentityCase> {};

// Called twice over different leftovers, PluginInfo writes the same five
// values both times.
TEST_P(Identity, PluginInfoWritesTheSameConstantsEveryTime) {
  const IdentityCase& c = GetParam();
  std::unique_ptr<kcx::PluginModule> module = kcx::test::LoadModule(c.model);
  ASSERT_NE(module, nullptr);
  int marker = 0;
  PluginInfoRecord first{99, 99, nullptr, nullptr, &marker};
  PluginInfoRecord second{0xFFFFFFFF, 0xFFFFFFFF, "x", "y", nullptr};
  ASSERT_EQ(module->pluginInfo(&first), 1);
  ASSERT_EQ(module->pluginInfo(&second), 1);
  for (const PluginInfoRecord* info : {&first, &second}) {
    EXPECT_EQ(info->reserved, 0u);
    EXPECT_EQ(info->versions, c.versions);
    EXPECT_STREQ(info->name, c.model);
    EXPECT_STREQ(info->author, "Talvek");
    if (c.hasExtra) {
      ASSERT_NE(info->extra, nullptr);
      EXPECT_EQ(*static_cast<const uint32_t*>(info->extra), 0u);
    } else {
      EXPECT_EQ(info->extra, nullptr);
    }
  }
  EXPECT_EQ(first.name, second.name);
  EXPECT_EQ(first.author, second.author);
  EXPECT_EQ(first.extra, second.extra);
}

INSTANTIATE_TEST_SUITE_P(Modules, Identity, ::testing::ValuesIn(kIdentities),
                         [](const auto& info) { return std::string(info.param.model); });

}  // namespace
