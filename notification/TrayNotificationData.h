// TrayNotificationData — one notification request: what to show (title, message, icon type)
// and what a click does (the command sent back, its context, and the receiving component).
//
// A plain value, copied member by member. Its XML form (root "TrayNotificationData") is the
// payload of "ShowTrayNotification":
//   <TrayNotificationData>
//     <iconType>info|warning|error|app</iconType> <title/> <message/> <onActionMessage/>
//     <context/> <contextHasLocalizationInfo>true|false</contextHasLocalizationInfo>
//     <ActionReceiverClientInfo><id/><version/><instanceId/></ActionReceiverClientInfo>
//   </TrayNotificationData>
// Reading does not depend on element order; a value is the element's text content (a context
// that is itself a document travels as escaped text). Every value, the receiver's included, is
// read at its one place below a root named TrayNotificationData: a receiver nested anywhere
// else counts for nothing, so that a host which rewrites the receiver at that place (the
// session service gives each requester's records a token of its own there) decides whom a
// click reaches. Anything unreadable keeps its default.
//
// Not synchronized: one thread at a time per object.
#pragma once

#include <cstdint>
#include <string>

class TrayNotificationData {
 public:
  enum NotificationIconType : int32_t {
    kIconInfo = 0,
    kIconWarning = 1,
    kIconError = 2,
    kIconApp = 3,
  };

  TrayNotificationData() = default;
  // Reads the XML form; never fails (text that is not XML gives the defaults).
  explicit TrayNotificationData(std::string const& xml);

  // The XML form, children in the order above; empty when it cannot be built.
  std::string toXmlString() const;

  // "error" -> 2, "warning" -> 1, "app" -> 3, anything else -> 0; exact and case-sensitive.
  static NotificationIconType getIconTypeFromString(std::string const& name);
  // 1 -> "warning", 2 -> "error", 3 -> "app", anything else -> "info".
  static std::string getStringOfIconType(NotificationIconType type);

  NotificationIconType iconType = kIconInfo;
  std::string message;
  std::string title;
  std::string onActionMessage;  // command sent on a click; empty: a click sends nothing
  std::string context;          // returned to the receiver as the click message's payload
  std::string actionReceiverId;
  std::string actionReceiverVersion;
  std::string actionReceiverInstanceId;
  bool contextHasLocalizationInfo = false;  // `context` is a localization request document
};
