// HostModule — the modules that the ondrel-host program loads on first use, from the host's
// private folder (InstallLayout::ModuleFolder), so that its start pays neither for the
// extension nor for the XML, SQLite and Nettle libraries when a notify goes through the session
// service, nor for sd-bus when it does not:
//   libondrel-host-client.so  notify through the session service (ServiceClient, on sd-bus)
//   libondrel-host.so         every command with the host in this process (HostCommands)
//   libondrel-host-config.so  "config", which links libondrel.so for the library's preferences
//                             client (ConfigCommand, host/config)
// Each exports one function that runs a parsed command line and returns the exit status (the
// client: whether the service took the notify, and its status); the program and the modules
// are built together from the same sources, so the options pass as they are. Call once, from
// the main thread.
#pragma once

#include <string>
#include <vector>

#include "host/cli/CommandLine.h"

namespace ondrel::host {

// programFolder: the program's folder, for the default library and applet folder.
using HostModuleEntry = int (*)(HostOptions const* options, char const* programFolder);
inline constexpr char kHostModuleEntry[] = "ondrel_host_run";
// args: "config" and what follows it, options taken out.
// Non-zero, with notify's exit status in *status, when the session service took the notify;
// zero, having printed and shown nothing, when the host in this process must show it.
using ClientModuleEntry = int (*)(HostOptions const* options, int* status);
inline constexpr char kClientModuleEntry[] = "ondrel_host_client_notify";
using ConfigModuleEntry = int (*)(std::vector<std::string> const* args);
inline constexpr char kConfigModuleEntry[] = "ondrel_host_config_run";

}  // namespace ondrel::host
