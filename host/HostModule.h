// HostModule — libondrel-host.so, the host's commands (everything of ondrel-host but a notify
// through the session service), which the ondrel-host program loads on first use, so that its
// start pays neither for the extension nor for the XML, SQLite and Nettle libraries when it does
// not need them.
//
// The module's one exported function runs a parsed command line (CommandLine) with the host in
// this process (HostCommands, ConfigCommand) and returns the exit status; the program and the
// module are built together from the same sources, so the options pass as they are.
// executableDir is the program's folder, for the default library and applet folder. Call once,
// from the main thread.
#pragma once

#include "host/CommandLine.h"

namespace ondrel::host {

using HostModuleEntry = int (*)(HostOptions const* options, char const* executableDir);
inline constexpr char kHostModuleFile[] = "libondrel-host.so";
inline constexpr char kHostModuleEntry[] = "ondrel_host_run";

}  // namespace ondrel::host
