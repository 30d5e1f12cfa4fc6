// PreferencesLocation — where the user's preferences live and under which application they are
// kept: the configuration folder ($XDG_CONFIG_HOME/ondrel when XDG_CONFIG_HOME is an absolute
// path, else ~/.config/ondrel), which also holds the local configuration ZelConfig.xml, and the
// suite's application identifier (ONDREL_SUITE_APP_ID when set and not empty, else the build's
// default). Read from the environment at each call. Stateless; any thread.
#pragma once

#include <string>

namespace ondrel::host {

class PreferencesLocation {
 public:
  static std::string Folder();
  static std::string SuiteAppID();
};

}  // namespace ondrel::host
