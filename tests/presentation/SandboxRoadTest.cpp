// The library's older road inside a Flatpak-like sandbox, end to end: the reference host runs in
// bubblewrap with /.flatpak-info, its bus is xdg-dbus-proxy filtering to the portals, and the
// real xdg-desktop-portal with its GTK backend hands the notification to dunst. Runs under
// scripts/with-sandbox.sh (tests/presentation/sandbox-test.sh), which provides all of it and says
// what dunst shows ($ONDREL_SANDBOX_SHOWN); this program stays outside the sandbox and enters it
// with $ONDREL_SANDBOX_ENTER.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/DesktopTestSupport.h"
#include "tests/support/SandboxTestSupport.h"

namespace {

using ondrel::testing::Fields;
using ondrel::testing::kSandboxDeadlineSeconds;
using ondrel::testing::PortalCall;
using ondrel::testing::PortalMonitor;
using ondrel::testing::ReadLines;
using ondrel::testing::RunProgram;
using ondrel::testing::Spawned;
using ondrel::testing::WaitUntil;

std::string Env(char const* name) {
  return ondrel::testing::Variable(name);
}

class SandboxRoadTest : public ondrel::testing::SandboxTest {
 protected:
  // The host's command line, entering the sandbox first when `inside`.
  static std::vector<std::string> host(bool inside, std::vector<std::string> const& args) {
    return commandLine(inside, ONDREL_HOST_PATH, args);
  }
  // The older road, a configuration folder of the test's own, and `road` (empty: unset).
  ondrel::testing::Env environment(std::string const& road) const {
    ondrel::testing::Env env = {{"ONDREL_SYSTEM_VERSION", "10.7.0"},
                                {"XDG_CONFIG_HOME", mFolder.path() + "/config"},
                                {"ONDREL_RESOURCE_DIR", ""}};
    if (!road.empty()) {
      env.emplace_back("ONDREL_NOTIFICATION_ROAD", road);
    }
    return env;
  }
  static std::vector<std::string> unset(std::string const& road) {
    std::vector<std::string> names = {"ONDREL_DESKTOP_MODULE"};
    if (road.empty()) {
      names.emplace_back("ONDREL_NOTIFICATION_ROAD");
    }
    return names;
  }
};

// Inside the sandbox the notification goes through the portal (the portal's backend names the
// sandbox's application in the desktop-entry hint); outside it, with the same settings, the
// daemon shows it under the extension's own name. Either way the click comes back to the waiting
// requester with its context.
TEST_F(SandboxRoadTest, TheLibrarysNotificationIsShownAndItsClickComesBack) {
  struct Case {
    char const* what;
    bool inside;
    std::string appName;
    std::string desktopEntry;
  } const cases[] = {
      {"inside the sandbox", true, "", mAppId},
      {"outside the sandbox", false, "Plenora", ""},
  };
  for (Case const& c : cases) {
    beginCase();
    Spawned run(
        host(c.inside, {"notify", "--no-service", "Portal title", "Portal message", "--on-click",
                        "PortalClicked", "--context", "ctx-42", "--wait", "--timeout", "60"}),
        environment(""), unset(""));
    ASSERT_TRUE(run.started()) << c.what;
    std::vector<std::string> const lines = shown(1);
    ASSERT_EQ(lines.size(), 1u) << c.what << "\n" << run.errors();
    EXPECT_EQ(Fields(lines[0]),
              (std::vector<std::string>{c.appName, "Portal title", "Portal message", c.desktopEntry,
                                        Fields(lines[0]).back()}))
        << c.what;
    EXPECT_TRUE(RunProgram({"dunstctl", "action", "0"})) << c.what;
    std::string out;
    EXPECT_EQ(run.finish(out), 0) << c.what << "\n" << out << run.errors();
    EXPECT_EQ(out, "command: PortalClicked\ncontext: ctx-42\naction: default\n") << c.what;
  }
}

// A document asking the extension for one notification.
std::string Request(std::string const& requestId, std::string const& title) {
  return "<command><requestID>" + requestId +
         "</requestID><targetType>Applet</targetType><targetID>Nimbrel_CoreExt</targetID>"
         "<sourceID>Script</sourceID><message>ShowTrayNotification</message><xmlData>"
         "<TrayNotificationData><iconType>info</iconType><title>" +
         title +
         "</title><message>Open it?</message><onActionMessage>Opened</onActionMessage>"
         "<context>ctx-" +
         requestId +
         "</context><ActionReceiverClientInfo><id>Script</id><version>1.0</version><instanceId>1"
         "</instanceId></ActionReceiverClientInfo></TrayNotificationData></xmlData></command>\n";
}

// Sends the portal's ActionInvoked for `id` from a connection of its own, straight to `target`
// and to everyone, and returns once the bus has routed both (it handles one connection's
// messages in order: the answer to a later call comes after them).
void Forge(std::string const& target, std::string const& id) {
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      Env("DBUS_SESSION_BUS_ADDRESS").c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  ASSERT_NE(connection, nullptr);
  for (char const* destination : {target.c_str(), static_cast<char const*>(nullptr)}) {
    g_dbus_connection_emit_signal(
        connection, destination, "/org/freedesktop/portal/desktop",
        "org.freedesktop.portal.Notification", "ActionInvoked",
        g_variant_new("(ss@av)", id.c_str(), "default",
                      g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0)),
        nullptr);
  }
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
      nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  EXPECT_NE(reply, nullptr);
  if (reply != nullptr) {
    g_variant_unref(reply);
  }
  g_object_unref(connection);
}

// Two notifications from one host: the second takes the one click target, so the library adds
// the first again under its id without its action before it adds the second. Then an
// ActionInvoked for the second, forged by another client of the bus, and a third notification:
// had the forgery counted, the library would have withdrawn the second (RemoveNotification) and
// sent its click; it adds it again without its action instead, as it does what it still holds
// clickable. Inside the sandbox the forgery meets the proxy too; outside, on the portal road, it
// meets the library alone. (The real click on the newest one is the test above.)
TEST_F(SandboxRoadTest, TheNextNotificationTakesTheClickAndAForgedOneCountsForNothing) {
  struct Case {
    char const* what;
    bool inside;
    std::string road;
  } const cases[] = {
      {"inside the sandbox", true, ""},
      {"outside the sandbox, on the portal road", false, "portal"},
  };
  for (Case const& c : cases) {
    beginCase();
    PortalMonitor monitor;
    ASSERT_TRUE(monitor.ready()) << c.what;
    Spawned session(host(c.inside, {"session"}), environment(c.road), unset(c.road));
    ASSERT_TRUE(session.started()) << c.what;
    PortalCall first;
    PortalCall withdrawn;
    PortalCall second;
    session.write(Request("n-1", "First"));
    ASSERT_TRUE(monitor.next(first)) << c.what << session.errors();
    session.write(Request("n-2", "Second"));
    ASSERT_TRUE(monitor.next(withdrawn)) << c.what << session.errors();
    ASSERT_TRUE(monitor.next(second)) << c.what << session.errors();
    EXPECT_EQ(first.member, "AddNotification");
    EXPECT_EQ(withdrawn.member, "AddNotification");
    EXPECT_EQ(withdrawn.id, first.id) << c.what << ": the first again, in its place";
    EXPECT_EQ(second.member, "AddNotification");
    EXPECT_EQ(first.sender, second.sender);
    EXPECT_NE(first.id, second.id);

    Forge(second.sender, second.id);
    session.write(Request("n-3", "Third"));
    PortalCall again;
    PortalCall third;
    ASSERT_TRUE(monitor.next(again)) << c.what << session.errors();
    ASSERT_TRUE(monitor.next(third)) << c.what << session.errors();
    EXPECT_EQ(again.member, "AddNotification") << c.what << ": the forged click counted";
    EXPECT_EQ(again.id, second.id) << c.what;
    EXPECT_EQ(third.member, "AddNotification") << c.what;
    session.closeInput();
    std::string rest;
    EXPECT_EQ(session.finish(rest), 0) << c.what << rest << session.errors();
    EXPECT_EQ(rest.find("<message>Opened</message>"), std::string::npos) << "a click was sent";
  }
}

}  // namespace
