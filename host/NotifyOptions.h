// NotifyOptions — the options of org.ondrel.Host1.Notify (a{sv}) to and from a
// NotificationRequest: the session service reads them, the command line's client writes them.
//
//   key              D-Bus type  NotificationRequest field / meaning
//   "icon"           s           setIcon(): info | warning | error | app, an icon name, or an
//                                absolute image file path
//   "urgency"        s           urgency: low | normal | critical
//   "expire-timeout" i           expireTimeoutMs (-1 the desktop decides, 0 never)
//   "app-name"       s           appName
//   "category"       s           category
//   "hints"          a{sv}       hints (any D-Bus type; b y i d s kept as such)
//   "transient"      b           transient
//   "replaces-id"    u           replacesId
//   "actions"        a(ss)       actions: (name, label) buttons
//   "markup"         b           markup (the message must then be allowed body markup)
//   "on-click"       s           onClick: the command sent back on a click; with it the
//                                notification itself offers the "default" action
//   "context"        s           context, sent back with the click command
//   "localize"       b           localize
//   "values"         as          values for %1, %2, ... of the message
//   "languages"      as          the languages to localize into, in order (default: the
//                                service's own, from its environment)
// Any other key, or a value of another type, is an error. Stateless; any thread.
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

#include "host/NotificationRequest.h"

namespace ondrel::host {

class NotifyOptions {
 public:
  // Fills `out` (title and message are the caller's) and `languages`; false with the reason.
  static bool Parse(GVariant* options, NotificationRequest& out,
                    std::vector<std::string>& languages, std::string& error);
  // The a{sv} of `request` (a floating reference): every field that differs from its default.
  static GVariant* Build(NotificationRequest const& request,
                         std::vector<std::string> const& languages);
};

}  // namespace ondrel::host
