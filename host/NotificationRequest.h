// NotificationRequest — what `ondrel-host notify` asks for, and its notification record
// (root TrayNotificationData) as the extension reads it.
//
// With localize or values, the record's context is a localization request (root "request"):
// title and message are the labels and, with localize, also the keys to translate; values fill
// %1, %2, ... of the message; the caller's context travels as the request's context and comes
// back inside the click message. Without either, the context is the caller's text as it is.
// A plain value.
#pragma once

#include <string>
#include <vector>

namespace ondrel::host {

struct NotificationRequest {
  std::string title;
  std::string message;
  std::string icon = "info";  // info | warning | error | app
  std::string onClick;        // command sent back on a click; empty: none
  std::string context;
  bool localize = false;
  std::vector<std::string> values;
  // Who receives the click message.
  std::string receiverID = "OndrelCommandLine";
  std::string receiverVersion = "1.0";
  std::string receiverInstanceID = "1";
  std::string requestID = "1";

  std::string recordXml() const;
};

}  // namespace ondrel::host
