// The session service in this process, on a private bus with the recording notification
// server: many requesters at once, clicks while requests are delivered, requesters leaving in
// the middle, and SIGTERM at the end. Built for ThreadSanitizer too (label "concurrency"): the
// loop thread, the workers and GDBus's own thread meet here.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "host/service/SessionService.h"
#include "tests/host/service/ServiceTestSupport.h"
#include "tests/support/DesktopTestSupport.h"
#include "tests/support/HostTestSupport.h"
#include "tests/support/ScopedEnv.h"

namespace ondrel::host {
namespace {

using testing::ConnectTo;

// Blocks the calling thread for up to 30 seconds. No GError is taken, so a D-Bus error, a timeout
// and a lost connection look the same to the caller: null. A reply that is not null belongs to the
// caller, who must unref it.
GVariant* Call(GDBusConnection* connection, char const* method, GVariant* parameters) {
  return g_dbus_connection_call_sync(
      connection, SessionService::kBusName, SessionService::kObjectPath, SessionService::kInterface,
      method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
}

TEST(ServiceThreads, ManyRequestersClicksAndDeparturesAtOnce) {
  testing::TempDir dir;
  ondrel::testing::PrivateBus bus(dir.path());
  ASSERT_FALSE(bus.address().empty());
  ondrel::testing::TestServer server(bus.address(), dir / "server.log");
  ASSERT_TRUE(server.ready());
  ondrel::testing::ScopedEnv env;
  // The service runs in this process and finds its bus and its configuration through the
  // environment, so these are set before its thread starts.
  env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
  env.set("XDG_CONFIG_HOME", dir / "config");
  env.unset("ONDREL_SYSTEM_VERSION");

  // Written by the service thread and read only after that thread is joined, so a plain int is
  // enough. It stays -1 when the host cannot be opened, which the last check then reports.
  int status = -1;
  std::thread service([&] {
    InProcessHost host;
    InProcessHost::Options options;
    options.library = std::string(ONDREL_LIBRARY_DIR) + "/libondrel.so";
    options.appletDir = ONDREL_APPLET_DIR;
    if (!host.open(options, std::string(ONDREL_BINARY_DIR) + "/bin", stderr))
      return;
    SessionService::Settings settings;
    settings.idleExitSeconds = 0;
    status = SessionService(host, settings).run();
  });
  GDBusConnection* probe = ConnectTo(bus.address());
  // Requests sent before the name is owned would not reach this service. A failed query counts as
  // not owned yet and is tried again.
  ASSERT_TRUE(ondrel::testing::WaitUntil([&] {
    GVariant* reply = g_dbus_connection_call_sync(
        probe, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", SessionService::kBusName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply != nullptr) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    return owned != FALSE;
  }));

  constexpr int kRequesters = 8;
  constexpr int kEach = 40;
  std::atomic<int> answered{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> requesters;
  for (int r = 0; r < kRequesters; ++r) {
    // The requester's number is copied because the loop goes on changing it; what is captured by
    // reference outlives the join below.
    requesters.emplace_back([&, r] {
      GDBusConnection* connection = ConnectTo(bus.address());
      for (int n = 0; n < kEach; ++n) {
        // Requester and round make the key unique, as in "k3-17", so no two requests write the
        // same preference or show the same title.
        std::string const key = "k" + std::to_string(r) + "-" + std::to_string(n);
        GVariant* reply =
            n % 2 == 0
                ? Call(connection, "Notify",
                       g_variant_new_parsed("(%s, 'body', {'on-click': <'Open'>, 'context': <%s>})",
                                            key.c_str(), key.c_str()))
                : Call(connection, "ProcessMessage",
                       g_variant_new("(s)",
                                     ("<command><targetType>Applet</targetType><targetID>"
                                      "ZelPrefs_CoreExt</targetID><message>SetValue</message>"
                                      "<xmlData><zelprefs><appID>threads</appID><key>" +
                                      key + "</key><value>v</value></zelprefs></xmlData></command>")
                                         .c_str()));
        // Any reply counts, whatever its document says; only a failed call is left out.
        if (reply != nullptr) {
          g_variant_unref(reply);
          ++answered;
        }
        // Half of them leave early, with their notifications still shown.
        if (r % 2 == 1 && n == kEach / 2)
          break;
      }
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    });
  }
  // The user clicks whatever is shown, meanwhile.
  std::thread clicker([&] {
    while (!done) {
      for (std::string const& line : ondrel::testing::ReadLines(dir / "server.log")) {
        if (line.rfind("Notify\t", 0) == 0) {
          // The id lies between the first two tabs: "Notify\t12\t..." gives "12", as the prefix is
          // 7 characters long. The log is read from its start on each pass, so ids already clicked
          // are clicked again.
          unsigned long const id = std::stoul(line.substr(7, line.find('\t', 7) - 7));
          ondrel::testing::CallTestServer(
              bus.address(), "InvokeAction",
              g_variant_new("(us)", static_cast<guint32>(id), "default"));
        }
      }
    }
  });
  for (auto& t : requesters)
    t.join();
  // Set only after the requesters have ended, so clicks go on through all their requests and
  // departures.
  done = true;
  clicker.join();
  // The four even requesters make 40 calls each, 160 in all. The four odd ones leave after round
  // 20, which is their 21st call, adding 84: 244 replies, so one failed call breaks the equality.
  EXPECT_EQ(answered.load(), kRequesters * kEach / 2 + (kRequesters / 2) * (kEach / 2 + 1));
  g_object_unref(probe);
  ::kill(getpid(), SIGTERM);
  service.join();
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace ondrel::host
