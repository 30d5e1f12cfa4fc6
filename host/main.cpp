// ondrel-host: the reference host. A notify goes to the session service when the bus can reach
// it; everything else (and a notify the service cannot take) runs with the host in this
// process, whose commands are loaded from libondrel-host.so only then (HostModule.h).
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "host/CommandLine.h"
#include "host/HostModule.h"
#include "host/ServiceClient.h"

#ifndef ONDREL_HOST_LIBDIR_FROM_BINDIR
#define ONDREL_HOST_LIBDIR_FROM_BINDIR "../lib"
#endif

namespace {

std::string ExecutableDir() {
  char self[PATH_MAX];
  ssize_t const n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0)
    return ".";
  std::string const path(self, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/'));
}

// Beside the program in a build tree; <prefix>/<libdir>/ondrel once installed.
std::string ModulePath(std::string const& dir) {
  std::string const beside = dir + "/" + ondrel::host::kHostModuleFile;
  std::string const installed =
      dir + "/" + ONDREL_HOST_LIBDIR_FROM_BINDIR + "/ondrel/" + ondrel::host::kHostModuleFile;
  return access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0 ? installed
                                                                                   : beside;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ondrel::host;
  std::vector<std::string> args(argv + 1, argv + argc);
  HostOptions options;
  std::string error;
  if (!CommandLine::Parse(args, options, error)) {
    std::fprintf(stderr, "ondrel-host: %s\nTry 'ondrel-host --help'.\n", error.c_str());
    return kExitUsage;
  }
  if (options.command == HostOptions::Command::Notify && !ServiceClient::InProcessOnly(options)) {
    int status = 0;
    if (ServiceClient::Notify(options, status))
      return status;
  }
  std::string const dir = ExecutableDir();
  std::string const module = ModulePath(dir);
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto const entry = handle != nullptr
                         ? reinterpret_cast<HostModuleEntry>(dlsym(handle, kHostModuleEntry))
                         : nullptr;
  if (entry == nullptr) {
    std::fprintf(stderr, "ondrel-host: cannot load the host's commands from %s: %s\n",
                 module.c_str(), dlerror());
    return kExitFailure;
  }
  return entry(&options, dir.c_str());
}
