// NotificationRequest — one notification as a requester of the host asks for it: what the
// extension's record carries (title, message, icon type, click command and context, the
// localization request, the receiver) and what only the desktop shows (icon name or file,
// urgency, category, hints, buttons, expiry, replacement, app name, markup).
//
// The extension reads the request as its notification record (NotificationRecord,
// host/xml/NotificationRecord.h), which carries neither the desktop fields nor the icon itself;
// the extension's container forward carries only title and message. desktop() is what the
// host's container applies when it shows the forward of this request (Container::expect). The
// session service's Notify options map onto the fields one to one (NotifyOptions,
// host/protocol/NotifyOptions.h). A plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/model/DesktopNotification.h"
#include "host/model/Result.h"

namespace ondrel::host {

struct NotificationRequest {
  std::string title;
  std::string message;
  std::string icon = "info";  // the record's icon type: info | warning | error | app
  std::string onClick;        // command sent back on a click; empty: none
  std::string context;
  bool localize = false;
  std::vector<std::string> values;
  // Who receives the click message.
  std::string receiverID = "OndrelCommandLine";
  std::string receiverVersion = "1.0";
  std::string receiverInstanceID = "1";
  std::string requestID = "1";

  // Desktop only. iconName: an icon name or an absolute file path in place of the icon type's.
  std::string iconName;
  std::string appName = "Ondrel";
  std::optional<DesktopNotification::Urgency> urgency;
  std::int32_t expireTimeoutMs = -1;
  std::string category;
  std::vector<DesktopNotification::Hint> hints;
  bool transient = false;
  std::uint32_t replacesId = 0;
  std::vector<DesktopNotification::Action> actions;
  bool markup = false;

  // The record's context is a localization request (localize or values), and so the click
  // message's payload is a notificationContext around the caller's context.
  bool localizationRequest() const { return localize || !values.empty(); }

  // A type word sets the icon type; a text with a "/" is a file (made absolute, and it must
  // exist); anything else is an icon name. A failure names the missing file.
  Result setIcon(std::string const& value);

  // The description the container shows for this request. appletDir holds the extension's
  // resources (the application icon); clickable: something receives a click, so the
  // notification itself offers the default action.
  DesktopNotification desktop(std::string const& appletDir, bool clickable) const;

  // "low", "normal", "critical" in any case.
  [[nodiscard]] static bool ParseUrgency(std::string const& text,
                                         DesktopNotification::Urgency& out);
  // TYPE:NAME:VALUE with TYPE int, double, string, byte, boolean or variant (GVariant text).
  static Result ParseHint(std::string const& text, DesktopNotification::Hint& out);
  // [NAME=]LABEL; without a name (or with an empty one) the name is `index` in decimal.
  static DesktopNotification::Action ParseAction(std::string const& text, size_t index);
};

}  // namespace ondrel::host
