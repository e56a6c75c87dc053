// The named colours of CSS Color Level 4, and the nearest name to a misspelt
// one, for the host's colour input.
#ifndef KCX_HOST_CSS_COLOURS_H
#define KCX_HOST_CSS_COLOURS_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kcx::host {

struct NamedColour {
  std::string_view name;  // lower case, as CSS writes it
  uint32_t rgb;           // 0xRRGGBB
};

// All 148 names, sorted by name; "grey" and "gray" spellings are separate
// entries of the same colour, as in CSS.
std::span<const NamedColour> CssColours();

// The colour named `name` in any letter case, or null.
const NamedColour* FindCssColour(std::string_view name);

// Of `candidates`, the one nearest to `typed` (fewest letters inserted,
// deleted, changed or swapped with a neighbour, in any letter case; a name
// that `typed` begins counts as one letter away), or "" when none is near
// enough to be what was meant. Of equally near ones, the first.
std::string_view NearestName(std::string_view typed, std::span<const std::string_view> candidates);

}  // namespace kcx::host

#endif  // KCX_HOST_CSS_COLOURS_H
