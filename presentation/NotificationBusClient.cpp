// Signal handlers get a heap reference to the shared State. A click handler runs outside the
// state's lock but is counted as in flight, and the destructor waits until none is, so no click
// runs after it.
//
// The owner is followed with a name watcher on the same connection and context as the signal
// subscriptions, so an owner change is always dispatched before any signal that the bus
// delivered after it. The bus stamps every message with its real sender, and a unicast signal,
// which no match rule filters, is checked like any other.
#include "presentation/NotificationBusClient.h"

#include <gio/gio.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "extension/ExtensionLog.h"
#include "utils/Mutex.h"
#include "utils/MutexLock.h"
#include "utils/ThreadAnnotations.h"

namespace ondrel::internal {

namespace {
constexpr int kCallTimeoutMs = 3000;
}  // namespace

struct NotificationBusClient::State {
  Mutex mutex;
  std::condition_variable idle;
  int clicksRunning GUARDED_BY(mutex) = 0;
  bool alive GUARDED_BY(mutex) = true;
  // Not owned; set before the signals are subscribed and never changed, valid while alive.
  GDBusConnection* connection = nullptr;
  Closer closer;
  struct Click {
    NotificationService::ClickHandler handler;
    Withdrawer withdrawer;
  };
  std::map<std::uint32_t, Click> clicks GUARDED_BY(mutex);
  std::set<std::uint32_t> open GUARDED_BY(mutex);
  // The service's unique name; empty while it has none (or it is not known).
  std::string owner GUARDED_BY(mutex);

  bool fromOwner(char const* sender) const REQUIRES(mutex) {
    return sender != nullptr && !owner.empty() && owner == sender;
  }

  void clicked(std::uint32_t id) {
    MutexLock lock(mutex);
    if (!alive) {
      return;
    }
    auto const found = clicks.find(id);
    if (found == clicks.end()) {
      return;
    }
    NotificationService::ClickHandler handler = std::move(found->second.handler);
    clicks.erase(found);
    bool const wasOpen = open.erase(id) != 0;
    ++clicksRunning;
    lock.unlock();
    if (handler) {
      handler();
    }
    if (wasOpen && closer) {
      closer(connection, id);
    }
    lock.lock();
    --clicksRunning;
    idle.notify_all();
  }

  void closed(std::uint32_t id) REQUIRES(mutex) {
    open.erase(id);
    clicks.erase(id);
  }

  // The notifications of a former owner went with it: ids mean nothing to the next one.
  void setOwner(char const* name) {
    MutexLock lock(mutex);
    std::string const next = name != nullptr ? name : "";
    if (next == owner) {
      return;
    }
    if (!owner.empty()) {
      clicks.clear();
      open.clear();
    }
    owner = next;
  }
};

namespace {

using State = NotificationBusClient::State;

struct Subscription {
  std::shared_ptr<State> state;
  NotificationBusClient::SignalReader reader;
};

void OnSignal(GDBusConnection*, char const* sender, char const*, char const*, char const*,
              GVariant* parameters, gpointer data) {
  auto& subscription = *static_cast<Subscription*>(data);
  State& state = *subscription.state;
  NotificationBusClient::Event const event = subscription.reader(parameters);
  MutexLock lock(state.mutex);
  if (!state.alive || !state.fromOwner(sender)) {
    return;
  }
  switch (event.kind) {
    case NotificationBusClient::Event::Kind::kClicked:
      lock.unlock();
      state.clicked(event.id);
      break;
    case NotificationBusClient::Event::Kind::kClosed:
      state.closed(event.id);
      break;
    case NotificationBusClient::Event::Kind::kNone:
      break;
  }
}

void OnOwnerAppeared(GDBusConnection*, char const*, char const* owner, gpointer data) {
  (*static_cast<std::shared_ptr<State>*>(data))->setOwner(owner);
}

void OnOwnerVanished(GDBusConnection*, char const*, gpointer data) {
  (*static_cast<std::shared_ptr<State>*>(data))->setOwner(nullptr);
}

void DeleteStateRef(gpointer data) {
  delete static_cast<std::shared_ptr<State>*>(data);
}

void DeleteSubscription(gpointer data) {
  delete static_cast<Subscription*>(data);
}

// The boolean answer of the bus to `method` about `name`; false when it gives none.
bool AskBus(GDBusConnection* connection, char const* method, GVariant* parameters,
            GVariantType const* type) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
      parameters, type, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  bool answer = false;
  if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(b)"))) {
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    answer = owned != FALSE;
  }
  g_variant_unref(reply);
  return answer;
}

}  // namespace

GDBusConnection* NotificationBusClient::connect(std::string const& address) {
  GError* error = nullptr;
  // A private connection: the host's own use of the bus stays untouched.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection == nullptr) {
    ExtensionLog(20, "NotificationBusClient", "cannot connect to the bus: %s",
                 error != nullptr ? error->message : "");
    g_clear_error(&error);
  }
  return connection;
}

GDBusConnection* NotificationBusClient::connectSession() {
  std::string const address = sessionAddress();
  return address.empty() ? nullptr : connect(address);
}

bool NotificationBusClient::listHas(GDBusConnection* connection, char const* destination,
                                    char const* path, char const* interface, char const* method,
                                    char const* item) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection, destination, path, interface, method, nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr);
  if (reply == nullptr) {
    return false;
  }
  GVariantIter* iter = nullptr;
  char const* listed = nullptr;
  bool found = false;
  g_variant_get(reply, "(as)", &iter);
  while (g_variant_iter_loop(iter, "&s", &listed)) {
    found = found || std::strcmp(listed, item) == 0;
  }
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return found;
}

std::string NotificationBusClient::sessionAddress() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) {
    ExtensionLog(20, "NotificationBusClient", "no session bus");
    g_clear_error(&error);
    return "";
  }
  std::string text = address;
  g_free(address);
  return text;
}

NotificationBusClient::NotificationBusClient(GDBusConnection* connection, std::string busName,
                                             Closer closer)
    : mConnection(connection), mBusName(std::move(busName)), mState(std::make_shared<State>()) {
  mState->connection = connection;
  mState->closer = std::move(closer);
  if (mConnection == nullptr) {
    return;
  }
  // The bus going away must not end the host.
  g_dbus_connection_set_exit_on_close(mConnection, FALSE);
  // Watched before any subscription is made, so the owner is known before their first signal.
  mOwnerWatch = g_bus_watch_name_on_connection(
      mConnection, mBusName.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, OnOwnerAppeared,
      OnOwnerVanished, new std::shared_ptr<State>(mState), DeleteStateRef);
}

NotificationBusClient::~NotificationBusClient() {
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
    for (unsigned subscription : mSubscriptions) {
      g_dbus_connection_signal_unsubscribe(mConnection, subscription);
    }
    g_dbus_connection_flush_sync(mConnection, nullptr, nullptr);
    g_dbus_connection_close_sync(mConnection, nullptr, nullptr);
    g_object_unref(mConnection);
  }
}

void NotificationBusClient::subscribe(char const* interface, char const* member, char const* path,
                                      SignalReader reader) {
  if (mConnection == nullptr) {
    return;
  }
  mSubscriptions.push_back(g_dbus_connection_signal_subscribe(
      mConnection, mBusName.c_str(), interface, member, path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      OnSignal, new Subscription{mState, std::move(reader)}, DeleteSubscription));
}

bool NotificationBusClient::hasOwner(bool orActivatable) const {
  if (mConnection == nullptr) {
    return false;
  }
  if (AskBus(mConnection, "NameHasOwner", g_variant_new("(s)", mBusName.c_str()),
             G_VARIANT_TYPE("(b)"))) {
    return true;
  }
  return orActivatable && listHas(mConnection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "ListActivatableNames", mBusName.c_str());
}

std::uint32_t NotificationBusClient::deliver(std::function<std::uint32_t()> const& send,
                                             NotificationService::ClickHandler onClick,
                                             Withdrawer withdrawer) {
  if (mConnection == nullptr) {
    return 0;
  }
  MutexLock lock(mState->mutex);
  std::uint32_t const id = send();
  if (id != 0) {
    mState->open.insert(id);
    if (onClick) {
      mState->clicks[id] = {std::move(onClick), std::move(withdrawer)};
    }
  }
  return id;
}

void NotificationBusClient::withdrawClicks() {
  std::map<std::uint32_t, State::Click> taken;
  {
    MutexLock lock(mState->mutex);
    taken.swap(mState->clicks);
  }
  for (auto& [id, click] : taken) {
    if (click.withdrawer) {
      click.withdrawer(mConnection, id);
    }
  }
}

std::vector<std::uint32_t> NotificationBusClient::takeOpen() {
  MutexLock lock(mState->mutex);
  std::vector<std::uint32_t> ids(mState->open.begin(), mState->open.end());
  for (std::uint32_t id : ids) {
    mState->clicks.erase(id);
  }
  mState->open.clear();
  return ids;
}

std::vector<std::uint32_t> NotificationBusClient::takeAllBut(std::size_t kept) {
  MutexLock lock(mState->mutex);
  std::vector<std::uint32_t> ids;
  while (mState->open.size() > kept) {
    std::uint32_t const oldest = *mState->open.begin();
    mState->open.erase(mState->open.begin());
    mState->clicks.erase(oldest);
    ids.push_back(oldest);
  }
  return ids;
}

}  // namespace ondrel::internal
