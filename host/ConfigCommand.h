// ConfigCommand — "ondrel-host config redirect URL": prints what URL is redirected to with the
// installed local configuration ($XDG_CONFIG_HOME/ondrel/ZelConfig.xml, see
// docs/local-configuration.md).
//
// The configuration is loaded by the extension's own PrefsManagerWrapper (linked from
// libondrel.so), whose "GetLocalConfigXmlPath" request is answered by the host's
// PreferencesPeer, so the answer is the one the extension gives inside a running host. The
// preferences database is neither opened nor created. Call from the main thread, one at a time.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace ondrel::host {

class ConfigCommand {
 public:
  // True when the command line asks for this command (its first argument is "config").
  static bool Handles(std::vector<std::string> const& args);
  // Runs it and returns the exit status: 0 with the URL it becomes (the URL itself when no
  // redirection applies) on `out`; 1 when the configuration cannot be loaded; 2 for bad usage.
  // Reasons go to `err`.
  static int Run(std::vector<std::string> const& args, FILE* out, FILE* err);
  static std::string Usage();
};

}  // namespace ondrel::host
