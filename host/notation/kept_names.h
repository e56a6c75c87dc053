// Names the host reads as its own notations before it looks for a model of
// that name: a module that PluginInfo names so is loaded and shown, but what
// is typed under its name goes to the host's notation. The one place that
// says which names these are, for the list of modules and for check.
#ifndef KCX_HOST_KEPT_NAMES_H
#define KCX_HOST_KEPT_NAMES_H

#include <optional>
#include <string>
#include <string_view>

namespace kcx::host {

struct KeptName {
  // The notation that takes the name: "RGB", "HEX", "CSS".
  std::string_view notation;
  // Whether it takes the name with a value too ("RGB=1,2,3", "--to HEX"), so
  // that the model's values cannot be typed by its name at all; false where
  // only the name alone is taken ("red" is CSS's red, "red=..." the model's).
  bool takesValues;
};

// Which of the host's notations takes `name`, a model's name as PluginInfo
// gives it (code page 932), in any letter case; none for a name that is the
// model's alone.
std::optional<KeptName> KeptNameOf(std::string_view name);

// One line for a module of such a name: "its values cannot be typed as
// RGB=VALUE or chosen by --to RGB: RGB is the host's own notation"; `shown`
// is its name as messages show it.
std::string KeptNameNote(const KeptName& kept, std::string_view shown);

}  // namespace kcx::host

#endif  // KCX_HOST_KEPT_NAMES_H
