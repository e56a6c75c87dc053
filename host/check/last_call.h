// What the check's child was doing when the module crashed or hung, read
// back from the words it shares with the parent (shared.h): the call under
// way, and the colour or value it was given, for the report.
#ifndef KCX_HOST_CHECK_LAST_CALL_H
#define KCX_HOST_CHECK_LAST_CALL_H

#include <cstdint>
#include <string>
#include <vector>

namespace kcx::host::check {

// The call under way, as a report says it after "crashed (...)": "in RGBtoX
// of colour 1,2,3 (#010203)". `seed` is that of the random values.
std::string WhatItWasDoing(const std::vector<uint32_t>& words, uint64_t seed);

// The colour or value the module was given, for the report's inputs; "" if
// it was given none.
std::string InputInWords(const std::vector<uint32_t>& words);

}  // namespace kcx::host::check

#endif  // KCX_HOST_CHECK_LAST_CALL_H
