// NotificationsFilter — decides per notification type whether the user's preferences allow a
// notification: a type may be shown only when the preference named for it has the value "1".
//
// Ownership: the filter keeps a reference to the caller's map (type -> preference key), which
// must outlive it, and owns a preferences client of its own. The gateway is not owned and must
// outlive the filter. Not copyable.
//
// Threads: no lock is taken; canShowNotification may run on several threads at once (the map is
// only read) and blocks its caller for one synchronous preferences request.
#pragma once

#include <map>
#include <string>

#include "extension/Export.h"
#include "extension/ExternalGatewayBase.h"
#include "prefs/PrefsManagerWrapper.h"

class ONDREL_EXPORT NotificationsFilter {
 public:
  NotificationsFilter(std::map<std::string, std::string> const& notificationPrefKeys,
                      ExternalGatewayBase* gateway, PrefsManagerClientInfo& info);
  ~NotificationsFilter();
  NotificationsFilter(NotificationsFilter const&) = delete;
  NotificationsFilter& operator=(NotificationsFilter const&) = delete;

  // False for a type the map does not know (nothing is asked); otherwise asks for the type's
  // preference with the default "1" (not global) and answers whether the reply is exactly "1".
  bool canShowNotification(std::string type);

 private:
  std::map<std::string, std::string> const* mNotificationPrefKeys;
  PrefsManagerWrapper* mPrefsManagerWrapper;
};
