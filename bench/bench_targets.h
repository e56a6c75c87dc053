// What the conversion benchmarks share, the native one and the 32-bit Windows
// one: the targets common to every row, and the sweep over every colour. The
// rows themselves are each model's (its <model>_bench.h, in the records of
// model_records.h).
#ifndef KCX_BENCH_BENCH_TARGETS_H
#define KCX_BENCH_BENCH_TARGETS_H

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "model_records.h"
#include "plugin_interface.h"

namespace kcx::bench {

// The 32-bit Windows build pays for its calling convention (arguments on the
// stack, the callee pops them): each of its targets is the native one times
// this.
inline constexpr double kWin32Allowance = 1.25;

// Every row: shuffled colours at most this many times the ordered ones.
inline constexpr double kShuffledLimit = 1.1;

// Every row sweeps all 2^24 colours, chunk by chunk: 8192 colours' inputs and
// texts stay in the L2 cache of any current core, and a chunk lasts long
// enough (16 us or more) that reading the clock twice per chunk costs nothing
// measurable.
inline constexpr uint32_t kColourCount = 1u << 24;
inline constexpr uint32_t kChunk = 1u << 13;
static_assert(kColourCount % kChunk == 0);

// Colour number `index` of the sweep, red in its low byte.
inline RGBColor ColourAt(uint32_t index) {
  return {index & 0xFFu, (index >> 8) & 0xFFu, index >> 16};
}

// The shuffled order: every colour once, in an order no predictor can learn,
// the same in both benchmarks.
inline const std::vector<uint32_t>& ShuffledOrder() {
  static const std::vector<uint32_t> order = [] {
    std::vector<uint32_t> indices(kColourCount);
    std::iota(indices.begin(), indices.end(), 0u);
    std::mt19937 random(20240607u);
    std::shuffle(indices.begin(), indices.end(), random);
    return indices;
  }();
  return order;
}

}  // namespace kcx::bench

#endif  // KCX_BENCH_BENCH_TARGETS_H
