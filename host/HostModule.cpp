/*
 * Hands a parsed command line to ConfigCommand for the Config command and to a temporary
 * HostCommands otherwise, returning the exit status.
 */
#include "host/HostModule.h"

#include <cstdio>

#include "host/ConfigCommand.h"
#include "host/HostCommands.h"

extern "C" __attribute__((visibility("default"))) int ondrel_host_run(
    ondrel::host::HostOptions const* options, char const* executableDir) {
  using namespace ondrel::host;
  if (options->command == HostOptions::Command::Config)
    return ConfigCommand::Run(options->configArgs, stdout, stderr);
  return HostCommands(executableDir).run(*options);
}
