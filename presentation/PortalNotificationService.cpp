// The owner, the signals' senders and the open notifications are NotificationBusClient's; this
// file says what the portal's calls and signals are. The client's own ids are numbers from 1;
// the portal's ids are those numbers behind a prefix made of the connection's unique name.
#include "presentation/PortalNotificationService.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

#include "extension/ExtensionLog.h"

namespace ondrel::internal {

namespace {

constexpr char kBusName[] = "org.freedesktop.portal.Desktop";
constexpr char kObjectPath[] = "/org/freedesktop/portal/desktop";
constexpr char kInterface[] = "org.freedesktop.portal.Notification";
// Long enough for the bus to start the portal on the first call.
constexpr int kCallTimeoutMs = 5000;

// A unique name such as ":1.42" gives "ondrel-1.42-", so notification 7 is "ondrel-1.42-7" to the
// portal. Sending, removing and reading clicks must all build the prefix here, or a click would no
// longer match its notification. A null connection or one without a unique name gives "ondrel--".
std::string IdPrefix(GDBusConnection* connection) {
  char const* unique = connection != nullptr ? g_dbus_connection_get_unique_name(connection) : "";
  std::string name = unique != nullptr ? unique : "";
  if (!name.empty() && name.front() == ':') {
    name.erase(0, 1);
  }
  return "ondrel-" + name + "-";
}

// Queues the removal and returns without waiting. With no callback given, a failure goes
// unnoticed, which suits callers that have already forgotten the notification. It needs a
// connection that is not null.
void RemoveAsync(GDBusConnection* connection, std::uint32_t id) {
  std::string const portalId = IdPrefix(connection) + std::to_string(id);
  g_dbus_connection_call(connection, kBusName, kObjectPath, kInterface, "RemoveNotification",
                         g_variant_new("(s)", portalId.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         kCallTimeoutMs, nullptr, nullptr, nullptr);
}

// Reads ActionInvoked (s id, s action, av parameter): a click on one of this client's ids.
NotificationBusClient::SignalReader ActionReader(std::string prefix) {
  return [prefix = std::move(prefix)](GVariant* parameters) -> NotificationBusClient::Event {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssav)"))) {
      return {};
    }
    char const* id = nullptr;
    char const* action = nullptr;
    // "&s" borrows the text from `parameters`, so neither pointer is freed and both are valid only
    // as long as it is.
    g_variant_get_child(parameters, 0, "&s", &id);
    g_variant_get_child(parameters, 1, "&s", &action);
    // The closing dash of the prefix keeps connections apart: "ondrel-1.4-" does not match
    // "ondrel-1.42-7".
    if (std::strcmp(action, "default") != 0 ||
        std::strncmp(id, prefix.c_str(), prefix.size()) != 0) {
      return {};
    }
    char const* digits = id + prefix.size();
    char const* end = digits + std::strlen(digits);
    std::uint32_t number = 0;
    auto const [stop, error] = std::from_chars(digits, end, number);
    // Only the exact spelling that std::to_string gives an id is accepted. "7" passes; an empty
    // rest, "7x", "07", "0" and 4294967296, which overflows 32 bits, are all ignored.
    if (error != std::errc() || stop != end || digits == end || *digits == '0') {
      return {};
    }
    return {NotificationBusClient::Event::Kind::kClicked, number};
  };
}

// The contents of a regular file of 1 to `limit` bytes; none otherwise. Never waits for a
// writer (a named pipe is no regular file and is opened without blocking).
std::optional<std::vector<char>> ReadSmallFile(std::string const& path, std::size_t limit) {
  int const fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return std::nullopt;
  }
  struct stat info {};
  std::optional<std::vector<char>> contents;
  // The open descriptor is examined, not the path, so the file checked is the file read even if
  // the path is replaced meanwhile.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
      static_cast<std::size_t>(info.st_size) <= limit) {
    // The extra byte reveals a file that grows after the size check. With a limit of 10, a file of
    // 8 bytes that has become 12 fills all 11 bytes, and `used` > `limit` then rejects it instead
    // of returning a truncated image.
    std::vector<char> bytes(limit + 1);
    std::size_t used = 0;
    ssize_t got = 0;
    while (used < bytes.size() && (got = read(fd, bytes.data() + used, bytes.size() - used)) > 0) {
      used += static_cast<std::size_t>(got);
    }
    if (got >= 0 && used > 0 && used <= limit) {
      bytes.resize(used);
      contents = std::move(bytes);
    }
  }
  close(fd);
  return contents;
}

// The portal's serialized icon: a themed icon for a name, the file's bytes for a path.
GVariant* SerializedIcon(std::string const& icon) {
  GIcon* gicon = nullptr;
  // front() needs a text that is not empty; PortalOptions checks that first. Null means the
  // notification goes out without an icon.
  if (icon.front() == '/') {
    std::optional<std::vector<char>> const bytes =
        ReadSmallFile(icon, PortalNotificationService::kMaxIconBytes);
    if (!bytes) {
      ExtensionLog(20, "PortalNotificationService", "icon file left out: %s", icon.c_str());
      return nullptr;
    }
    GBytes* data = g_bytes_new(bytes->data(), bytes->size());
    gicon = g_bytes_icon_new(data);
    g_bytes_unref(data);
  } else {
    gicon = g_themed_icon_new(icon.c_str());
  }
  GVariant* serialized = g_icon_serialize(gicon);
  g_object_unref(gicon);
  return serialized;
}

// AddNotification's options for `notification` (a reference the caller releases).
GVariant* PortalOptions(ServiceNotification const& notification) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "title",
                        g_variant_new_string(notification.title.c_str()));
  g_variant_builder_add(&options, "{sv}", "body", g_variant_new_string(notification.body.c_str()));
  if (!notification.icon.empty()) {
    if (GVariant* icon = SerializedIcon(notification.icon)) {
      g_variant_builder_add(&options, "{sv}", "icon", icon);
    }
  }
  if (notification.defaultAction) {
    // ActionReader compares against this same action name, so the two must change together.
    g_variant_builder_add(&options, "{sv}", "default-action", g_variant_new_string("default"));
  }
  // Sinking the floating reference lets the value be passed to a call with "@a{sv}" and still
  // belong to the caller, who must release it once.
  return g_variant_ref_sink(g_variant_builder_end(&options));
}

}  // namespace

std::unique_ptr<PortalNotificationService> PortalNotificationService::connectSession() {
  return std::make_unique<PortalNotificationService>(NotificationBusClient::connectSession());
}

std::unique_ptr<PortalNotificationService> PortalNotificationService::connectAddress(
    std::string const& address) {
  return std::make_unique<PortalNotificationService>(NotificationBusClient::connect(address));
}

PortalNotificationService::PortalNotificationService(GDBusConnection* connection)
    : mBus(connection, kBusName, RemoveAsync) {
  // Subscribed here so that the reader is in place before notify() can deliver anything. The
  // prefix is computed once, as a connection keeps its unique name for life.
  mBus.subscribe(kInterface, "ActionInvoked", kObjectPath, ActionReader(IdPrefix(connection)));
}

bool PortalNotificationService::isRunning() {
  // A portal that is not running but that the bus can start counts as running, since the first
  // AddNotification would start it.
  return mBus.hasOwner(true);
}

std::string PortalNotificationService::portalId(std::uint32_t id) const {
  return IdPrefix(mBus.connection()) + std::to_string(id);
}

std::uint32_t PortalNotificationService::notify(ServiceNotification const& notification,
                                                ClickHandler onClick) {
  GDBusConnection* const connection = mBus.connection();
  if (connection == nullptr) {
    return 0;
  }
  // Built before deliver() takes the client's lock, so that reading an icon file does not hold up
  // signals.
  GVariant* const optionsValue = PortalOptions(notification);
  // The portal replaces a notification added again under its id: its click goes that way.
  ServiceNotification withdrawn = notification;
  withdrawn.defaultAction = false;
  // The lambda keeps its own copy of the notification because it may run long after notify() has
  // returned. It builds the options anew, so an icon file is read again at that time. Sending the
  // same portal id is what makes this a replacement and not a second notification.
  auto withdrawer = [withdrawn](GDBusConnection* bus, std::uint32_t id) {
    std::string const portal = IdPrefix(bus) + std::to_string(id);
    GVariant* options = PortalOptions(withdrawn);
    g_dbus_connection_call(bus, kBusName, kObjectPath, kInterface, "AddNotification",
                           g_variant_new("(s@a{sv})", portal.c_str(), options), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, nullptr);
    g_variant_unref(options);
  };
  std::uint32_t const id = mBus.deliver(
      [&]() -> std::uint32_t {
        // Counted inside the callback, where the client's lock keeps two concurrent calls from
        // taking the same number. A failed call uses its number up: if 5 fails, the next
        // notification is 6. Numbers that only grow are also what lets takeAllBut() treat the
        // highest as the newest.
        std::uint32_t const next = ++mLastId;
        std::string const portal = portalId(next);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            connection, kBusName, kObjectPath, kInterface, "AddNotification",
            g_variant_new("(s@a{sv})", portal.c_str(), optionsValue), nullptr,
            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
        if (reply == nullptr) {
          ExtensionLog(20, "PortalNotificationService", "AddNotification failed: %s",
                       error != nullptr ? error->message : "");
          g_clear_error(&error);
          return 0;
        }
        g_variant_unref(reply);
        return next;
      },
      std::move(onClick), std::move(withdrawer));
  g_variant_unref(optionsValue);
  // Caps how many notifications stay open. If 4, 5 and 6 were open and two could be kept, 4 would
  // be forgotten by the client and then removed from the portal. Done after deliver() has
  // returned, so the new notification is counted too.
  for (std::uint32_t oldest : mBus.takeAllBut(kMostOpen)) {
    RemoveAsync(connection, oldest);
  }
  return id;
}

void PortalNotificationService::closeAllDelivered() {
  // takeOpen() empties the client's record first, so a click that arrives before the portal
  // handles the removal no longer finds a handler.
  for (std::uint32_t id : mBus.takeOpen()) {
    RemoveAsync(mBus.connection(), id);
  }
}

void PortalNotificationService::withdrawClicks() {
  mBus.withdrawClicks();
}

}  // namespace ondrel::internal
