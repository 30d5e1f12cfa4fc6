// ConfigCommand — "ondrel-host config redirect URL": prints what URL is redirected to with the
// installed local configuration ($XDG_CONFIG_HOME/ondrel/ZelConfig.xml, see
// docs/local-configuration.md).
//
// The configuration is loaded by the extension's own PrefsManagerWrapper (linked from
// libondrel.so), whose "GetLocalConfigXmlPath" request is answered by the host's
// PreferencesPeer, so the answer is the one the extension gives inside a running host; --library
// and --applet-dir do not change it. The preferences database is neither opened nor created.
// Call from the main thread, one at a time.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace ondrel::host {

class ConfigCommand {
 public:
  // Runs the command's arguments ("config" and what follows it, options taken out) and returns
  // the exit status: 0 with the URL it becomes on `out` (the URL itself when no redirection
  // applies or there is no configuration file); 1 when the file is there but cannot be loaded;
  // 2 for bad usage. Reasons go to `err`.
  static int Run(std::vector<std::string> const& args, FILE* out, FILE* err);
  static std::string Usage();
};

}  // namespace ondrel::host
