// What the conversion benchmarks share, the native one and the 32-bit Windows
// one: a row as a model's benchmark header describes it (each model's
// <model>_bench.h, collected by the build into kcx_built_benches.h), the
// targets common to every row, and the sweep over every colour.
#ifndef KCX_BENCH_BENCH_TARGETS_H
#define KCX_BENCH_BENCH_TARGETS_H

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "plugin_interface.h"

namespace kcx::bench {

// A row's cost as a ratio to the call floor, per direction, in the native
// build.
struct Target {
  double rgbToX;
  double xToRgb;
};

// The setting a row runs with, put to the module as a host does: a settings
// file holding `[section]` and `key=value`, handed to PluginInitialize. No
// section: the row needs no setting.
struct Setting {
  const char* section = nullptr;
  const char* key = nullptr;
  int value = 0;
};

// One row of the table, for both directions: its name ("HLS 0-255"), the
// model whose module it calls, its target and its setting.
struct ModelRow {
  const char* name;
  const char* model;
  Target target;
  Setting setting{};
};

// The compute limit of a model whose record wrappers take nothing beyond the
// records: the wrappers the module's exports call, inlined into the loop.
template <auto toX, auto toRgb>
struct RecordLimit {
  int32_t RgbToX(const RGBColor* color, XValue* value) const { return toX(*color, *value); }
  int32_t XtoRgb(const XValue* value, RGBColor* color) const { return toRgb(*value, *color); }
};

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
