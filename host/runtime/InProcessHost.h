// InProcessHost — the host in this process: the preferences store and peer, the localization
// peer, the container and the extension loaded behind the PeerRouter, built in dependency order
// and torn down in reverse (the extension is finalized before the container goes). The command
// line's notify, session and serve each run one.
//
// open() prints the reason of a failure on standard error, prefixed "ondrel-host: ". The members
// are the parts themselves; their own headers say which thread may use them.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "host/model/HostMessage.h"
#include "host/model/NotificationRequest.h"
#include "host/peers/container/Container.h"
#include "host/peers/l10n/LocalizationPeer.h"
#include "host/peers/prefs/PreferencesPeer.h"
#include "host/peers/prefs/PreferencesStore.h"
#include "host/runtime/PeerRouter.h"

namespace ondrel::host {

class InProcessHost {
 public:
  // What the command line says about the host of its own process.
  struct Options {
    std::string library;    // empty: the installed extension (InstallLayout::Library)
    std::string appletDir;  // empty: the installed extension folder (InstallLayout)
    bool terminal = false;  // never use the desktop
    bool verbose = false;   // the extension's log lines on standard error
  };

  InProcessHost();
  ~InProcessHost();
  InProcessHost(InProcessHost const&) = delete;
  InProcessHost& operator=(InProcessHost const&) = delete;

  // Loads the extension, starts the container (its terminal stream: `terminal`) and opens the
  // preferences; paths not given are found relative to programFolder (InstallLayout). False
  // with the reason printed.
  [[nodiscard]] bool open(Options const& options, std::string const& programFolder, FILE* terminal);

  // The "ShowTrayNotification" record for the extension that asks for `request`.
  HostMessage request(NotificationRequest const& request) const;

  PreferencesStore store;
  std::string configFolder;
  PreferencesPeer preferences;
  std::unique_ptr<LocalizationPeer> localization;
  std::unique_ptr<Container> container;
  std::unique_ptr<PeerRouter> router;
};

}  // namespace ondrel::host
