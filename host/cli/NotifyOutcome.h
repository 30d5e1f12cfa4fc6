// NotifyOutcome — how `ondrel-host notify` ended, whichever host showed the notification (the
// session service or the host in this process), and the one place that prints it and gives its
// exit status (CommandLine.h's ExitStatus). Without --report, as the common client does:
//
//   ended, clicked      the action's name alone ("default" for the notification itself)   0
//   ended otherwise     nothing                                                           0
//   timed out           nothing (the host closed it)                                      0
// With --report (HostOptions::report), the host's report:
//   ended, clicked      "command: C", "context: X" (when a click command was sent), "action: A"
//                       ("default" for the notification itself), with verbose "payload: P"  0
//   ended otherwise     "closed: expired" 3, "closed: dismissed" 4, "closed: closed" 5
//   timed out           "closed: timeout"                                                 6
// In either mode:
//   unshown             on stderr: nothing was shown, and why; 7 with --report, else 0
//   signalled           nothing                                                 130 / 143
//   the service gone    on stderr: the session service ended before the notification did  1
// Everything printed that came from outside (the click's command, context, action and payload)
// is TerminalText. A plain value.
#pragma once

#include <string>

#include "host/model/NotificationEnding.h"

namespace ondrel::host {

struct HostOptions;

struct NotifyOutcome {
  enum class Stop { Ended, TimedOut, Signalled, ServiceGone };
  Stop stop = Stop::Ended;
  NotificationEnding::Kind ending = NotificationEnding::Kind::Closed;  // Stop::Ended
  int signal = 0;                                                      // Stop::Signalled
  // A click: the click command sent back (empty: none), the requester's own context, the
  // action's name (empty: the notification itself) and the command's whole payload.
  std::string command, context, action, payload;
  // Unshown: why nothing was shown.
  std::string why = "notifications are switched off (ondrel-host prefs set showNotifications on)";

  // Prints the ending as above for notify's options (report, verbose); its exit status.
  int report(HostOptions const& options) const;
};

}  // namespace ondrel::host
