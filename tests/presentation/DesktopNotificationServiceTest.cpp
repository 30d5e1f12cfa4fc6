// The desktop notification service client against the test server on a private bus: what
// "running" means, the exact Notify arguments, clicks, closing, and no bus at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "presentation/DesktopNotificationService.h"
#include "tests/presentation/BusServiceFixture.h"
#include "tests/support/DesktopTestSupport.h"

namespace {

using ondrel::internal::DesktopNotificationService;
using ondrel::internal::ServiceNotification;
using ondrel::testing::PrivateBus;
using ondrel::testing::ReadLines;
using ondrel::testing::TestServer;
using ondrel::testing::WaitUntil;

ServiceNotification Note(std::string app, std::string title, std::string body,
                         std::string icon = "") {
  ServiceNotification note;
  note.appName = std::move(app);
  note.title = std::move(title);
  note.body = std::move(body);
  note.icon = std::move(icon);
  return note;
}

ServiceNotification Clickable() {
  ServiceNotification notification = Note("Plenora", "Update", "Ready");
  notification.defaultAction = true;
  notification.actionLabel = "Open";
  return notification;
}

class DesktopNotificationServiceTest
    : public ondrel::testing::BusServiceFixture<DesktopNotificationService> {
 protected:
  void startServer(std::string const& capabilities = "") {
    BusServiceFixture::startServer(TestServer::Serves::kDaemon, capabilities);
  }
  // Asks the owner of the service's name to invoke an action, as a user's click would.
  void invoke(std::uint32_t id, char const* action) {
    control(kService, "InvokeAction", g_variant_new("(us)", id, action));
  }

  static constexpr char kService[] = "org.freedesktop.Notifications";
};

TEST_F(DesktopNotificationServiceTest, RunningMeansTheNameHasAnOwner) {
  EXPECT_FALSE(mService->isRunning());
  EXPECT_EQ(mService->notify(Note("Plenora", "Update", "Ready"), nullptr), 0u);
  startServer();
  EXPECT_TRUE(mService->isRunning());
  EXPECT_FALSE(mService->isMistEnabled());
}

TEST_F(DesktopNotificationServiceTest, NotifySendsTheExactArguments) {
  startServer();
  std::string const png = std::string(ONDREL_TEST_DATA_DIR) + "/presentation/icon-2x3.png";
  struct Case {
    ServiceNotification notification;
    std::string expected;  // the fields after "Notify\t<id>\t"
  };
  ServiceNotification plain = Note("Plenora", "Update", "Ready");
  ServiceNotification sticky = Note("Plenora", "", "Tab\there", "dialog-information");
  sticky.sticky = true;
  sticky.defaultAction = true;
  sticky.actionLabel = "Open";
  ServiceNotification image = Note("Plenora", "Update", "Ready", png);
  image.soundName = "bell";
  ServiceNotification missingImage = Note("Plenora", "Update", "Ready", mDir + "/none.png");
  Case const cases[] = {
      {plain, "Plenora\t0\t\tUpdate\tReady\t\t\t-1"},
      {sticky, "Plenora\t0\tdialog-information\t\tTab\\there\tdefault,Open\t\t0"},
      // 2 x 3 RGBA: rowstride 8, 4 channels of 8 bits, 2*8+2*4 bytes (the last row unpadded).
      {image, "Plenora\t0\t\tUpdate\tReady\t\timage-data=2x3/8/alpha/8/4/24,sound-name='bell'\t-1"},
      {missingImage, "Plenora\t0\t\tUpdate\tReady\t\t\t-1"},
  };
  size_t line = 0;
  for (Case const& c : cases) {
    std::uint32_t const id = mService->notify(c.notification, nullptr);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(logHas(line + 1));
    EXPECT_EQ(log()[line], "Notify\t" + std::to_string(id) + "\t" + c.expected);
    ++line;
  }
}

TEST_F(DesktopNotificationServiceTest, InvokedDefaultActionClicksOnceThenCloses) {
  startServer();
  std::atomic<int> clicks{0};
  std::thread::id clickedOn;
  ServiceNotification const notification = Clickable();
  std::uint32_t const first = mService->notify(notification, [&] {
    clickedOn = std::this_thread::get_id();
    ++clicks;
  });
  std::uint32_t const second = mService->notify(notification, [&] { clicks += 100; });
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);

  invoke(first, "other");  // not the default action
  invoke(999, "default");  // not ours
  invoke(first, "default");
  ASSERT_TRUE(WaitUntil([&] { return clicks.load() > 0; }));
  ASSERT_TRUE(logHas(3));
  EXPECT_EQ(log()[2], "Close\t" + std::to_string(first));
  invoke(first, "default");  // already handled and closed: the server no longer knows it
  // Closing the second one makes the server send NotificationClosed; a click after that is
  // ignored even though the server would still report it.
  mService->closeAllDelivered();
  ASSERT_TRUE(logHas(4));
  EXPECT_EQ(log()[3], "Close\t" + std::to_string(second));
  EXPECT_EQ(clicks.load(), 1);
  EXPECT_EQ(clickedOn, mLoop.id()) << "clicks arrive on the constructing thread's context";
}

TEST_F(DesktopNotificationServiceTest, WithdrawnClicksShowItAgainInPlaceWithoutItsAction) {
  startServer();
  std::atomic<int> clicks{0};
  std::uint32_t const first = mService->notify(Clickable(), [&] { clicks += 1; });
  std::uint32_t const plain = mService->notify(Note("Plenora", "No", "click"), nullptr);
  ASSERT_TRUE(logHas(2));
  mService->withdrawClicks();
  ASSERT_TRUE(logHas(3));
  EXPECT_EQ(log()[2], "Notify\t" + std::to_string(first) + "\tPlenora\t" + std::to_string(first) +
                          "\t\tUpdate\tReady\t\t\t-1")
      << "the same notification as its own replacement, without the default action";
  invoke(first, "default");
  std::uint32_t const second = mService->notify(Clickable(), [&] { clicks += 100; });
  invoke(second, "default");
  ASSERT_TRUE(WaitUntil([&] { return clicks.load() != 0; }));
  EXPECT_EQ(clicks.load(), 100) << "only the newer one clicks";
  ASSERT_TRUE(logHas(5));
  EXPECT_EQ(log()[4], "Close\t" + std::to_string(second));
  mService->withdrawClicks();
  std::uint32_t const last = mService->notify(Note("Plenora", "Last", "one"), nullptr);
  ASSERT_TRUE(logHas(6));
  EXPECT_EQ(log()[5].rfind("Notify\t" + std::to_string(last) + "\t", 0), 0u)
      << "nothing was left to withdraw, the plain one (" << plain << ") least of all";
}

TEST_F(DesktopNotificationServiceTest, CloseAllDeliveredClosesOnlyWhatIsStillOpen) {
  startServer();
  std::uint32_t const a = mService->notify(Note("P", "a", "a"), nullptr);
  std::uint32_t const b = mService->notify(Note("P", "b", "b"), nullptr);
  mService->closeAllDelivered();
  ASSERT_TRUE(logHas(4));
  std::vector<std::string> lines = log();
  std::vector<std::string> closes(lines.begin() + 2, lines.end());
  std::sort(closes.begin(), closes.end());
  EXPECT_EQ(closes, (std::vector<std::string>{"Close\t" + std::to_string(a),
                                              "Close\t" + std::to_string(b)}));
  mService->closeAllDelivered();
  std::uint32_t const c = mService->notify(Note("P", "c", "c"), nullptr);
  ASSERT_TRUE(logHas(5));
  EXPECT_EQ(log().size(), 5u) << "nothing closed twice";
  EXPECT_EQ(log()[4].rfind("Notify\t" + std::to_string(c) + "\t", 0), 0u);
}

// Any client of the bus can send the service's signals, broadcast or straight to this
// connection; only the owner's count. The forged ones are routed before the real click, so had
// one counted, it would have clicked the first notification or dropped the second one's target.
TEST_F(DesktopNotificationServiceTest, SignalsFromOtherClientsCountForNothing) {
  startServer();
  std::atomic<int> forged{0};
  std::atomic<int> clicks{0};
  std::uint32_t const first = mService->notify(Clickable(), [&] { ++forged; });
  std::uint32_t const second = mService->notify(Clickable(), [&] { ++clicks; });
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  for (bool unicast : {true, false}) {
    control(kService, "Forge", g_variant_new("(susb)", "ActionInvoked", first, "default", unicast));
    control(kService, "Forge", g_variant_new("(susb)", "NotificationClosed", second, "", unicast));
  }
  invoke(second, "default");
  ASSERT_TRUE(WaitUntil([&] { return clicks.load() == 1; }));
  EXPECT_EQ(forged.load(), 0);
  // The first one is still open and still clickable.
  invoke(first, "default");
  EXPECT_TRUE(WaitUntil([&] { return forged.load() == 1; }));
}

// The owner is followed through its changes: once another server has the name, the former one's
// signals count for nothing, although it still knows the ids it gave out (and the new one starts
// again at 1), and the new owner's clicks do count.
TEST_F(DesktopNotificationServiceTest, OnlyTheCurrentOwnerCounts) {
  startServer();
  std::atomic<int> former{0};
  std::atomic<int> current{0};
  std::uint32_t const a = mService->notify(Clickable(), [&] { ++former; });
  std::uint32_t const b = mService->notify(Clickable(), [&] { ++former; });
  ASSERT_NE(b, 0u);
  control(mServer->uniqueName(), "ReleaseName", nullptr);
  TestServer next(mBus->address(), mDir + "/next.log");
  ASSERT_TRUE(next.ready());
  std::uint32_t const c = mService->notify(Clickable(), [&] { ++current; });
  ASSERT_EQ(c, a) << "the new server numbers from 1 again";

  control(mServer->uniqueName(), "InvokeAction", g_variant_new("(us)", b, "default"));
  control(mServer->uniqueName(), "CloseNotification", g_variant_new("(u)", a),
          "/org/freedesktop/Notifications", kService);  // its NotificationClosed for id a
  invoke(c, "default");
  ASSERT_TRUE(WaitUntil([&] { return current.load() == 1; }));
  EXPECT_EQ(former.load(), 0);
  // What the former owner showed is not closed through the new one.
  mService->closeAllDelivered();
  ASSERT_TRUE(WaitUntil([&] { return ReadLines(mDir + "/next.log").size() >= 2; }));
  EXPECT_EQ(ReadLines(mDir + "/next.log").back(), "Close\t" + std::to_string(c));
}

// The body is text: a server that reads it as markup gets it escaped, whichever server owns the
// name when it is sent; the title (plain text for every server) is sent as it is.
TEST_F(DesktopNotificationServiceTest, BodyIsEscapedForAServerThatReadsMarkup) {
  std::string const body =
      "<a href=\"https://example.org/\">5 < 6 & 'q'</a>\n<img src=\"/x.png\"/>";
  struct Case {
    char const* capabilities;
    std::string sent;
  };
  Case const cases[] = {
      {"actions,body", "<a href=\"https://example.org/\">5 < 6 & 'q'</a>\\n<img src=\"/x.png\"/>"},
      {"actions,body,body-markup",
       "&lt;a href=&quot;https://example.org/&quot;&gt;5 &lt; 6 &amp; &apos;q&apos;&lt;/a&gt;\\n"
       "&lt;img src=&quot;/x.png&quot;/&gt;"},
      {"body-markup,body",
       "&lt;a href=&quot;https://example.org/&quot;&gt;5 &lt; 6 &amp; "
       "&apos;q&apos;&lt;/a&gt;\\n&lt;img src=&quot;/x.png&quot;/&gt;"},
      {"actions,body", "<a href=\"https://example.org/\">5 < 6 & 'q'</a>\\n<img src=\"/x.png\"/>"},
  };
  int index = 0;
  for (Case const& c : cases) {
    std::string const log = mDir + "/server-" + std::to_string(index++) + ".log";
    mServer.reset();
    mServer = std::make_unique<TestServer>(mBus->address(), log, c.capabilities);
    ASSERT_TRUE(mServer->ready());
    std::uint32_t const id = mService->notify(Note("Plenora", "<b>Update</b>", body), nullptr);
    ASSERT_NE(id, 0u) << c.capabilities;
    ASSERT_TRUE(WaitUntil([&] { return !ReadLines(log).empty(); }));
    EXPECT_EQ(ReadLines(log)[0], "Notify\t" + std::to_string(id) +
                                     "\tPlenora\t0\t\t<b>Update</b>\t" + c.sent + "\t\t\t-1")
        << c.capabilities;
  }
}

TEST(DesktopNotificationServiceActivationTest, NeverStartsAnActivatableService) {
  ondrel::testing::TempFolder const folder;
  std::string const& dir = folder.path();
  std::string const marker = dir + "/started";
  std::string const script = dir + "/start.sh";
  ondrel::testing::WriteFile(script, "#!/bin/sh\ntouch '" + marker + "'\n");
  chmod(script.c_str(), 0755);
  std::string const services = dir + "/services";
  mkdir(services.c_str(), 0755);
  ondrel::testing::WriteFile(
      services + "/org.freedesktop.Notifications.service",
      "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=" + script + "\n");
  PrivateBus bus(dir, services);
  ASSERT_FALSE(bus.address().empty());
  auto service = DesktopNotificationService::connectAddress(bus.address());
  EXPECT_FALSE(service->isRunning());
  EXPECT_EQ(service->notify(Note("Plenora", "Update", "Ready"), nullptr), 0u);
  struct stat info {};
  EXPECT_NE(stat(marker.c_str(), &info), 0) << "the service was started";

  // The fixture would have caught it: an ordinary call does start the service (the daemon
  // spawns it at once; the call itself may only time out, as the stand-in never takes the name).
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      bus.address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  ASSERT_NE(connection, nullptr);
  g_dbus_connection_call(connection, "org.freedesktop.Notifications",
                         "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                         "GetCapabilities", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr,
                         nullptr, nullptr);
  g_dbus_connection_flush_sync(connection, nullptr, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return stat(marker.c_str(), &info) == 0; }));
  g_object_unref(connection);
}

TEST(DesktopNotificationServiceNoBusTest, NoBusAnswersNo) {
  auto service = DesktopNotificationService::connectAddress("unix:path=/nonexistent/ondrel-bus");
  EXPECT_FALSE(service->connected());
  EXPECT_FALSE(service->isRunning());
  EXPECT_EQ(service->notify(Note("Plenora", "Update", "Ready"), [] {}), 0u);
  service->closeAllDelivered();
}

}  // namespace
