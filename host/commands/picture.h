// A picture as the host draws it: 8-bit RGB, rows from the top.
#ifndef KCX_HOST_PICTURE_H
#define KCX_HOST_PICTURE_H

#include <cstdint>
#include <vector>

namespace kcx::host {

struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width * height * 3 bytes
};

}  // namespace kcx::host

#endif  // KCX_HOST_PICTURE_H
