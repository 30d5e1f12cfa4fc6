#include "presentation/TrayNotificationUserInfo.h"

namespace ondrel::internal {

std::vector<std::string> TrayNotificationUserInfo::keys() const {
  std::vector<std::string> keys = {"NotificationName", "NotificationTitle",
                                   "NotificationDescription", "NotificationSticky",
                                   "GrowlNotificationIdentifier"};
  struct Optional {
    char const* key;
    bool present;
  };
  Optional const optional[] = {
      {"NotificationClickContext", clickContext.has_value()},
      {"NotificationIcon", icon.has_value()},
      {"NOTIFICATION_CENTER_ACTION_BUTTON_TITLE", actionButtonTitle.has_value()},
      {"NOTIFICATION_CENTER_OTHER_BUTTON_TITLE", otherButtonTitle.has_value()},
      {"NOTIFICATION_CENTER_DELIVERY_DATE", deliveryDate.has_value()},
      {"NOTIFICATION_CENTER_SOUND_NAME", soundName.has_value()},
  };
  for (Optional const& entry : optional) {
    if (entry.present) {
      keys.emplace_back(entry.key);
    }
  }
  return keys;
}

}  // namespace ondrel::internal
