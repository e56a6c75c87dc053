// Every model's .def file keeps to the module contract: it lists each export
// the contract requires and nothing the contract does not name; and the
// module, loaded as a host loads it, offers exactly what its .def lists.
// (That the built file's symbol table holds exactly its .def is the exports
// test.)
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace {

using kcx::built::BuiltModel;

bool InContract(std::string_view name) {
  for (const kcx::host::ContractExport& contract : kcx::host::ContractExports()) {
    if (name == contract.name) return true;
  }
  return false;
}

class Contract : public ::testing::TestWithParam<BuiltModel> {};

TEST_P(Contract, TheDefFileListsTheRequiredExportsAndNothingBeyondTheContract) {
  const BuiltModel& model = GetParam();
  for (const kcx::host::ContractExport& contract : kcx::host::ContractExports()) {
    if (contract.required) {
      EXPECT_TRUE(kcx::test::Exports(model, contract.name))
          << model.name << "'s .def lacks the required " << contract.name;
    }
  }
  for (const char* name : model.exports) {
    EXPECT_TRUE(InContract(name)) << model.name << "'s .def lists " << name
                                  << ", which the contract does not name";
  }
}

// Loaded as a host loads it, the module offers exactly the exports its .def
// file lists, on Windows (where the aliases are made) as on Linux.
TEST_P(Contract, TheLoadedModuleOffersExactlyWhatItsDefFileLists) {
  const BuiltModel& model = GetParam();
  const std::unique_ptr<kcx::host::PluginModule> module = kcx::test::LoadModule(model.name);
  ASSERT_NE(module, nullptr) << model.name;
  std::vector<std::string> found = module->FoundExports();
  std::vector<std::string> listed(model.exports.begin(), model.exports.end());
  std::sort(found.begin(), found.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(found, listed) << model.name;
}

INSTANTIATE_TEST_SUITE_P(Models, Contract, ::testing::ValuesIn(kcx::test::kBuiltModels),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
