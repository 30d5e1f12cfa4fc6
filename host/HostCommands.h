// HostCommands — the commands of ondrel-host (see CommandLine.h), each returning the process's
// exit status: 0 success, 1 failure (the reason on standard error), 2 bad usage.
// Call from the main thread; each command builds and tears down its own peers and host.
#pragma once

#include <string>

#include "host/CommandLine.h"

namespace ondrel::host {

class HostCommands {
 public:
  // Folder of the running executable, for the default library and applet folder.
  explicit HostCommands(std::string executableDir);

  int run(HostOptions const& options);

  // $XDG_CONFIG_HOME/ondrel when XDG_CONFIG_HOME is an absolute path, else ~/.config/ondrel.
  static std::string ConfigFolder();
  // ONDREL_SUITE_APP_ID when set and not empty, else the build's default.
  static std::string SuiteAppID();

 private:
  int notify(HostOptions const& options);
  int prefs(HostOptions const& options);
  int session(HostOptions const& options);
  int serve(HostOptions const& options);

  std::string mExecutableDir;
};

}  // namespace ondrel::host
