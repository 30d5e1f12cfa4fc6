// ondrel-host: the reference host. Parses the command line and runs one command.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "host/CommandLine.h"
#include "host/ConfigCommand.h"
#include "host/HostCommands.h"
#include "host/ServiceClient.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  ondrel::host::HostOptions options;
  std::string error;
  if (!ondrel::host::CommandLine::Parse(args, options, error)) {
    std::fprintf(stderr, "ondrel-host: %s\nTry 'ondrel-host --help'.\n", error.c_str());
    return ondrel::host::kExitUsage;
  }
  if (options.command == ondrel::host::HostOptions::Command::Notify &&
      !ondrel::host::ServiceClient::InProcessOnly(options)) {
    int status = 0;
    if (ondrel::host::ServiceClient::Notify(options, status))
      return status;
  }
  if (options.command == ondrel::host::HostOptions::Command::Config)
    return ondrel::host::ConfigCommand::Run(options.configArgs, stdout, stderr);
  char self[PATH_MAX];
  ssize_t const n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = ".";
  if (n > 0) {
    std::string path(self, static_cast<size_t>(n));
    dir = path.substr(0, path.rfind('/'));
  }
  return ondrel::host::HostCommands(dir).run(options);
}
