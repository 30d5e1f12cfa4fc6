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
// host/protocol/NotifyOptions.h).
//
// Images the desktop is to read (an icon file, the "image-path" hint) are checked where the
// request is made: a regular file, not empty, of at most kMaxImageFileBytes, so that neither a
// device (/dev/zero), a FIFO, nor a file of the kernel's (/proc/self/environ, which reports no
// size) is handed to the desktop as a picture. A plain value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/model/DesktopNotification.h"
#include "host/model/Result.h"

namespace ondrel::host {

struct NotificationRequest {
  // The largest image file the desktop is handed (an icon, the "image-path" hint).
  static constexpr std::size_t kMaxImageFileBytes = std::size_t{16} << 20;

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

  // Desktop only. iconName: an icon name, an absolute file path or a file:// URI, shown in
  // place of the icon type's; noIcon: the desktop shows no icon at all.
  std::string iconName;
  bool noIcon = false;
  std::string appName = "Ondrel";
  std::optional<DesktopNotification::Urgency> urgency;
  std::int32_t expireTimeoutMs = -1;
  std::string category;
  std::vector<DesktopNotification::Hint> hints;
  bool transient = false;
  std::uint32_t replacesId = 0;
  std::vector<DesktopNotification::Action> actions;
  bool markup = false;

  // Every text as VisibleText makes it (host/model/VisibleText.h). A file the icon names is
  // already plain text or a URI (CheckImageFile).
  void makeVisible();

  // The record's context is a localization request (localize or values), and so the click
  // message's payload is a notificationContext around the caller's context.
  bool localizationRequest() const { return localize || !values.empty(); }

  // A type word sets the icon type; an empty text asks for no icon; a file:// URI, or a text
  // with a "/", names an image file (checked as CheckImageFile says); anything else is an icon
  // name. A failure names the file and what is wrong with it.
  Result setIcon(std::string const& value);

  // The description the container shows for this request. appletDir holds the extension's
  // resources (the application icon); clickable: something receives a click, so the
  // notification itself offers the default action. A hint named "urgency", "category",
  // "transient" or "image-path" wins over the field of that name, as with the common client.
  DesktopNotification desktop(std::string const& appletDir, bool clickable) const;

  // "low", "normal", "critical" in any case.
  [[nodiscard]] static bool ParseUrgency(std::string const& text,
                                         DesktopNotification::Urgency& out);
  // TYPE:NAME:VALUE with TYPE int, double, string, byte, boolean or variant (GVariant text; a
  // value of a basic type becomes that type's hint), then CheckHint.
  static Result ParseHint(std::string const& text, DesktopNotification::Hint& out);
  // A hint that would tell the desktop more than it is: "urgency" must be a byte 0 (low),
  // 1 (normal) or 2 (critical); an "image-path" that names a file (a path or a file:// URI)
  // must be an image file as CheckImageFile says, and a relative path is made absolute.
  static Result CheckHint(DesktopNotification::Hint& hint);
  // The image file that `value` names (a path, or a file:// URI of this machine): it must be a
  // regular file, not empty, of at most kMaxImageFileBytes. `shown` is what the desktop is
  // handed: a URI or an absolute path as given, a relative path made absolute, and a path that
  // is not plain UTF-8 text as its file:// URI.
  static Result CheckImageFile(std::string const& value, std::string& shown);
  // [NAME=]LABEL; without a name (or with an empty one) the name is `index` in decimal.
  static DesktopNotification::Action ParseAction(std::string const& text, size_t index);
};

}  // namespace ondrel::host
