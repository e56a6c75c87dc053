// Where the HLS module keeps its scale setting in the host's settings file:
// the module reads and writes this one key, and the host shows it.
#ifndef KCX_HLS_HLS_SETTING_H
#define KCX_HLS_HLS_SETTING_H

namespace kcx::hls {

inline constexpr char kSettingsSection[] = "Plug-in";
inline constexpr char kSettingsKey[] = "HlsRange0to100";

}  // namespace kcx::hls

#endif  // KCX_HLS_HLS_SETTING_H
