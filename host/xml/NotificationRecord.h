// NotificationRecord — a NotificationRequest as the extension reads it (root TrayNotificationData),
// and the requester's context in what comes back with its click.
//
// With localize or values, the record's context is a localization request (root "request"):
// title and message are the labels and, with localize, also the keys to translate; values fill
// %1, %2, ... of the message; the caller's context travels as the request's context and comes
// back inside the click message's notificationContext. Without either, the context is the
// caller's text as it is. Stateless; any thread.
#pragma once

#include <string>

#include "host/model/NotificationRequest.h"

namespace ondrel::host {

class NotificationRecord {
 public:
  static std::string Write(NotificationRequest const& request);
  // The requester's own context in a click message's payload: the requestContext of a
  // notificationContext document, else the payload itself.
  static std::string RequesterContext(std::string const& payload);
};

}  // namespace ondrel::host
