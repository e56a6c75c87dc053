// The product models this build makes, in display order, from the build's
// list of its models.
#include <array>
#include <cstddef>

#include "kcx_built_models.h"
#include "modules/model_description.h"

namespace kcx::host {

namespace {
constexpr auto kKnownModels = [] {
  std::array<KnownModel, std::size(built::kKnownModels)> known{};
  for (std::size_t i = 0; i < known.size(); ++i) {
    known[i] = {built::kKnownModels[i].name, built::kKnownModels[i].description};
  }
  return known;
}();
}  // namespace

std::span<const KnownModel> KnownModels() {
  return kKnownModels;
}

}  // namespace kcx::host
