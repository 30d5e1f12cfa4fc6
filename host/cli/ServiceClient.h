// ServiceClient — the notify command through the session service org.ondrel.Host: the request
// goes as one Notify call (the bus starts the service when it can be activated), and with
// --wait the service's NotificationEnded signal says how the notification ended. Output and
// exit statuses are those of the host in this process (HostCommands).
//
// Signals count only from the connection that answered the call. An answer that is not an id
// (the name's owner is no session service of this host) is a failure, never a success. SIGINT,
// SIGTERM and --timeout close the notification through the service (CloseNotification, sent without
// waiting). Call from the main thread.
#pragma once

#include "host/cli/CommandLine.h"
#include "host/model/Result.h"

namespace ondrel::host {

class ServiceClient {
 public:
  // False, having printed and shown nothing, when the service cannot take the request (no bus,
  // no service that owns or can be activated for the name, no notification service behind it,
  // a request too large for it): the caller then shows it in its own process. Otherwise true,
  // with notify's exit status in `status`.
  [[nodiscard]] static bool Notify(HostOptions const& options, int& status);
  // A session bus that DBUS_SESSION_BUS_ADDRESS names must be reachable (as the common client
  // has it, notify then fails instead of showing the notification on the terminal); an unset
  // address is no failure.
  static Result CheckSessionBus();
  // Whether the options ask for a host of this process (--no-service, --library,
  // --applet-dir, --terminal, --verbose).
  [[nodiscard]] static bool InProcessOnly(HostOptions const& options);
};

}  // namespace ondrel::host
