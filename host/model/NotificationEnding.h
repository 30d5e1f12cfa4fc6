// NotificationEnding — how a notification that a requester asked for ended, as the host names
// it to the requester: in the session service's NotificationEnded signal, and in what
// `ondrel-host notify --wait` prints ("closed: expired", ...). Stateless; any thread.
#pragma once

#include <optional>
#include <string>

namespace ondrel::host {

class NotificationEnding {
 public:
  enum class Kind {
    Clicked,    // the notification or one of its buttons
    Expired,    // the desktop's timeout
    Dismissed,  // the user closed it (on the terminal: end of input)
    Closed,     // closed by a program, or for a reason the desktop did not give
    Unshown,    // nothing was shown (notifications are switched off)
  };

  // "clicked", "expired", "dismissed", "closed", "unshown".
  static char const* Name(Kind kind);
  // The kind a name stands for; a name the host does not know reads as Closed.
  static Kind FromName(std::string const& name);
};

}  // namespace ondrel::host
