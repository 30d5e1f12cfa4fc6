// The reference host inside a Flatpak-like sandbox, end to end: ondrel-host notify, with a host of
// its own and through the session service, runs in bubblewrap with /.flatpak-info, its bus is
// xdg-dbus-proxy filtering to the portals (and letting the sandbox own org.ondrel.Host, as a
// manifest's --own-name does), and the real xdg-desktop-portal with its GTK backend hands the
// notification to dunst. Runs under scripts/with-sandbox.sh --own org.ondrel.Host
// (tests/presentation/sandbox-test.sh); this program stays outside the sandbox and enters it
// with $ONDREL_SANDBOX_ENTER.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/BusNames.h"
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
using ondrel::testing::Variable;
using ondrel::testing::WaitUntil;

// Whether `name` has an owner on the private bus.
bool Owned(char const* name) {
  GDBusConnection* connection =
      ondrel::testing::ConnectToBus(Variable("DBUS_SESSION_BUS_ADDRESS").c_str());
  if (connection == nullptr)
    return false;
  bool const owned = ondrel::testing::Owned(connection, name);
  g_object_unref(connection);
  return owned;
}

class SandboxHostTest : public ondrel::testing::SandboxTest {
 protected:
  std::unique_ptr<Spawned> run(bool inside, std::vector<std::string> const& args) const {
    return std::make_unique<Spawned>(
        commandLine(inside, ONDREL_HOST_PROGRAM, args),
        ondrel::testing::Env{{"XDG_CONFIG_HOME", mFolder.path()}},
        std::vector<std::string>{"ONDREL_SYSTEM_VERSION", "ONDREL_NOTIFICATION_ROAD", "SNAP"});
  }
  // The session service inside the sandbox, once it owns its name.
  void startService() {
    mService = run(true, {"serve", "--idle-exit", "0"});
    ASSERT_TRUE(mService->started());
    ASSERT_TRUE(WaitUntil([] { return Owned("org.ondrel.Host"); }, kSandboxDeadlineSeconds))
        << mService->errors();
  }
  std::unique_ptr<Spawned> mService;
};

// Inside the sandbox the notification goes through the portal (whose backend names the
// sandbox's application in the desktop-entry hint), with a host of its own and through the
// service in the sandbox alike; outside it the daemon shows it under the host's own name. The
// click on the notification or on its button comes back to the waiting requester with its
// context.
TEST_F(SandboxHostTest, TheNotificationGoesThroughThePortalAndItsClicksComeBack) {
  struct Case {
    char const* what;
    bool inside;
    bool service;
    bool button;  // dunst's context menu picks the button (its label holds "(pick)")
    std::string appName, desktopEntry;
  } const cases[] = {
      {"a host of its own", true, false, false, "", mAppId},
      {"a host of its own, a button", true, false, true, "", mAppId},
      {"outside the sandbox", false, false, false, "Ondrel", ""},
      {"the service in the sandbox", true, true, false, "", mAppId},
      {"the service in the sandbox, a button", true, true, true, "", mAppId},
  };
  for (Case const& c : cases) {
    if (c.service && !mService)
      startService();
    beginCase();
    auto notify =
        run(c.inside, {"notify", "Portal title", "Portal message", "--on-click", "PortalClicked",
                       "--context", "ctx <42>", "-A", "later=Later (pick)"});
    ASSERT_TRUE(notify->started()) << c.what;
    std::vector<std::string> const lines = shown(1);
    ASSERT_EQ(lines.size(), 1u) << c.what << "\n" << notify->errors();
    std::vector<std::string> const fields = Fields(lines[0]);
    EXPECT_EQ(fields, (std::vector<std::string>{c.appName, "Portal title", "Portal message",
                                                c.desktopEntry, fields.back()}))
        << c.what;
    EXPECT_TRUE(RunProgram({"dunstctl", c.button ? "context" : "action", "0"})) << c.what;
    std::string out;
    EXPECT_EQ(notify->finish(out), 0) << c.what << "\n" << out << notify->errors();
    EXPECT_EQ(out, std::string("command: PortalClicked\ncontext: ctx <42>\naction: ") +
                       (c.button ? "later" : "default") + "\n")
        << c.what;
  }
}

// The portal sends no closing: --timeout ends the wait, and the host withdraws the notification
// (RemoveNotification of the id it added), which takes it off the screen. A host of its own and
// the service in the sandbox wait side by side. Two seconds: the portal's backend can withdraw
// only what the daemon has answered for, which under load takes a while.
TEST_F(SandboxHostTest, TimeoutWithdrawsTheNotification) {
  startService();
  beginCase();
  PortalMonitor monitor;
  ASSERT_TRUE(monitor.ready());
  auto own =
      run(true, {"notify", "--no-service", "Timed", "own", "--wait", "--report", "--timeout", "2"});
  auto served = run(true, {"notify", "Timed", "served", "--wait", "--report", "--timeout", "2"});
  for (Spawned* notify : {own.get(), served.get()}) {
    std::string out;
    EXPECT_EQ(notify->finish(out), 6) << out << notify->errors();
    EXPECT_EQ(out, "closed: timeout\n");
  }
  // By sender: what it added, then what it withdrew.
  std::map<std::string, std::vector<std::string>> calls;
  for (int i = 0; i < 4; ++i) {
    PortalCall call;
    ASSERT_TRUE(monitor.next(call)) << i;
    calls[call.sender].push_back(call.member + " " + call.id);
  }
  ASSERT_EQ(calls.size(), 2u);
  for (auto const& [sender, made] : calls) {
    ASSERT_EQ(made.size(), 2u) << sender;
    std::string const id = made[0].substr(made[0].find(' ') + 1);
    EXPECT_EQ(made, (std::vector<std::string>{"AddNotification " + id, "RemoveNotification " + id}))
        << sender;
  }
  EXPECT_EQ(shown(2).size(), 2u);
  EXPECT_TRUE(WaitUntil(
      [] {
        gchar* out = nullptr;
        bool const ran =
            g_spawn_command_line_sync("dunstctl count displayed", &out, nullptr, nullptr, nullptr);
        bool const none = ran && out != nullptr && std::string(out) == "0\n";
        g_free(out);
        return none;
      },
      kSandboxDeadlineSeconds))
      << "withdrawn, nothing is displayed";
}

}  // namespace
