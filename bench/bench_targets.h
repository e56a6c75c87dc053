// What the conversion benchmarks share, the native one and the 32-bit Windows
// one: a row as a model's benchmark header describes it (each model's
// <model>_bench.h, collected by the build into kcx_built_benches.h), and the
// targets common to every row.
#ifndef KCX_BENCH_BENCH_TARGETS_H
#define KCX_BENCH_BENCH_TARGETS_H

#include <cstdint>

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

}  // namespace kcx::bench

#endif  // KCX_BENCH_BENCH_TARGETS_H
