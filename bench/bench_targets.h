// The targets of the conversion benchmarks, shared by the native one and the
// 32-bit Windows one: each row's cost as a ratio to the call floor.
#ifndef KCX_BENCH_BENCH_TARGETS_H
#define KCX_BENCH_BENCH_TARGETS_H

namespace kcx::bench {

struct Target {
  double rgbToX;
  double xToRgb;
};

// The native build's targets, as ratios to the floor.
inline constexpr Target kHlsTarget{2.2, 2.2};
inline constexpr Target kCmykTarget{3.0, 3.5};
inline constexpr Target kYuvTarget{1.8, 1.8};
inline constexpr Target kPlainTarget{1.15, 1.15};  // DWORD and CMY

// The 32-bit Windows build pays for its calling convention (arguments on the
// stack, the callee pops them): each of its targets is the native one times
// this.
inline constexpr double kWin32Allowance = 1.25;

// Every row: shuffled colours at most this many times the ordered ones.
inline constexpr double kShuffledLimit = 1.1;

}  // namespace kcx::bench

#endif  // KCX_BENCH_BENCH_TARGETS_H
