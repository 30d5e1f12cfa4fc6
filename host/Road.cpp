/*
 * Assembles the parts of one host process and builds the notification record sent to its
 * extension. open() settles the applet folder first, because both the config and the localization
 * peer are built from it; then it starts the container, then the host, which is handed the
 * preferences, the localization and the container, and last the preferences store. request() reads
 * the applet's identity from the host's config, so it needs an open() that got that far. The two
 * static helpers use no member and can be called without a Road.
 */
#include "host/Road.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "host/HostCommands.h"
#include "host/XmlDocument.h"

#ifndef ONDREL_HOST_LIBDIR_FROM_BINDIR
// Taken relative to the program's folder; a build that installs the library elsewhere defines the
// macro itself.
#define ONDREL_HOST_LIBDIR_FROM_BINDIR "../lib"
#endif

namespace ondrel::host {
namespace {

void Fail(std::string const& why) {
  std::fprintf(stderr, "ondrel-host: %s\n", why.c_str());
}

char const* GetEnv(char const* name) {
  return std::getenv(name);
}

bool Exists(std::string const& path) {
  return access(path.c_str(), F_OK) == 0;
}

// Beside the program in a build tree; <prefix>/share/ondrel/ondrel-applet once installed.
std::string DefaultAppletDir(std::string const& executableDir) {
  std::string const beside = executableDir + "/ondrel-applet";
  std::string const installed = executableDir + "/../share/ondrel/ondrel-applet";
  // When neither folder exists the result is still the path beside the program.
  return !Exists(beside) && Exists(installed) ? installed : beside;
}

// Beside the program in a build tree; <prefix>/<libdir> once installed. A runtime-only
// installation has the versioned name without the development link.
std::string DefaultLibrary(std::string const& executableDir) {
  // Both names are tried in one folder before the next: a versioned library beside the program
  // wins over an unversioned one in the library folder.
  for (std::string const& dir :
       {executableDir, executableDir + "/" + ONDREL_HOST_LIBDIR_FROM_BINDIR}) {
    for (char const* name : {"/libondrel.so", "/libondrel.so.1"}) {
      if (Exists(dir + name))
        return dir + name;
    }
  }
  // Nothing was found, so the name goes back unchecked and host->start() deals with it.
  return executableDir + "/libondrel.so";
}

}  // namespace

// preferences is built from store and configFolder, so both must stay declared before it: members
// are initialized in declaration order.
Road::Road() : configFolder(HostCommands::ConfigFolder()), preferences(store, configFolder) {}

Road::~Road() {
  // Written out, this order holds even if the member declarations are rearranged.
  host.reset();
  container.reset();
}

bool Road::open(HostOptions const& options, std::string const& executableDir, FILE* terminal) {
  HostConfig config;
  config.appletDIR =
      options.appletDir.empty() ? DefaultAppletDir(executableDir) : options.appletDir;
  char resolved[PATH_MAX];
  struct stat info {};
  // Only a folder named in the options must exist. A default that does not resolve is passed on as
  // it is and open() continues.
  if (realpath(config.appletDIR.c_str(), resolved) != nullptr && stat(resolved, &info) == 0 &&
      S_ISDIR(info.st_mode)) {
    config.appletDIR = resolved;
  } else if (!options.appletDir.empty()) {
    Fail("--applet-dir " + options.appletDir + " is not a folder");
    return false;
  }
  char const* scale = std::getenv("GDK_SCALE");
  // GDK_SCALE=2 gives true; 1, or text that atoi reads as 0, gives false.
  config.highDPI = scale != nullptr && std::atoi(scale) >= 2;
  config.verbose = options.verbose;
  localization =
      std::make_unique<LocalizationPeer>(config.appletDIR, LocalizationPeer::Languages(&GetEnv));
  container = std::make_unique<Container>(terminal, options.terminal);
  container->start();
  if (options.verbose && !container->onDesktop()) {
    std::fprintf(stderr, "ondrel-host: showing on the terminal: %s\n",
                 container->fallbackReason().c_str());
  }
  host = std::make_unique<HostProcess>(config, preferences, *localization, *container);
  std::string library = options.library;
  if (library.empty())
    library = DefaultLibrary(executableDir);
  if (!host->start(library)) {
    Fail(host->error());
    return false;
  }
  // Opened once the extension is known to load, so that a failed start leaves no files.
  if (!store.open(configFolder)) {
    Fail(store.error());
    return false;
  }
  return true;
}

HostMessage Road::request(NotificationRequest const& request) const {
  HostMessage m;
  m.targetType = "Applet";
  m.targetID = host->config().appletID;
  m.targetVersion = host->config().appletVersion;
  m.sourceID = request.receiverID;
  m.sourceVersion = request.receiverVersion;
  m.sourceInstanceID = request.receiverInstanceID;
  m.requestID = request.requestID;
  m.message = "ShowTrayNotification";
  m.xmlData = request.recordXml();
  return m;
}

bool Road::OwnPresentation() {
  char const* version = std::getenv("ONDREL_SYSTEM_VERSION");
  if (version == nullptr || version[0] == '\0')
    return false;
  int major = 0, minor = 0;
  // One number is enough: "10" leaves minor at 0 and counts as below 10.8, while "10.15" compares
  // 15 with 8 and does not.
  if (std::sscanf(version, "%d.%d", &major, &minor) < 1)
    return false;
  return major < 10 || (major == 10 && minor < 8);
}

std::string Road::RequesterContext(std::string const& payload) {
  XmlDocument doc;
  // The root is looked at only after a successful parse.
  if (doc.parse(payload) &&
      xmlStrcmp(doc.root()->name, reinterpret_cast<xmlChar const*>("notificationContext")) == 0) {
    return doc.textOr("/notificationContext/requestContext");
  }
  return payload;
}

}  // namespace ondrel::host
