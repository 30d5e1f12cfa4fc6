// What tests and benchmarks ask a private bus directly: a connection of their own, and whether a
// name has an owner. Synchronous; any thread.
#pragma once

#include <gio/gio.h>

namespace ondrel::testing {

// A connection of its own to the bus at `address`; null when there is none (or no address).
inline GDBusConnection* ConnectToBus(char const* address) {
  if (address == nullptr)
    return nullptr;
  return g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// Whether `name` has an owner on the bus of `connection`.
inline bool Owned(GDBusConnection* connection, char const* name) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  return owned != FALSE;
}

}  // namespace ondrel::testing
