// The entry point of libondrel-host-config.so (host/cli/HostModule.h).
#include <cstdio>
#include <string>
#include <vector>

#include "host/config/ConfigCommand.h"

// C linkage leaves the name unmangled, so that dlsym finds it; `args` must not be null.
extern "C" __attribute__((visibility("default"))) int ondrel_host_config_run(
    std::vector<std::string> const* args) {
  return ondrel::host::ConfigCommand::Run(*args, stdout, stderr);
}
