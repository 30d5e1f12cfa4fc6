// NotifyOptions — the options of org.ondrel.Host1.Notify (a{sv}) to and from a
// NotificationRequest: the session service reads them, the command line's client writes them.
// One table in NotifyOptions.cpp gives each option's key, D-Bus type, and how it is read and
// written; docs/dbus-interface.md describes them for callers, and a test holds that page's
// table to this one (Table()). Any other key, or a value of another type, is an error. Stateless;
// any thread.
#pragma once

#include <glib.h>

#include <string>
#include <utility>
#include <vector>

#include "host/model/NotificationRequest.h"
#include "host/model/Result.h"

namespace ondrel::host {

class NotifyOptions {
 public:
  // Fills `out` (title and message are the caller's) and `languages`, and checks the body
  // markup; a failure says which option is wrong.
  static Result Parse(GVariant* options, NotificationRequest& out,
                      std::vector<std::string>& languages);
  // The a{sv} of `request` (a floating reference): every field that differs from its default.
  static GVariant* Build(NotificationRequest const& request,
                         std::vector<std::string> const& languages);
  // Every option as (key, D-Bus type), in the table's order.
  static std::vector<std::pair<std::string, std::string>> Table();
};

}  // namespace ondrel::host
