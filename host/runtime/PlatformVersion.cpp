/*
 * True only for a version below 10.8: "10.7.5" and "10" (read as 10.0) pass; "11", an unset
 * variable or unreadable text do not.
 */
#include "host/runtime/PlatformVersion.h"

#include <cstdio>
#include <cstdlib>

namespace ondrel::host {

bool PlatformVersion::ExtensionShowsNotifications() {
  char const* version = std::getenv("ONDREL_SYSTEM_VERSION");
  if (version == nullptr || version[0] == '\0')
    return false;
  int major = 0, minor = 0;
  if (std::sscanf(version, "%d.%d", &major, &minor) < 1)
    return false;
  return major < 10 || (major == 10 && minor < 8);
}

}  // namespace ondrel::host
