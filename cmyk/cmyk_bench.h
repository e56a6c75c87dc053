// The benchmark row of CMYK. Its compute limit writes its texts into a buffer
// of its own, as the module writes into its.
#ifndef KCX_CMYK_CMYK_BENCH_H
#define KCX_CMYK_CMYK_BENCH_H

#include "cmyk/cmyk.h"
#include "model_records.h"

namespace kcx::cmyk {

inline char benchText[kTextBufferSize];

struct BenchLimit {
  int32_t RgbToX(const RGBColor* color, XValue* value) const {
    return RgbToXRecord(*color, *value, benchText);
  }
  int32_t XtoRgb(const XValue* value, RGBColor* color) const {
    return XtoRgbRecord(*value, *color);
  }
};

template <typename Add>
void AddBenchRows(Add& add) {
  add(bench::ModelRow{"CMYK", "CMYK", {3.0, 3.5}}, BenchLimit{});
}

}  // namespace kcx::cmyk

#endif  // KCX_CMYK_CMYK_BENCH_H
