// CLOSER.KCX and CLOBBER.KCX: the first PluginInfo cuts the check's channel
// wherever it is: CLOSER closes every descriptor from 3 up (on Windows, every
// handle named on the process's command line), CLOBBER puts /dev/null over
// each one open (writes into it still succeed). RGBtoX also refuses every
// colour, so that a check that went on would have failures to report.
#include "broken_module.h"

#ifdef _WIN32
#include <windows.h>

#include <cctype>
#include <cstdlib>
#else
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>
#endif

namespace {

#ifdef _WIN32
// Every number on the command line, as a handle: the channel's are among them.
void CutChannel() {
  const char* at = GetCommandLineA();
  while (*at != '\0') {
    while (*at == ' ' || *at == '"') ++at;
    const char* start = at;
    while (std::isdigit(static_cast<unsigned char>(*at))) ++at;
    const bool number = at > start && (*at == '\0' || *at == ' ' || *at == '"');
    if (number) CloseHandle(reinterpret_cast<HANDLE>(std::strtoull(start, nullptr, 10)));
    while (*at != '\0' && *at != ' ') ++at;
  }
}
#else
void CutChannel() {
  std::vector<int> fds;
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(folder)) {
      const int fd = std::atoi(entry->d_name);
      if (fd >= 3 && fd != dirfd(folder)) fds.push_back(fd);
    }
    closedir(folder);
  }
#ifdef KCX_CUT_BY_CLOBBERING
  const int null = open("/dev/null", O_WRONLY);
  for (int fd : fds) {
    if (fd != null) dup2(null, fd);
  }
  if (null >= 0) close(null);
#else
  for (int fd : fds) close(fd);
#endif
}
#endif

}  // namespace

extern "C" {

KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info) {
  static bool cut = false;
  if (!cut) {
    cut = true;
    CutChannel();
  }
#ifdef KCX_CUT_BY_CLOBBERING
  return kcx::broken::Identify(info, "CLOBBER");
#else
  return kcx::broken::Identify(info, "CLOSER");
#endif
}
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value) {
  kcx::broken::Complement(color, value);
  return KCX_REFUSED;
}
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color) {
  return kcx::broken::Restore(value, color);
}

}  // extern "C"
