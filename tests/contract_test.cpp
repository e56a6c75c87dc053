// Every model's .def file keeps to the module contract: it lists each export
// the contract requires and nothing the contract does not name. (That the
// built file exports exactly its .def is the exports test; which optional
// exports a model has is asserted in that model's own test.)
#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

INSTANTIATE_TEST_SUITE_P(Models, Contract, ::testing::ValuesIn(kcx::test::kBuiltModels),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
