#include "host/peers/prefs/PreferencesLocation.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#ifndef ONDREL_HOST_DEFAULT_SUITE_APP_ID
#define ONDREL_HOST_DEFAULT_SUITE_APP_ID "com.ondrel.suite"
#endif

namespace ondrel::host {

std::string PreferencesLocation::Folder() {
  char const* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/')
    return std::string(xdg) + "/ondrel";
  char const* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    struct passwd* pw = getpwuid(getuid());
    home = pw != nullptr ? pw->pw_dir : "/";
  }
  return std::string(home) + "/.config/ondrel";
}

std::string PreferencesLocation::SuiteAppID() {
  char const* id = std::getenv("ONDREL_SUITE_APP_ID");
  return id != nullptr && id[0] != '\0' ? std::string(id) : ONDREL_HOST_DEFAULT_SUITE_APP_ID;
}

}  // namespace ondrel::host
