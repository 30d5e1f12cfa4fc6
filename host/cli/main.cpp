// ondrel-host: the reference host. A notify goes to the session service when the bus can reach
// it (through the client module); everything else (and a notify the service cannot take) runs
// with the host in this process, whose commands are loaded from the host's modules only then
// (HostModule.h).
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "host/cli/CommandLine.h"
#include "host/cli/HostModule.h"
#include "host/model/InstallLayout.h"
#include "host/model/TerminalText.h"

namespace {

using namespace ondrel::host;

// A standard stream closed at start is /dev/null from then on: otherwise the next descriptor
// opened (a GLib eventfd, a bus socket) would take its number and be read or written as that
// stream. A closed input reads as the end of input.
void OpenClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    int const opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// Whether the session service took the notify (the client module, HostModule.h), with its exit
// status in `status`; a client that does not load leaves it to the host in this process.
bool NotifyThroughService(HostOptions const& options, int& status) {
  std::string const module = InstallLayout::ModuleFolder(InstallLayout::ProgramFolder()) + "/" +
                             InstallLayout::kClientModule;
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  void* entry = handle != nullptr ? dlsym(handle, kClientModuleEntry) : nullptr;
  return entry != nullptr && reinterpret_cast<ClientModuleEntry>(entry)(&options, &status) != 0;
}

// Loads the module that runs `options` and runs them; the exit status.
int RunModule(HostOptions const& options) {
  std::string const folder = InstallLayout::ProgramFolder();
  bool const config = options.command == HostOptions::Command::Config;
  std::string const module =
      InstallLayout::ModuleFolder(folder) + "/" +
      (config ? InstallLayout::kConfigModule : InstallLayout::kCommandsModule);
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  void* entry =
      handle != nullptr ? dlsym(handle, config ? kConfigModuleEntry : kHostModuleEntry) : nullptr;
  if (entry == nullptr) {
    std::fprintf(stderr, "ondrel-host: cannot load the host's commands from %s: %s\n",
                 module.c_str(), dlerror());
    return kExitFailure;
  }
  if (config)
    return reinterpret_cast<ConfigModuleEntry>(entry)(&options.configArgs);
  return reinterpret_cast<HostModuleEntry>(entry)(&options, folder.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  OpenClosedStandardStreams();
  std::vector<std::string> args(argv + 1, argv + argc);
  HostOptions options;
  if (Result const parsed = CommandLine::Parse(args, options); !parsed) {
    std::fprintf(stderr, "ondrel-host: %s\nTry 'ondrel-host --help'.\n",
                 TerminalText::Safe(parsed.error()).c_str());
    return kExitUsage;
  }
  // A bus the client cannot reach is no answer: the host in this process (which checks the bus
  // DBUS_SESSION_BUS_ADDRESS names) says why. The client's connection is closed before it runs.
  if (options.command == HostOptions::Command::Notify && !CommandLine::InProcessOnly(options)) {
    int status = 0;
    if (NotifyThroughService(options, status))
      return status;
  }
  return RunModule(options);
}
