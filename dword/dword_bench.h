// The benchmark row of DWORD.
#ifndef KCX_DWORD_DWORD_BENCH_H
#define KCX_DWORD_DWORD_BENCH_H

#include "bench/bench_targets.h"
#include "dword/dword.h"

namespace kcx::dword {

template <typename Add>
void AddBenchRows(Add& add) {
  add(bench::ModelRow{"DWORD", "DWORD", {1.15, 1.15}},
      bench::RecordLimit<&RgbToXRecord, &XtoRgbRecord>{});
}

}  // namespace kcx::dword

#endif  // KCX_DWORD_DWORD_BENCH_H
