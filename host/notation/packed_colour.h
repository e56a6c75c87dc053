// A colour packed into one 24-bit number. Two orders meet in this project,
// and each has its helper, named for it:
// - 0xRRGGBB, red in the highest byte, as CSS and hex codes write a colour:
//   the CSS colour table, and the order in which `check` and `plane` go
//   through all 2^24 colours;
// - 0xBBGGRR, red in the lowest byte, as DWORD packs a colour: the order in
//   which the tests and the benchmarks go through them.
#ifndef KCX_HOST_PACKED_COLOUR_H
#define KCX_HOST_PACKED_COLOUR_H

#include <cstdint>

#include "plugin_interface.h"

namespace kcx::host {

constexpr RGBColor FromRRGGBB(uint32_t packed) {
  return {(packed >> 16) & 0xFFu, (packed >> 8) & 0xFFu, packed & 0xFFu};
}

constexpr RGBColor FromBBGGRR(uint32_t packed) {
  return {packed & 0xFFu, (packed >> 8) & 0xFFu, (packed >> 16) & 0xFFu};
}

}  // namespace kcx::host

#endif  // KCX_HOST_PACKED_COLOUR_H
