/*
 * Builds the host's parts in this process and prints the reason when that fails. The constructor
 * only prepares the preferences peer and its folder; open() settles the configuration, then
 * creates the localization peer, the container and the router, starts the extension and finally
 * opens the store. request() reads the router's configuration, so it needs an open() that got as
 * far as creating the router.
 */
#include "host/runtime/InProcessHost.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>

#include "host/model/InstallLayout.h"
#include "host/model/Languages.h"
#include "host/peers/prefs/PreferencesLocation.h"
#include "host/xml/NotificationRecord.h"

namespace ondrel::host {
namespace {

void Fail(std::string const& why) {
  std::fprintf(stderr, "ondrel-host: %s\n", why.c_str());
}

char const* GetEnv(char const* name) {
  return std::getenv(name);
}

}  // namespace

InProcessHost::InProcessHost()
    : configFolder(PreferencesLocation::Folder()), preferences(store, configFolder) {}

InProcessHost::~InProcessHost() {
  // The router goes first: its destructor finalizes the extension and clears the container's click
  // handler, so the container must still exist.
  router.reset();
  container.reset();
}

bool InProcessHost::open(Options const& options, std::string const& programFolder, FILE* terminal) {
  HostConfig config;
  config.appletDIR =
      options.appletDir.empty() ? InstallLayout::AppletFolder(programFolder) : options.appletDir;
  char resolved[PATH_MAX];
  struct stat info {};
  // A folder that resolves is used by its absolute path, free of symbolic links. One named in the
  // options that does not resolve is an error, while the default is kept as it is and open() goes
  // on.
  if (realpath(config.appletDIR.c_str(), resolved) != nullptr && stat(resolved, &info) == 0 &&
      S_ISDIR(info.st_mode)) {
    config.appletDIR = resolved;
  } else if (!options.appletDir.empty()) {
    Fail("--applet-dir " + options.appletDir + " is not a folder");
    return false;
  }
  char const* scale = std::getenv("GDK_SCALE");
  // atoi reads the leading digits: "2" gives high DPI, "1.5" reads as 1 and does not, nor does
  // text without a number.
  config.highDPI = scale != nullptr && std::atoi(scale) >= 2;
  config.verbose = options.verbose;
  localization =
      std::make_unique<LocalizationPeer>(config.appletDIR, Languages::FromEnvironment(&GetEnv));
  container = std::make_unique<Container>(terminal, options.terminal);
  container->start();
  if (options.verbose && !container->onDesktop()) {
    std::fprintf(stderr, "ondrel-host: showing on the terminal: %s\n",
                 container->fallbackReason().c_str());
  }
  router = std::make_unique<PeerRouter>(config, preferences, *localization, *container);
  std::string library = options.library;
  if (library.empty())
    library = InstallLayout::Library(programFolder);
  if (Result const started = router->start(library); !started) {
    Fail(started.error());
    return false;
  }
  // Opened once the extension is known to load, so that a failed start leaves no files.
  if (Result const opened = store.open(configFolder); !opened) {
    Fail(opened.error());
    return false;
  }
  return true;
}

HostMessage InProcessHost::request(NotificationRequest const& request) const {
  HostMessage m;
  m.targetType = "Applet";
  m.targetID = router->config().appletID;
  m.targetVersion = router->config().appletVersion;
  m.sourceID = request.receiverID;
  m.sourceVersion = request.receiverVersion;
  m.sourceInstanceID = request.receiverInstanceID;
  m.requestID = request.requestID;
  m.message = "ShowTrayNotification";
  m.xmlData = NotificationRecord::Write(request);
  return m;
}

}  // namespace ondrel::host
