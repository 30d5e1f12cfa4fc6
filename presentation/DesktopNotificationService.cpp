// Signal handlers get a heap reference to the shared State. A click handler runs outside the
// state's lock (it may show the next notification through this service) but is counted as in
// flight, and the destructor waits until none is, so no click of this service runs after it.
//
// The service's owner is followed with a name watcher on the same connection and context as the
// signal subscriptions, so an owner change is always dispatched before any signal that the bus
// delivered after it. A signal counts only when its sender is the owner at that moment: the bus
// stamps every message with its real sender, and a unicast signal, which no match rule filters,
// is checked like any other.
#include "presentation/DesktopNotificationService.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <set>

#include "extension/ExtensionLog.h"
#include "utils/Mutex.h"
#include "utils/MutexLock.h"
#include "utils/ThreadAnnotations.h"

namespace ondrel::internal {

namespace {

constexpr char kBusName[] = "org.freedesktop.Notifications";
constexpr char kObjectPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 3000;

GVariant* ImageDataHint(std::string const& path) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (pixbuf == nullptr) {
    g_clear_error(&error);
    return nullptr;
  }
  int const width = gdk_pixbuf_get_width(pixbuf);
  int const height = gdk_pixbuf_get_height(pixbuf);
  int const rowstride = gdk_pixbuf_get_rowstride(pixbuf);
  int const channels = gdk_pixbuf_get_n_channels(pixbuf);
  int const bits = gdk_pixbuf_get_bits_per_sample(pixbuf);
  gsize const length = gdk_pixbuf_get_byte_length(pixbuf);
  GBytes* bytes = g_bytes_new(gdk_pixbuf_read_pixels(pixbuf), length);
  GVariant* data = g_variant_new_from_bytes(G_VARIANT_TYPE("ay"), bytes, TRUE);
  g_bytes_unref(bytes);
  GVariant* hint = g_variant_new("(iiibii@ay)", width, height, rowstride,
                                 gdk_pixbuf_get_has_alpha(pixbuf), bits, channels, data);
  g_object_unref(pixbuf);
  return hint;
}

}  // namespace

struct DesktopNotificationService::State {
  Mutex mutex;
  std::condition_variable idle;
  int clicksRunning GUARDED_BY(mutex) = 0;
  bool alive GUARDED_BY(mutex) = true;
  // Not owned; set before the signals are subscribed and never changed, valid while alive.
  GDBusConnection* connection = nullptr;
  std::map<std::uint32_t, ClickHandler> clicks GUARDED_BY(mutex);
  std::set<std::uint32_t> open GUARDED_BY(mutex);
  // The service's unique name; empty while it has none (or it is not known).
  std::string owner GUARDED_BY(mutex);

  // True when a signal from `sender` is the service's own.
  bool fromOwner(char const* sender) const REQUIRES(mutex) {
    return sender != nullptr && !owner.empty() && owner == sender;
  }
};

namespace {

using State = DesktopNotificationService::State;

void CloseAsync(GDBusConnection* connection, std::uint32_t id) {
  g_dbus_connection_call(connection, kBusName, kObjectPath, kInterface, "CloseNotification",
                         g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                         kCallTimeoutMs, nullptr, nullptr, nullptr);
}

void OnActionInvoked(GDBusConnection*, char const* sender, char const*, char const*, char const*,
                     GVariant* parameters, gpointer data) {
  auto& state = **static_cast<std::shared_ptr<State>*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    return;
  }
  guint32 id = 0;
  char const* action = nullptr;
  g_variant_get(parameters, "(u&s)", &id, &action);
  MutexLock lock(state.mutex);
  if (!state.alive || !state.fromOwner(sender) || std::string(action) != "default") {
    return;
  }
  auto const found = state.clicks.find(id);
  if (found == state.clicks.end()) {
    return;
  }
  NotificationService::ClickHandler handler = std::move(found->second);
  state.clicks.erase(found);
  bool const open = state.open.erase(id) != 0;
  ++state.clicksRunning;
  lock.unlock();
  if (handler) {
    handler();
  }
  if (open) {
    CloseAsync(state.connection, id);
  }
  lock.lock();
  --state.clicksRunning;
  state.idle.notify_all();
}

void OnNotificationClosed(GDBusConnection*, char const* sender, char const*, char const*,
                          char const*, GVariant* parameters, gpointer data) {
  auto& state = **static_cast<std::shared_ptr<State>*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    return;
  }
  guint32 id = 0;
  guint32 reason = 0;
  g_variant_get(parameters, "(uu)", &id, &reason);
  MutexLock lock(state.mutex);
  if (!state.fromOwner(sender)) {
    return;
  }
  state.open.erase(id);
  state.clicks.erase(id);
}

// The notifications of a former owner went with it: their ids mean nothing to the next one
// (which numbers its own from 1 again), so they are neither clicked nor closed any more.
void SetOwner(State& state, char const* owner) {
  MutexLock lock(state.mutex);
  std::string const next = owner != nullptr ? owner : "";
  if (next == state.owner) {
    return;
  }
  if (!state.owner.empty()) {
    state.clicks.clear();
    state.open.clear();
  }
  state.owner = next;
}

void OnOwnerAppeared(GDBusConnection*, char const*, char const* owner, gpointer data) {
  SetOwner(**static_cast<std::shared_ptr<State>*>(data), owner);
}

void OnOwnerVanished(GDBusConnection*, char const*, gpointer data) {
  SetOwner(**static_cast<std::shared_ptr<State>*>(data), nullptr);
}

// The service announces "body-markup": it interprets the body as markup.
bool AnnouncesBodyMarkup(GDBusConnection* connection) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection, kBusName, kObjectPath, kInterface, "GetCapabilities", nullptr,
      G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr);
  if (reply == nullptr) {
    return false;
  }
  GVariantIter* iter = nullptr;
  char const* capability = nullptr;
  bool markup = false;
  g_variant_get(reply, "(as)", &iter);
  while (g_variant_iter_loop(iter, "&s", &capability)) {
    markup = markup || std::strcmp(capability, "body-markup") == 0;
  }
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return markup;
}

void DeleteStateRef(gpointer data) {
  delete static_cast<std::shared_ptr<State>*>(data);
}

}  // namespace

std::unique_ptr<DesktopNotificationService> DesktopNotificationService::connectSession() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) {
    ExtensionLog(20, "DesktopNotificationService", "no session bus");
    g_clear_error(&error);
    return std::make_unique<DesktopNotificationService>(nullptr);
  }
  auto service = connectAddress(address);
  g_free(address);
  return service;
}

std::unique_ptr<DesktopNotificationService> DesktopNotificationService::connectAddress(
    std::string const& address) {
  GError* error = nullptr;
  // A private connection: it does not end the process when the bus goes away, and the host's
  // own use of the session bus stays untouched.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection == nullptr) {
    ExtensionLog(20, "DesktopNotificationService", "cannot connect to the bus: %s",
                 error != nullptr ? error->message : "");
    g_clear_error(&error);
  }
  return std::make_unique<DesktopNotificationService>(connection);
}

DesktopNotificationService::DesktopNotificationService(GDBusConnection* connection)
    : mConnection(connection), mState(std::make_shared<State>()) {
  mState->connection = connection;
  if (mConnection == nullptr) {
    return;
  }
  g_dbus_connection_set_exit_on_close(mConnection, FALSE);
  // Watched before the subscriptions are made, so the owner is known before their first signal.
  mOwnerWatch = g_bus_watch_name_on_connection(mConnection, kBusName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               OnOwnerAppeared, OnOwnerVanished,
                                               new std::shared_ptr<State>(mState), DeleteStateRef);
  mActionSubscription = g_dbus_connection_signal_subscribe(
      mConnection, kBusName, kInterface, "ActionInvoked", kObjectPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, OnActionInvoked, new std::shared_ptr<State>(mState),
      DeleteStateRef);
  mClosedSubscription = g_dbus_connection_signal_subscribe(
      mConnection, kBusName, kInterface, "NotificationClosed", kObjectPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, OnNotificationClosed, new std::shared_ptr<State>(mState),
      DeleteStateRef);
}

DesktopNotificationService::~DesktopNotificationService() {
  {
    MutexLock lock(mState->mutex);
    mState->alive = false;
    mState->clicks.clear();
    while (mState->clicksRunning != 0) {
      lock.wait(mState->idle);
    }
  }
  if (mConnection != nullptr) {
    g_bus_unwatch_name(mOwnerWatch);
    g_dbus_connection_signal_unsubscribe(mConnection, mActionSubscription);
    g_dbus_connection_signal_unsubscribe(mConnection, mClosedSubscription);
    g_dbus_connection_flush_sync(mConnection, nullptr, nullptr);
    g_dbus_connection_close_sync(mConnection, nullptr, nullptr);
    g_object_unref(mConnection);
  }
}

bool DesktopNotificationService::isRunning() {
  if (mConnection == nullptr) {
    return false;
  }
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      mConnection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", kBusName), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

std::uint32_t DesktopNotificationService::notify(ServiceNotification const& notification,
                                                 ClickHandler onClick) {
  if (mConnection == nullptr) {
    return 0;
  }
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  if (notification.defaultAction) {
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", notification.actionLabel.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  std::string appIcon;
  if (!notification.icon.empty()) {
    if (notification.icon.front() == '/') {
      if (GVariant* image = ImageDataHint(notification.icon)) {
        g_variant_builder_add(&hints, "{sv}", "image-data", image);
      }
    } else {
      appIcon = notification.icon;
    }
  }
  if (notification.soundName) {
    g_variant_builder_add(&hints, "{sv}", "sound-name",
                          g_variant_new_string(notification.soundName->c_str()));
  }
  // The body is text: for a service that reads it as markup, it is escaped. Asked each time, so
  // the answer is always the current owner's.
  gchar* body = AnnouncesBodyMarkup(mConnection)
                    ? g_markup_escape_text(notification.body.c_str(), -1)
                    : g_strdup(notification.body.c_str());
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", notification.appName.c_str(), 0u,
                                       appIcon.c_str(), notification.title.c_str(), body, &actions,
                                       &hints, notification.sticky ? 0 : -1);
  g_free(body);

  // Held across the call so that an ActionInvoked dispatched before the id is known waits.
  MutexLock lock(mState->mutex);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      mConnection, kBusName, kObjectPath, kInterface, "Notify", parameters, G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    ExtensionLog(20, "DesktopNotificationService", "Notify failed: %s",
                 error != nullptr ? error->message : "");
    g_clear_error(&error);
    return 0;
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  if (id != 0) {
    mState->open.insert(id);
    if (onClick) {
      mState->clicks[id] = std::move(onClick);
    }
  }
  return id;
}

void DesktopNotificationService::closeAllDelivered() {
  if (mConnection == nullptr) {
    return;
  }
  MutexLock lock(mState->mutex);
  for (std::uint32_t id : mState->open) {
    CloseAsync(mConnection, id);
    mState->clicks.erase(id);
  }
  mState->open.clear();
}

}  // namespace ondrel::internal
