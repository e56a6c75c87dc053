/*
 * Finds whether a model's name collides with a word or notation the host reads itself, and words
 * the note that tells the user what still works. KeptNameOf picks the collision, and KeptNameNote
 * turns that result and the name as shown into one sentence, so its branches must match the
 * results KeptNameOf can give.
 */
#include "notation/kept_names.h"

#include "notation/css_colours.h"
#include "text/ascii.h"

namespace kcx::host {

std::optional<KeptName> KeptNameOf(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (text::EqualsIgnoreCase(name, "RGB")) return KeptName{"RGB", true};
  if (text::EqualsIgnoreCase(name, "HEX")) return KeptName{"HEX", true};
  // "all" is every model in convert's --to.
  if (text::EqualsIgnoreCase(name, "all")) return KeptName{"--to all", true};
  // A first character that is ASCII but no letter starts an RGB colour
  // ("10,20,30", "#0A141E"); a non-ASCII one may start a name.
  const auto first = static_cast<unsigned char>(name[0]);
  const bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
  if (first < 0x80 && !letter) return KeptName{"RGB", true};
  // Only the bare word is lost here: SplitColourInput looks up a CSS name when no value follows,
  // so "red=5" still reaches the model.
  if (FindCssColour(name) != nullptr) return KeptName{"CSS", false};
  return std::nullopt;
}

std::string KeptNameNote(const KeptName& kept, std::string_view shown) {
  const std::string name(shown);
  if (!kept.takesValues) {
    const NamedColour* css = FindCssColour(shown);
    return name + " alone is the CSS colour " + std::string(css != nullptr ? css->name : shown) +
           "; its values are typed as " + name + "=VALUE";
  }
  // Must come before the last return, which would wrongly say that all=VALUE cannot be typed.
  if (kept.notation == "--to all") {
    return "convert --to " + name + " means every model, not this one; its values are typed as " +
           name + "=VALUE";
  }
  // "RGB" is also the result for a name such as "3D", so the name itself tells the two cases
  // apart.
  if (kept.notation == "RGB" && !text::EqualsIgnoreCase(shown, "RGB")) {
    return "its values cannot be typed by its name: " + name +
           "=VALUE reads as an RGB colour, as a name that starts with no letter does";
  }
  return "its values cannot be typed by its name: " + name + "=VALUE and convert --to " + name +
         " are the host's own " + std::string(kept.notation) + " notation";
}

}  // namespace kcx::host
