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
  // "prefs check": SQLite's integrity check; 0 and "ok" when sound, 1 with the problems.
  int prefsCheck();
  // One reply per input line, in order: the answer to a command document, or an error reply
  // (message "Error", <error><line>N</line><reason>TEXT</reason></error>) for any other line;
  // an empty line is Enter for a terminal notification. See README.md.
  int session(HostOptions const& options);
  int serve(HostOptions const& options);

  std::string mExecutableDir;
};

}  // namespace ondrel::host
