// The benchmark row of YUV.
#ifndef KCX_YUV_YUV_BENCH_H
#define KCX_YUV_YUV_BENCH_H

#include "model_records.h"
#include "yuv/yuv.h"

namespace kcx::yuv {

template <typename Add>
void AddBenchRows(Add& add) {
  add(bench::ModelRow{"YUV", "YUV", {1.8, 1.8}},
      bench::RecordLimit<&RgbToXRecord, &XtoRgbRecord>{});
}

}  // namespace kcx::yuv

#endif  // KCX_YUV_YUV_BENCH_H
