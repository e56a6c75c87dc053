// The benchmark rows of HLS: one per scale, each with the module put on that
// scale through its setting, and the compute limit on the same scale.
#ifndef KCX_HLS_HLS_BENCH_H
#define KCX_HLS_HLS_BENCH_H

#include "hls/hls.h"
#include "hls/hls_setting.h"
#include "model_records.h"

namespace kcx::hls {

struct BenchLimit {
  bool percent;
  int32_t RgbToX(const RGBColor* color, XValue* value) const {
    return RgbToXRecord(*color, *value, percent);
  }
  int32_t XtoRgb(const XValue* value, RGBColor* color) const {
    return XtoRgbRecord(*value, *color, percent);
  }
};

template <typename Add>
void AddBenchRows(Add& add) {
  constexpr bench::Target kTarget{2.2, 2.2};
  add(bench::ModelRow{"HLS 0-255", "HLS", kTarget, {kSettingsSection, kSettingsKey, 0}},
      BenchLimit{false});
  add(bench::ModelRow{"HLS 0-100", "HLS", kTarget, {kSettingsSection, kSettingsKey, 1}},
      BenchLimit{true});
}

}  // namespace kcx::hls

#endif  // KCX_HLS_HLS_BENCH_H
