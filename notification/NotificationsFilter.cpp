#include "notification/NotificationsFilter.h"

NotificationsFilter::NotificationsFilter(
    std::map<std::string, std::string> const& notificationPrefKeys, ExternalGatewayBase* gateway,
    PrefsManagerClientInfo& info)
    : mNotificationPrefKeys(&notificationPrefKeys),
      mPrefsManagerWrapper(new PrefsManagerWrapper(gateway, info)) {}

NotificationsFilter::~NotificationsFilter() {
  delete mPrefsManagerWrapper;
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): by value in the exported signature.
bool NotificationsFilter::canShowNotification(std::string type) {
  auto const entry = mNotificationPrefKeys->find(type);
  if (entry == mNotificationPrefKeys->end()) {
    return false;
  }
  std::string value;
  (void)mPrefsManagerWrapper->getValue(entry->second, "1", value, false);
  return value == "1";
}
