// BusDaemon — synchronous questions to the bus daemon itself (org.freedesktop.DBus): who owns a
// name, and whether a name has an owner or the bus can start it, none of which starts a
// service; and Start(), which does. Each call waits at most kTimeoutMs (Start() as long as it is
// told). Stateless; any thread that may block that long.
#pragma once

#include <gio/gio.h>

#include <string>

namespace ondrel::host {

class BusDaemon {
 public:
  static constexpr int kTimeoutMs = 5000;

  // The unique name that owns `name`; empty when it has no owner or the call fails.
  static std::string Owner(GDBusConnection* connection, char const* name);
  // The bus can start `name` (ListActivatableNames names it).
  [[nodiscard]] static bool Activatable(GDBusConnection* connection, char const* name);
  // `name` has an owner, or the bus can start it.
  [[nodiscard]] static bool OwnedOrActivatable(GDBusConnection* connection, char const* name);
  // Asks the bus to start `name` (StartServiceByName) and waits up to timeoutMs for it to have
  // started; false when it did not.
  static bool Start(GDBusConnection* connection, char const* name, int timeoutMs);
};

}  // namespace ondrel::host
