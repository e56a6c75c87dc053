// Comparing and printing the records at the module boundary, for the tests
// and the fuzzers' messages.
#ifndef KCX_TESTS_COMMON_RECORDS_H
#define KCX_TESTS_COMMON_RECORDS_H

#include <ostream>

#include "plugin_interface.h"

inline std::ostream& operator<<(std::ostream& out, const RGBColor& c) {
  return out << "(" << c.red << ", " << c.green << ", " << c.blue << ")";
}

inline bool operator==(const RGBColor& a, const RGBColor& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

#endif  // KCX_TESTS_COMMON_RECORDS_H
