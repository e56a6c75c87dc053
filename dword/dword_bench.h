// The benchmark row of DWORD.
#ifndef KCX_DWORD_DWORD_BENCH_H
#define KCX_DWORD_DWORD_BENCH_H

#include "dword/dword.h"
#include "model_records.h"

namespace kcx::dword {

template <typename Add>
void AddBenchRows(Add& add) {
  add(bench::ModelRow{"DWORD", "DWORD", {1.15, 1.15}},
      bench::RecordLimit<&RgbToXRecord, &XtoRgbRecord>{});
}

}  // namespace kcx::dword

#endif  // KCX_DWORD_DWORD_BENCH_H
