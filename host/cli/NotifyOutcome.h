// NotifyOutcome — how `ondrel-host notify --wait` ended, whichever host showed the notification
// (the session service or the host in this process), and the one place that prints it and
// gives its exit status (CommandLine.h's ExitStatus):
//
//   ended, clicked      "command: C", "context: X" (when a click command was sent), "action: A"
//                       ("default" for the notification itself), with verbose "payload: P"  0
//   ended otherwise     "closed: expired" 3, "closed: dismissed" 4, "closed: closed" 5
//   ended, unshown      on stderr: nothing was shown (notifications are switched off)     0
//   timed out           "closed: timeout"                                                 6
//   signalled           nothing                                                 130 / 143
//   the service gone    on stderr: the session service ended before the notification did  1
// A plain value.
#pragma once

#include <string>

#include "host/model/NotificationEnding.h"

namespace ondrel::host {

struct NotifyOutcome {
  enum class Stop { Ended, TimedOut, Signalled, ServiceGone };
  Stop stop = Stop::Ended;
  NotificationEnding::Kind ending = NotificationEnding::Kind::Closed;  // Stop::Ended
  int signal = 0;                                                      // Stop::Signalled
  // A click: the click command sent back (empty: none), the requester's own context, the
  // action's name (empty: the notification itself) and the command's whole payload.
  std::string command, context, action, payload;

  // Prints the ending as above; its exit status.
  int report(bool verbose) const;
};

}  // namespace ondrel::host
