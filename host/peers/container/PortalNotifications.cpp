// The subscription, the owner's watch and the calls are made with the container's context pushed
// as the thread-default context, so GDBus dispatches the news, the owner's changes and the
// answers there, in the order they arrived: the owner is known before any signal it sends.
#include "host/peers/container/PortalNotifications.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

#include "host/peers/container/BusDaemon.h"
#include "host/peers/container/BusSync.h"

namespace ondrel::host {
namespace {

char const kBusName[] = "org.freedesktop.portal.Desktop";
char const kPath[] = "/org/freedesktop/portal/desktop";
char const kInterface[] = "org.freedesktop.portal.Notification";
char const kButtonPrefix[] = "button-";
// Long enough for the bus to start the portal on the first call.
constexpr int kCallTimeoutMs = 5000;

// The bytes of a regular file of 1 to `limit` bytes; null otherwise. Never waits for a writer:
// a named pipe is no regular file, and it is opened without blocking.
GBytes* ReadIconFile(std::string const& path, std::size_t limit) {
  int const fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return nullptr;
  struct stat info {};
  GBytes* bytes = nullptr;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
      static_cast<std::size_t>(info.st_size) <= limit) {
    // One byte more than the limit: a file that grew since fstat is refused too.
    std::string data(limit + 1, '\0');
    std::size_t used = 0;
    ssize_t got = 0;
    while (used < data.size() && (got = read(fd, data.data() + used, data.size() - used)) > 0)
      used += static_cast<std::size_t>(got);
    if (got >= 0 && used > 0 && used <= limit)
      bytes = g_bytes_new(data.data(), used);
  }
  ::close(fd);
  return bytes;
}

// The portal's serialized icon for appIcon: a themed icon for a name, the bytes for a file (an
// absolute path or a file URI); null for none.
GVariant* SerializedIcon(std::string const& appIcon) {
  if (appIcon.empty())
    return nullptr;
  GIcon* icon = nullptr;
  bool const uri = appIcon.rfind("file://", 0) == 0;
  if (uri || appIcon.front() == '/') {
    gchar* path =
        uri ? g_filename_from_uri(appIcon.c_str(), nullptr, nullptr) : g_strdup(appIcon.c_str());
    GBytes* bytes =
        path != nullptr ? ReadIconFile(path, PortalNotifications::kMaxIconBytes) : nullptr;
    g_free(path);
    if (bytes == nullptr)
      return nullptr;
    icon = g_bytes_icon_new(bytes);
    g_bytes_unref(bytes);
  } else {
    icon = g_themed_icon_new(appIcon.c_str());
  }
  GVariant* serialized = g_icon_serialize(icon);
  g_object_unref(icon);
  return serialized;
}

char const* Priority(DesktopNotification::Urgency urgency) {
  switch (urgency) {
    case DesktopNotification::Urgency::Low:
      return "low";
    case DesktopNotification::Urgency::Normal:
      break;
    case DesktopNotification::Urgency::Critical:
      return "urgent";
  }
  return "normal";
}

GVariant* AddArguments(std::string const& portalId, DesktopNotification const& n,
                       std::string const& body) {
  GVariantDict options;
  g_variant_dict_init(&options, nullptr);
  g_variant_dict_insert(&options, "title", "s", n.title.c_str());
  g_variant_dict_insert(&options, "body", "s", body.c_str());
  if (GVariant* icon = SerializedIcon(n.appIcon)) {
    g_variant_dict_insert_value(&options, "icon", icon);
    g_variant_unref(icon);
  }
  if (n.urgency)
    g_variant_dict_insert(&options, "priority", "s", Priority(*n.urgency));
  if (n.defaultAction)
    g_variant_dict_insert(&options, "default-action", "s", "default");
  if (!n.actions.empty()) {
    GVariantBuilder buttons;
    g_variant_builder_init(&buttons, G_VARIANT_TYPE("aa{sv}"));
    for (std::size_t i = 0; i < n.actions.size(); ++i) {
      std::string const action = kButtonPrefix + std::to_string(i);
      g_variant_builder_open(&buttons, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_add(&buttons, "{sv}", "label",
                            g_variant_new_string(n.actions[i].label.c_str()));
      g_variant_builder_add(&buttons, "{sv}", "action", g_variant_new_string(action.c_str()));
      g_variant_builder_close(&buttons);
    }
    g_variant_dict_insert_value(&options, "buttons", g_variant_builder_end(&buttons));
  }
  return g_variant_new("(s@a{sv})", portalId.c_str(), g_variant_dict_end(&options));
}

// The number after `prefix` in `text`: decimal digits without a leading zero ("0" alone is 0)
// that fit; none for anything else.
std::optional<uint32_t> NumberAfter(std::string_view prefix, char const* text) {
  std::string_view const whole = text;
  if (whole.substr(0, prefix.size()) != prefix)
    return std::nullopt;
  std::string_view const digits = whole.substr(prefix.size());
  uint32_t number = 0;
  auto const [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || stop != digits.data() + digits.size() || digits.empty() ||
      (digits.front() == '0' && digits.size() > 1)) {
    return std::nullopt;
  }
  return number;
}

}  // namespace

// One AddNotification on its way, owned by the call: its answer frees it. The object cancels
// what is on its way when it goes, and a cancelled answer touches nothing else.
struct PortalNotifications::Call {
  PortalNotifications* self;
  uint32_t id;
  Answer answer;
};

PortalNotifications::PortalNotifications(std::string address) : mAddress(std::move(address)) {}

PortalNotifications::~PortalNotifications() {
  g_cancellable_cancel(mOnTheirWay);
  g_object_unref(mOnTheirWay);
  disconnect();
  if (mConnection != nullptr) {
    // Withdrawals sent without waiting reach the portal before the connection closes.
    BusSync::Wait(mConnection);
    g_dbus_connection_close_sync(mConnection, nullptr, nullptr);
    g_object_unref(mConnection);
  }
}

Result PortalNotifications::connect(GMainContext* context, News news) {
  mContext = context;
  if (mConnection == nullptr) {
    GError* error = nullptr;
    std::string address = mAddress;
    if (address.empty()) {
      gchar* session = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
      address = session != nullptr ? session : "";
      g_free(session);
    }
    if (!address.empty()) {
      mConnection = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
    }
    if (mConnection == nullptr) {
      Result failure = Result::Failure(std::string("no session bus: ") +
                                       (error != nullptr ? error->message : "unknown"));
      g_clear_error(&error);
      return failure;
    }
    g_dbus_connection_set_exit_on_close(mConnection, FALSE);
    std::string unique = g_dbus_connection_get_unique_name(mConnection);
    if (!unique.empty() && unique.front() == ':')
      unique.erase(0, 1);
    mPrefix = "ondrel-host-" + unique + "-";
  }
  if (!BusDaemon::OwnedOrActivatable(mConnection, kBusName))
    return Result::Failure("no notification portal on the session bus");
  mNews = std::move(news);
  g_main_context_push_thread_default(mContext);
  // Watched before the subscription, so the owner is known before its first signal.
  mOwnerWatch = g_bus_watch_name_on_connection(mConnection, kBusName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               &OnOwnerAppeared, &OnOwnerVanished, this, nullptr);
  mSubscription = g_dbus_connection_signal_subscribe(
      mConnection, kBusName, kInterface, "ActionInvoked", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      &PortalNotifications::OnSignal, this, nullptr);
  g_main_context_pop_thread_default(mContext);
  return Result::Ok();
}

void PortalNotifications::disconnect() {
  if (mSubscription != 0)
    g_dbus_connection_signal_unsubscribe(mConnection, mSubscription);
  if (mOwnerWatch != 0)
    g_bus_unwatch_name(mOwnerWatch);
  mSubscription = 0;
  mOwnerWatch = 0;
  mOwner.clear();
  mNews = {};
}

void PortalNotifications::notify(DesktopNotification const& notification, std::string const& body,
                                 Answer answer) {
  if (mSubscription == 0)
    return;
  auto const replaced = mOpen.find(notification.replacesId);
  uint32_t const id = replaced != mOpen.end() ? replaced->first : ++mLastId;
  Open& open = mOpen[id];
  open.offersDefault = notification.defaultAction;
  open.buttons.clear();
  for (auto const& action : notification.actions)
    open.buttons.push_back(action.name);
  open.age = ++mShows;
  g_main_context_push_thread_default(mContext);
  g_dbus_connection_call(mConnection, kBusName, kPath, kInterface, "AddNotification",
                         AddArguments(portalId(id), notification, body), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, mOnTheirWay,
                         &PortalNotifications::OnAnswer, new Call{this, id, std::move(answer)});
  g_main_context_pop_thread_default(mContext);
}

void PortalNotifications::OnAnswer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Call> const call(static_cast<Call*>(data));
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_finish(reinterpret_cast<GDBusConnection*>(source), result, &error);
  if (reply != nullptr)
    g_variant_unref(reply);
  bool const cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  Result const answered =
      error == nullptr
          ? Result::Ok()
          : Result::Failure(std::string("notification portal failed: ") + error->message);
  g_clear_error(&error);
  if (cancelled)
    return;  // the object has gone
  PortalNotifications* self = call->self;
  auto const open = self->mOpen.find(call->id);
  if (!answered) {
    if (open != self->mOpen.end())
      self->mOpen.erase(open);
    call->answer(0, answered);
    return;
  }
  if (open != self->mOpen.end())
    open->second.answered = true;
  call->answer(call->id, answered);
  self->withdrawOldest();
}

void PortalNotifications::withdrawOldest() {
  while (mOpen.size() > kMostOpen) {
    auto oldest = mOpen.end();
    for (auto it = mOpen.begin(); it != mOpen.end(); ++it) {
      if (it->second.answered && (oldest == mOpen.end() || it->second.age < oldest->second.age))
        oldest = it;
    }
    if (oldest == mOpen.end())
      return;
    uint32_t const id = oldest->first;
    remove(id);
    if (mNews.closed)
      mNews.closed(id, 3);
  }
}

void PortalNotifications::remove(uint32_t id) {
  if (mOpen.erase(id) == 0 || mConnection == nullptr)
    return;
  // No callback: sent without waiting, flagged as expecting no answer.
  g_dbus_connection_call(mConnection, kBusName, kPath, kInterface, "RemoveNotification",
                         g_variant_new("(s)", portalId(id).c_str()), nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr,
                         nullptr);
}

void PortalNotifications::close(uint32_t id) {
  remove(id);
}

void PortalNotifications::OnOwnerAppeared(GDBusConnection*, char const*, char const* owner,
                                          gpointer self) {
  static_cast<PortalNotifications*>(self)->ownerIs(owner != nullptr ? owner : "");
}

void PortalNotifications::OnOwnerVanished(GDBusConnection*, char const*, gpointer self) {
  static_cast<PortalNotifications*>(self)->ownerIs("");
}

void PortalNotifications::ownerIs(std::string owner) {
  if (mOwnerWatch == 0 || owner == mOwner)
    return;
  bool const former = !mOwner.empty();
  mOwner = std::move(owner);
  if (!former)
    return;
  // What the former owner showed can be clicked no more: its ids mean nothing to the next one.
  std::vector<uint32_t> gone;
  for (auto it = mOpen.begin(); it != mOpen.end();) {
    if (it->second.answered) {
      gone.push_back(it->first);
      it = mOpen.erase(it);
    } else {
      ++it;
    }
  }
  for (uint32_t id : gone) {
    if (mNews.closed)
      mNews.closed(id, 4);
  }
}

void PortalNotifications::OnSignal(GDBusConnection*, char const* sender, char const*, char const*,
                                   char const*, GVariant* parameters, gpointer data) {
  auto* self = static_cast<PortalNotifications*>(data);
  if (self->mSubscription == 0 || self->mOwner.empty() ||
      g_strcmp0(sender, self->mOwner.c_str()) != 0 ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssav)"))) {
    return;
  }
  char const* id = nullptr;
  char const* action = nullptr;
  g_variant_get(parameters, "(&s&s@av)", &id, &action, nullptr);
  self->clicked(id, action);
}

void PortalNotifications::clicked(char const* portalId, char const* action) {
  std::optional<uint32_t> const id = NumberAfter(mPrefix, portalId);
  auto const open = id ? mOpen.find(*id) : mOpen.end();
  if (open == mOpen.end() || !open->second.answered || !mNews.actionInvoked)
    return;
  // A copy: the container withdraws the notification before it reports the action.
  std::optional<std::string> name;
  std::optional<uint32_t> const button = NumberAfter(kButtonPrefix, action);
  if (std::strcmp(action, "default") == 0 && open->second.offersDefault)
    name = "default";
  else if (button && *button < open->second.buttons.size())
    name = open->second.buttons[*button];
  if (name)
    mNews.actionInvoked(*id, *name);
}

}  // namespace ondrel::host
