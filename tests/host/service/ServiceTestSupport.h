// Helpers of the session service's tests: a requester (one bus connection of its own, with the
// service's signals to it collected on a thread of its own), and the service itself run in this
// process on a thread, so that a test can give it settings of its own and see its terminal.
#pragma once

#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/protocol/Host1.h"
#include "host/service/SessionService.h"
#include "tests/support/BusNames.h"
#include "tests/support/DesktopTestSupport.h"

namespace ondrel::host::testing {

inline GDBusConnection* ConnectTo(std::string const& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// One connection to the bus of its own (one requester).
class BusClient {
 public:
  struct Signal {
    std::string sender, member;
    GVariant* parameters;
  };
  explicit BusClient(std::string const& address) {
    mLoop.run([&] {
      mConnection = ConnectTo(address);
      mSubscription = g_dbus_connection_signal_subscribe(
          mConnection, nullptr, Host1::kInterface, nullptr, Host1::kObjectPath, nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE,
          [](GDBusConnection*, char const* sender, char const*, char const*, char const* member,
             GVariant* parameters, gpointer self) {
            auto* client = static_cast<BusClient*>(self);
            std::lock_guard lock(client->mMutex);
            client->mSignals.push_back({sender, member, g_variant_ref(parameters)});
          },
          this, nullptr);
    });
  }
  ~BusClient() {
    disconnect();
    for (auto& s : mSignals)
      g_variant_unref(s.parameters);
  }
  BusClient(BusClient const&) = delete;
  BusClient& operator=(BusClient const&) = delete;

  bool connected() const { return mConnection != nullptr; }
  void disconnect() {
    if (mConnection == nullptr)
      return;
    mLoop.run([&] {
      g_dbus_connection_signal_unsubscribe(mConnection, mSubscription);
      g_dbus_connection_close_sync(mConnection, nullptr, nullptr);
      g_object_unref(mConnection);
      mConnection = nullptr;
    });
  }
  // The reply, or null with the D-Bus error name in `error`.
  GVariant* call(char const* method, GVariant* parameters, std::string* error = nullptr,
                 GVariantType const* reply = nullptr) {
    GError* e = nullptr;
    GVariant* result = g_dbus_connection_call_sync(mConnection, Host1::kBusName, Host1::kObjectPath,
                                                   Host1::kInterface, method, parameters, reply,
                                                   G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &e);
    if (result == nullptr && error != nullptr) {
      gchar* remote = e != nullptr ? g_dbus_error_get_remote_error(e) : nullptr;
      *error = remote != nullptr ? remote : (e != nullptr ? e->message : "");
      g_free(remote);
    }
    g_clear_error(&e);
    return result;
  }
  // ProcessMessage; the reply document, or "error: NAME".
  std::string process(std::string const& document) {
    std::string error;
    GVariant* reply = call("ProcessMessage", g_variant_new("(s)", document.c_str()), &error);
    if (reply == nullptr)
      return "error: " + error;
    char const* text = nullptr;
    g_variant_get(reply, "(&s)", &text);
    std::string out = text;
    g_variant_unref(reply);
    return out;
  }
  // Notify with the options in GVariant text; the id, or 0 with the error name in `error`.
  uint32_t notify(std::string const& title, std::string const& options = "{}",
                  std::string* error = nullptr) {
    GVariant* parsed =
        g_variant_parse(G_VARIANT_TYPE("a{sv}"), options.c_str(), nullptr, nullptr, nullptr);
    GVariant* reply = call("Notify", g_variant_new("(ss@a{sv})", title.c_str(), "", parsed), error,
                           G_VARIANT_TYPE("(u)"));
    if (reply == nullptr)
      return 0;
    uint32_t id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    return id;
  }
  // The unique name that owns the service's name now, empty for none; with `activate`, the bus
  // starts the service first if nobody owns the name.
  std::string owner(bool activate = false) {
    if (activate) {
      GVariant* started = g_dbus_connection_call_sync(
          mConnection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "StartServiceByName", g_variant_new("(su)", Host1::kBusName, 0u), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
      if (started == nullptr)
        return {};
      g_variant_unref(started);
    }
    GVariant* reply = g_dbus_connection_call_sync(
        mConnection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetNameOwner", g_variant_new("(s)", Host1::kBusName), G_VARIANT_TYPE("(s)"),
        G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
    if (reply == nullptr)
      return {};
    char const* name = nullptr;
    g_variant_get(reply, "(&s)", &name);
    std::string out = name;
    g_variant_unref(reply);
    return out;
  }
  std::vector<std::string> members() {
    std::lock_guard lock(mMutex);
    std::vector<std::string> out;
    for (auto const& s : mSignals)
      out.push_back(s.member);
    return out;
  }
  // The NotificationEnded signals as "ID ENDING", and the Message signals' documents.
  std::vector<std::string> endings() {
    std::lock_guard lock(mMutex);
    std::vector<std::string> out;
    for (auto const& s : mSignals) {
      Host1::Ended ended;
      if (s.member == "NotificationEnded" && Host1::ReadNotificationEnded(s.parameters, ended))
        out.push_back(std::to_string(ended.id) + " " + ended.ending);
    }
    return out;
  }
  std::vector<std::string> messages() {
    std::lock_guard lock(mMutex);
    std::vector<std::string> out;
    for (auto const& s : mSignals) {
      std::string document;
      if (s.member == "Message" && Host1::ReadDocument(s.parameters, document))
        out.push_back(document);
    }
    return out;
  }
  GDBusConnection* connection() const { return mConnection; }

 private:
  ondrel::testing::LoopThread mLoop;
  GDBusConnection* mConnection = nullptr;
  guint mSubscription = 0;
  std::mutex mMutex;
  std::vector<Signal> mSignals;
};

// The session service in this process, on a thread of its own, on the session bus of the
// environment; its terminal stream is kept in memory. stop() sends this process SIGTERM, which
// the service handles (one service per test process).
class ServiceThread {
 public:
  explicit ServiceThread(SessionService::Settings settings) {
    mTerminal = open_memstream(&mText, &mSize);
    mThread = std::thread([this, settings] {
      InProcessHost host;
      InProcessHost::Options options;
      options.library = std::string(ONDREL_LIBRARY_DIR) + "/libondrel.so";
      options.appletDir = ONDREL_APPLET_DIR;
      if (!host.open(options, std::string(ONDREL_BINARY_DIR) + "/bin", mTerminal)) {
        mStatus = 1;
        return;
      }
      mStatus = SessionService(host, settings).run();
    });
  }
  ~ServiceThread() {
    stop();
    std::fclose(mTerminal);
    std::free(mText);
  }
  ServiceThread(ServiceThread const&) = delete;
  ServiceThread& operator=(ServiceThread const&) = delete;

  // Waits until the service owns its name on the bus at `address`.
  bool up(std::string const& address) {
    GDBusConnection* probe = ConnectTo(address);
    bool const owned = probe != nullptr && ondrel::testing::WaitUntil([&] {
                         return ondrel::testing::Owned(probe, Host1::kBusName);
                       });
    if (probe != nullptr)
      g_object_unref(probe);
    return owned;
  }
  // Ends it, if it runs still; its exit status.
  int stop() {
    if (mThread.joinable()) {
      if (mStatus == -1)
        ::kill(getpid(), SIGTERM);
      mThread.join();
    }
    return mStatus;
  }
  // Waits until it has left by itself (idle, or its bus gone).
  bool leftByItself() {
    return ondrel::testing::WaitUntil([&] { return mStatus != -1; });
  }
  // What it wrote to its terminal.
  std::string terminal() {
    std::fflush(mTerminal);
    return std::string(mText, mSize);
  }

 private:
  char* mText = nullptr;
  size_t mSize = 0;
  FILE* mTerminal = nullptr;
  std::atomic<int> mStatus{-1};
  std::thread mThread;
};

}  // namespace ondrel::host::testing
