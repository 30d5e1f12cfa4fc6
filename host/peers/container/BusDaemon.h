// BusDaemon — synchronous questions to the bus daemon itself (org.freedesktop.DBus) that start
// no service: who owns a name, and whether a name has an owner or the bus can start it. Each
// call waits at most kTimeoutMs. Stateless; any thread that may block that long.
#pragma once

#include <gio/gio.h>

#include <string>

namespace ondrel::host {

class BusDaemon {
 public:
  static constexpr int kTimeoutMs = 5000;

  // The unique name that owns `name`; empty when it has no owner or the call fails.
  static std::string Owner(GDBusConnection* connection, char const* name);
  // `name` has an owner, or the bus can start it (ListActivatableNames).
  [[nodiscard]] static bool OwnedOrActivatable(GDBusConnection* connection, char const* name);
};

}  // namespace ondrel::host
