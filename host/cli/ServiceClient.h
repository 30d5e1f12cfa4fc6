// ServiceClient — the notify command through the session service org.ondrel.Host: the request
// goes as one Notify call (the bus starts the service when it can be activated), and with
// --wait the service's NotificationEnded signal says how the notification ended. Output and
// exit statuses are those of the host in this process (HostCommands).
//
// It speaks sd-bus, on a connection of its own, and is a module of its own
// (libondrel-host-client.so, HostModule.h), so that a notify through the service loads neither
// GIO nor the host's other modules, and nothing else loads sd-bus (bench/README.md); the waits run
// on a GMainContext that dispatches the connection (BusSource).
//
// Signals count only from the connection that answered the call. An answer that is not an id
// (the name's owner is no session service of this host) is a failure, never a success. SIGINT,
// SIGTERM and --timeout close the notification through the service (CloseNotification,
// answered before this process ends). Call from the main thread; one notify per client.
#pragma once

#include <systemd/sd-bus.h>

#include "host/cli/CommandLine.h"

namespace ondrel::host {

class ServiceClient {
 public:
  ServiceClient() = default;
  ~ServiceClient();  // closes its connection
  ServiceClient(ServiceClient const&) = delete;
  ServiceClient& operator=(ServiceClient const&) = delete;

  // False, having printed and shown nothing, when the service cannot take the request (no bus,
  // no service that owns or can be activated for the name, no notification service behind it,
  // a request too large for it): the caller then shows it in its own process. Otherwise true,
  // with notify's exit status in `status`.
  [[nodiscard]] bool notify(HostOptions const& options, int& status);

 private:
  sd_bus* mBus = nullptr;
};

}  // namespace ondrel::host
