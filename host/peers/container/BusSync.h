// BusSync — waits until the bus holds every message a connection has sent so far.
//
// A synchronous call to the bus daemon itself: the bus handles one connection's messages in
// order, so once its answer is back, everything sent before it (closings, signals that get no
// answer) has reached the bus and been routed. It takes the place of
// g_dbus_connection_flush_sync where a component or the process ends: GIO runs a flush in a
// thread of its pool, which may still be starting while the process exits. Call from any thread
// that may block for the call's timeout.
#pragma once

#include <gio/gio.h>

namespace ondrel::host {

class BusSync {
 public:
  static constexpr int kTimeoutMs = 5000;

  static void Wait(GDBusConnection* connection) {
    GVariant* reply =
        g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                                    G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, nullptr);
    if (reply != nullptr)
      g_variant_unref(reply);
  }
};

}  // namespace ondrel::host
