#include "modules/setting_file_lock.h"

namespace kcx::host {

// The Windows settings functions take no lock, and a replaced file keeps no
// other names: nothing to tell before the write.
std::string WhyNotReplaceable(const std::string&) {
  return std::string();
}

}  // namespace kcx::host
