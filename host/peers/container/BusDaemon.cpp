/*
 * Puts each question to the bus daemon through one blocking helper, Call(), and reduces the reply
 * to a string or a bool. Errors are dropped on the way, so a failed call looks the same as a plain
 * no.
 */
#include "host/peers/container/BusDaemon.h"

#include <cstring>

namespace ondrel::host {
namespace {

// Null on an error, a timeout or a reply of another type than the one asked for; otherwise the
// caller owns the reply and must unref it.
GVariant* Call(GDBusConnection* connection, char const* method, GVariant* args,
               GVariantType const* reply, int timeoutMs = BusDaemon::kTimeoutMs) {
  return g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", method, args, reply,
                                     G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, nullptr);
}

}  // namespace

std::string BusDaemon::Owner(GDBusConnection* connection, char const* name) {
  GVariant* owner =
      Call(connection, "GetNameOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"));
  if (owner == nullptr)
    return {};
  char const* unique = nullptr;
  // "&s" borrows from the reply, so the name is copied before the unref.
  g_variant_get(owner, "(&s)", &unique);
  std::string out = unique;
  g_variant_unref(owner);
  return out;
}

bool BusDaemon::Activatable(GDBusConnection* connection, char const* name) {
  GVariant* names = Call(connection, "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"));
  if (names == nullptr)
    return false;
  bool listed = false;
  GVariantIter* iter = nullptr;
  char const* activatable = nullptr;
  g_variant_get(names, "(as)", &iter);
  while (g_variant_iter_loop(iter, "&s", &activatable))
    listed = listed || std::strcmp(activatable, name) == 0;
  g_variant_iter_free(iter);
  g_variant_unref(names);
  return listed;
}

bool BusDaemon::OwnedOrActivatable(GDBusConnection* connection, char const* name) {
  // The list is fetched only for a name without an owner; the two calls together may block for 10
  // seconds.
  return !Owner(connection, name).empty() || Activatable(connection, name);
}

bool BusDaemon::Start(GDBusConnection* connection, char const* name, int timeoutMs) {
  GVariant* started = Call(connection, "StartServiceByName", g_variant_new("(su)", name, 0u),
                           G_VARIANT_TYPE("(u)"), timeoutMs);
  if (started == nullptr)
    return false;
  // The number in the reply tells a fresh start from a service that was already running; either
  // counts as started.
  g_variant_unref(started);
  return true;
}

}  // namespace ondrel::host
