// HostCommands — the commands of ondrel-host (see CommandLine.h), each returning the process's
// exit status: 0 success, 1 failure (the reason on standard error), 2 bad usage.
// Call from the main thread; each command builds and tears down its own peers and host.
#pragma once

#include <string>

#include "host/cli/CommandLine.h"

namespace ondrel::host {

class HostCommands {
 public:
  // Folder of the running program, where the default library and applet folder are found
  // (InstallLayout).
  explicit HostCommands(std::string programFolder);

  int run(HostOptions const& options);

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

  std::string mProgramFolder;
};

}  // namespace ondrel::host
