// The benchmark row of CMY.
#ifndef KCX_CMY_CMY_BENCH_H
#define KCX_CMY_CMY_BENCH_H

#include "cmy/cmy.h"
#include "model_records.h"

namespace kcx::cmy {

template <typename Add>
void AddBenchRows(Add& add) {
  add(bench::ModelRow{"CMY", "CMY", {1.15, 1.15}},
      bench::RecordLimit<&RgbToXRecord, &XtoRgbRecord>{});
}

}  // namespace kcx::cmy

#endif  // KCX_CMY_CMY_BENCH_H
