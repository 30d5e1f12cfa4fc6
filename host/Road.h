// Road — the host in this process: the preferences store and peer, the localization peer, the
// container and the extension loaded behind HostProcess, built in dependency order and torn down
// in reverse (the extension is finalized before the container goes). The command line's
// notify, session and serve each run one.
//
// open() prints the reason of a failure on standard error, prefixed "ondrel-host: ". The members
// are the parts themselves; their own headers say which thread may use them.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "host/CommandLine.h"
#include "host/Container.h"
#include "host/HostMessage.h"
#include "host/HostProcess.h"
#include "host/LocalizationPeer.h"
#include "host/NotificationRequest.h"
#include "host/PreferencesPeer.h"
#include "host/PreferencesStore.h"

namespace ondrel::host {

class Road {
 public:
  Road();
  ~Road();
  Road(Road const&) = delete;
  Road& operator=(Road const&) = delete;

  // Loads the extension (options.library, or libondrel.so beside executableDir or in its
  // installed library folder), starts the container (its terminal stream: `terminal`) and opens
  // the preferences; false with the reason printed.
  bool open(HostOptions const& options, std::string const& executableDir, FILE* terminal);

  // The "ShowTrayNotification" record for the extension that asks for `request`.
  HostMessage request(NotificationRequest const& request) const;

  // The platform version chooses the extension's own presentation (below 10.8): it shows the
  // notification itself, and nothing reports how it ended but a click.
  static bool OwnPresentation();
  // The requester's own context in a click message's payload: the requestContext of a
  // notificationContext document, else the payload itself.
  static std::string RequesterContext(std::string const& payload);

  PreferencesStore store;
  std::string configFolder;
  PreferencesPeer preferences;
  std::unique_ptr<LocalizationPeer> localization;
  std::unique_ptr<Container> container;
  std::unique_ptr<HostProcess> host;
};

}  // namespace ondrel::host
