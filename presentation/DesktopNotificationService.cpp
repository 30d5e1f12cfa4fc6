// The owner, the signals' senders and the open notifications are NotificationBusClient's; this
// file says what the daemon's calls and signals are.
#include "presentation/DesktopNotificationService.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <cstring>

#include "extension/ExtensionLog.h"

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

namespace {

void CloseAsync(GDBusConnection* connection, std::uint32_t id) {
  g_dbus_connection_call(connection, kBusName, kObjectPath, kInterface, "CloseNotification",
                         g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                         kCallTimeoutMs, nullptr, nullptr, nullptr);
}

NotificationBusClient::Event ReadActionInvoked(GVariant* parameters) {
  NotificationBusClient::Event event;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    return event;
  }
  guint32 id = 0;
  char const* action = nullptr;
  g_variant_get(parameters, "(u&s)", &id, &action);
  if (std::strcmp(action, "default") == 0) {
    event = {NotificationBusClient::Event::Kind::kClicked, id};
  }
  return event;
}

NotificationBusClient::Event ReadNotificationClosed(GVariant* parameters) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    return {};
  }
  guint32 id = 0;
  guint32 reason = 0;
  g_variant_get(parameters, "(uu)", &id, &reason);
  return {NotificationBusClient::Event::Kind::kClosed, id};
}

// The service announces "body-markup": it interprets the body as markup.
bool AnnouncesBodyMarkup(GDBusConnection* connection) {
  return NotificationBusClient::listHas(connection, kBusName, kObjectPath, kInterface,
                                        "GetCapabilities", "body-markup");
}

// Notify's arguments for `notification`; `replacesId` 0 for a new one.
GVariant* NotifyParameters(GDBusConnection* connection, ServiceNotification const& notification,
                           std::uint32_t replacesId) {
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
  gchar* body = AnnouncesBodyMarkup(connection)
                    ? g_markup_escape_text(notification.body.c_str(), -1)
                    : g_strdup(notification.body.c_str());
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", notification.appName.c_str(), replacesId,
                                       appIcon.c_str(), notification.title.c_str(), body, &actions,
                                       &hints, notification.sticky ? 0 : -1);
  g_free(body);
  return parameters;
}

}  // namespace

std::unique_ptr<DesktopNotificationService> DesktopNotificationService::connectSession() {
  return std::make_unique<DesktopNotificationService>(NotificationBusClient::connectSession());
}

std::unique_ptr<DesktopNotificationService> DesktopNotificationService::connectAddress(
    std::string const& address) {
  return std::make_unique<DesktopNotificationService>(NotificationBusClient::connect(address));
}

DesktopNotificationService::DesktopNotificationService(GDBusConnection* connection)
    : mBus(connection, kBusName, CloseAsync) {
  mBus.subscribe(kInterface, "ActionInvoked", kObjectPath, ReadActionInvoked);
  mBus.subscribe(kInterface, "NotificationClosed", kObjectPath, ReadNotificationClosed);
}

bool DesktopNotificationService::isRunning() {
  return mBus.hasOwner();
}

std::uint32_t DesktopNotificationService::notify(ServiceNotification const& notification,
                                                 ClickHandler onClick) {
  GDBusConnection* const connection = mBus.connection();
  if (connection == nullptr) {
    return 0;
  }
  GVariant* parameters = NotifyParameters(connection, notification, 0);
  // Its click goes by showing it again in its place (the same id) without the action.
  ServiceNotification withdrawn = notification;
  withdrawn.defaultAction = false;
  auto withdrawer = [withdrawn](GDBusConnection* bus, std::uint32_t id) {
    g_dbus_connection_call(bus, kBusName, kObjectPath, kInterface, "Notify",
                           NotifyParameters(bus, withdrawn, id), G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr,
                           nullptr);
  };

  // Sent with the client's lock held, so an ActionInvoked dispatched before the id is known waits.
  return mBus.deliver(
      [&]() -> std::uint32_t {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(connection, kBusName, kObjectPath, kInterface,
                                                      "Notify", parameters, G_VARIANT_TYPE("(u)"),
                                                      G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                      kCallTimeoutMs, nullptr, &error);
        if (reply == nullptr) {
          ExtensionLog(20, "DesktopNotificationService", "Notify failed: %s",
                       error != nullptr ? error->message : "");
          g_clear_error(&error);
          return 0;
        }
        guint32 id = 0;
        g_variant_get(reply, "(u)", &id);
        g_variant_unref(reply);
        return id;
      },
      std::move(onClick), std::move(withdrawer));
}

void DesktopNotificationService::closeAllDelivered() {
  for (std::uint32_t id : mBus.takeOpen()) {
    CloseAsync(mBus.connection(), id);
  }
}

void DesktopNotificationService::withdrawClicks() {
  mBus.withdrawClicks();
}

}  // namespace ondrel::internal
