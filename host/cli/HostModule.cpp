/*
 * Runs a parsed command line through a temporary HostCommands and returns its exit status.
 */
#include "host/cli/HostModule.h"

#include "host/cli/HostCommands.h"

extern "C" __attribute__((visibility("default"))) int ondrel_host_run(
    ondrel::host::HostOptions const* options, char const* programFolder) {
  return ondrel::host::HostCommands(programFolder).run(*options);
}
