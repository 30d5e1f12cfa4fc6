// TrayNotificationUserInfo — the message that the controller posts as "TrayNotification" and
// presents: the notification's keys, each either given or absent.
//
// keys() lists the keys that are present, in their fixed order: "NotificationName",
// "NotificationTitle", "NotificationDescription", "NotificationSticky",
// "GrowlNotificationIdentifier" (always present), then "NotificationClickContext",
// "NotificationIcon" and the four "NOTIFICATION_CENTER_..." keys when given. A null title or
// description is still a present key: it stands for "no text" (a null title hides the panel's
// title field).
//
// Plain value type; no thread restrictions.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ondrel::internal {

struct TrayNotificationUserInfo {
  static constexpr char const* kReflectOnClick = "reflectOnClick";

  std::string name;
  std::optional<std::string> title;
  std::optional<std::string> description;
  bool sticky = false;
  std::string identifier;
  std::optional<std::string> clickContext;  // "reflectOnClick" when clicks are reported
  std::optional<std::string> icon;          // icon-theme name or absolute image path
  std::optional<std::string> actionButtonTitle;
  std::optional<std::string> otherButtonTitle;
  std::optional<std::string> deliveryDate;
  std::optional<std::string> soundName;

  std::vector<std::string> keys() const;
};

}  // namespace ondrel::internal
