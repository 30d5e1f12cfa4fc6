// The notification portal client against the test portal on a private bus: what "running"
// means (started on demand too), the exact AddNotification arguments and what is left out, ids
// of its own, clicks and withdrawing, and signals that do not come from the portal's owner.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "presentation/PortalNotificationService.h"
#include "tests/presentation/BusServiceFixture.h"
#include "tests/support/DesktopTestSupport.h"

namespace {

using ondrel::internal::PortalNotificationService;
using ondrel::internal::ServiceNotification;
using ondrel::testing::PrivateBus;
using ondrel::testing::ReadLines;
using ondrel::testing::TestServer;
using ondrel::testing::WaitUntil;

constexpr char kPortal[] = "org.freedesktop.portal.Desktop";

ServiceNotification Note(std::string title, std::string body, std::string icon = "") {
  ServiceNotification note;
  note.appName = "Plenora";
  note.title = std::move(title);
  note.body = std::move(body);
  note.icon = std::move(icon);
  return note;
}

ServiceNotification Clickable() {
  ServiceNotification note = Note("Update", "Ready");
  note.defaultAction = true;
  note.actionLabel = "Open";
  return note;
}

class PortalNotificationServiceTest
    : public ondrel::testing::BusServiceFixture<PortalNotificationService> {
 protected:
  void startPortal() { startServer(TestServer::Serves::kPortal); }
  // The portal's owner signals an action on `id`, as a click on the desktop would.
  void invoke(std::string const& id, char const* action) {
    control(kPortal, "InvokePortalAction", g_variant_new("(ss)", id.c_str(), action));
  }
  std::string id(std::uint32_t number) const { return mService->portalId(number); }
};

TEST_F(PortalNotificationServiceTest, RunningMeansThePortalHasAnOwner) {
  EXPECT_FALSE(mService->isRunning());
  EXPECT_EQ(mService->notify(Note("Update", "Ready"), nullptr), 0u);
  startPortal();
  EXPECT_TRUE(mService->isRunning());
  EXPECT_FALSE(mService->isMistEnabled());
}

TEST_F(PortalNotificationServiceTest, AddNotificationCarriesWhatThePortalCanAndLeavesOutTheRest) {
  startPortal();
  std::string const png = std::string(ONDREL_TEST_DATA_DIR) + "/presentation/icon-2x3.png";
  struct stat pngInfo {};
  ASSERT_EQ(stat(png.c_str(), &pngInfo), 0);
  std::string const large = mDir + "/large.png";
  ondrel::testing::WriteFile(large, "x");
  ASSERT_EQ(truncate(large.c_str(), PortalNotificationService::kMaxIconBytes + 1), 0);
  std::string const fifo = mDir + "/fifo.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  // What the portal cannot carry changes nothing: the same as the plain one.
  ServiceNotification ignored = Note("Update", "Ready");
  ignored.appName = "Other";
  ignored.sticky = true;
  ignored.soundName = "bell";
  ignored.actionLabel = "Open";
  struct Case {
    char const* what;
    ServiceNotification notification;
    std::string options;
  };
  // Values in GVariant text: a string shows quoted, a value wrapped once too often as <...>.
  std::string const plain = "body='Ready',title='Update'";
  Case const cases[] = {
      {"plain", Note("Update", "Ready"), plain},
      {"what it cannot carry", ignored, plain},
      {"clickable", Clickable(), "body='Ready',default-action='default',title='Update'"},
      {"body as text", Note("<b>Update</b>", "5 < 6 & 'q'\n"),
       "body=\"5 < 6 & 'q'\\\\n\",title='<b>Update</b>'"},
      {"icon name", Note("Update", "Ready", "dialog-information"),
       "body='Ready',icon=('themed', <['dialog-information', 'dialog-information-symbolic']>),"
       "title='Update'"},
      {"icon file", Note("Update", "Ready", png),
       "body='Ready',icon=('bytes', <" + std::to_string(pngInfo.st_size) +
           " bytes>),title='Update'"},
      {"missing icon file", Note("Update", "Ready", mDir + "/none.png"), plain},
      {"icon file too large", Note("Update", "Ready", large), plain},
      {"icon that is no file", Note("Update", "Ready", fifo), plain},
  };
  std::uint32_t expected = 0;
  for (Case const& c : cases) {
    std::uint32_t const number = mService->notify(c.notification, nullptr);
    EXPECT_EQ(number, ++expected) << c.what;
    ASSERT_TRUE(logHas(expected)) << c.what;
    EXPECT_EQ(log()[expected - 1], "AddNotification\t" + id(number) + "\t" + c.options) << c.what;
  }
}

// The portal keeps each application's ids apart, but two clients of one application (two
// processes, or a library and its host) share the application: their ids differ.
TEST_F(PortalNotificationServiceTest, IdsAreTheClientsOwn) {
  startPortal();
  std::unique_ptr<PortalNotificationService> other;
  mLoop.run([&] { other = PortalNotificationService::connectAddress(mBus->address()); });
  ASSERT_EQ(mService->notify(Note("a", "a"), nullptr), 1u);
  ASSERT_EQ(other->notify(Note("b", "b"), nullptr), 1u);
  ASSERT_TRUE(logHas(2));
  std::string const first = log()[0].substr(0, log()[0].find('\t', 16));
  std::string const second = log()[1].substr(0, log()[1].find('\t', 16));
  EXPECT_EQ(first, "AddNotification\t" + mService->portalId(1));
  EXPECT_EQ(second, "AddNotification\t" + other->portalId(1));
  EXPECT_NE(mService->portalId(1), other->portalId(1));
  EXPECT_EQ(mService->portalId(1).rfind("ondrel-", 0), 0u);
  mLoop.run([&] { other.reset(); });
}

TEST_F(PortalNotificationServiceTest, AClickRunsOnceThenTheNotificationIsWithdrawn) {
  startPortal();
  std::atomic<int> clicks{0};
  std::thread::id clickedOn;
  std::uint32_t const first = mService->notify(Clickable(), [&] {
    clickedOn = std::this_thread::get_id();
    ++clicks;
  });
  std::uint32_t const second = mService->notify(Clickable(), [&] { clicks += 100; });
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);

  invoke(id(first), "app.default");  // prefixed: not the action it offered
  invoke(id(first), "other");
  invoke("ondrel-9.99-" + std::to_string(first), "default");  // another client's id
  invoke(id(first) + "0", "default");                         // not one of its ids
  invoke(id(first), "default");
  ASSERT_TRUE(WaitUntil([&] { return clicks.load() > 0; }));
  ASSERT_TRUE(logHas(3));
  EXPECT_EQ(log()[2], "RemoveNotification\t" + id(first));
  invoke(id(first), "default");  // clicked and withdrawn already
  mService->closeAllDelivered();
  ASSERT_TRUE(logHas(4));
  EXPECT_EQ(log()[3], "RemoveNotification\t" + id(second));
  invoke(id(second), "default");  // withdrawn: its click counts for nothing
  mService->closeAllDelivered();
  std::uint32_t const third = mService->notify(Note("c", "c"), nullptr);
  ASSERT_TRUE(logHas(5));
  EXPECT_EQ(log().size(), 5u) << "nothing withdrawn twice";
  EXPECT_EQ(log()[4].rfind("AddNotification\t" + id(third) + "\t", 0), 0u);
  EXPECT_EQ(clicks.load(), 1);
  EXPECT_EQ(clickedOn, mLoop.id()) << "clicks arrive on the constructing thread's context";
}

TEST_F(PortalNotificationServiceTest, WithdrawnClicksAddItAgainUnderItsIdWithoutTheAction) {
  startPortal();
  std::atomic<int> clicks{0};
  std::uint32_t const first = mService->notify(Clickable(), [&] { clicks += 1; });
  ASSERT_TRUE(logHas(1));
  EXPECT_EQ(log()[0], "AddNotification\t" + id(first) +
                          "\tbody='Ready',default-action='default',title='Update'");
  mService->withdrawClicks();
  ASSERT_TRUE(logHas(2));
  EXPECT_EQ(log()[1], "AddNotification\t" + id(first) + "\tbody='Ready',title='Update'");
  invoke(id(first), "default");
  std::uint32_t const second = mService->notify(Clickable(), [&] { clicks += 100; });
  invoke(id(second), "default");
  ASSERT_TRUE(WaitUntil([&] { return clicks.load() != 0; }));
  EXPECT_EQ(clicks.load(), 100) << "only the newer one clicks";
}

// The portal never says that a notification was dismissed, so what is kept is bounded: beyond
// the newest kMostOpen, the oldest is withdrawn and its click counts for nothing.
TEST_F(PortalNotificationServiceTest, OnlyTheNewestOpenOnesAreKept) {
  startPortal();
  std::atomic<int> oldest{0};
  std::atomic<int> next{0};
  std::size_t const kept = PortalNotificationService::kMostOpen;
  std::uint32_t const first = mService->notify(Clickable(), [&] { ++oldest; });
  std::uint32_t const second = mService->notify(Clickable(), [&] { ++next; });
  for (std::size_t i = 2; i < kept; ++i) {
    ASSERT_NE(mService->notify(Clickable(), nullptr), 0u);
  }
  ASSERT_TRUE(logHas(kept));
  EXPECT_EQ(log().size(), kept) << "nothing withdrawn while " << kept << " are open";
  std::uint32_t const newest = mService->notify(Clickable(), nullptr);
  ASSERT_TRUE(logHas(kept + 2));
  EXPECT_EQ(log()[kept], "AddNotification\t" + id(newest) +
                             "\tbody='Ready',default-action='default',title='Update'");
  EXPECT_EQ(log()[kept + 1], "RemoveNotification\t" + id(first));

  invoke(id(first), "default");
  invoke(id(second), "default");
  ASSERT_TRUE(WaitUntil([&] { return next.load() == 1; }));
  EXPECT_EQ(oldest.load(), 0);
  mService->closeAllDelivered();
  ASSERT_TRUE(logHas(2 * kept + 2));
  EXPECT_EQ(log().size(), 2 * kept + 2) << "each of the others withdrawn once";
}

// Any client of the bus can send the portal's signal, broadcast or straight to this connection;
// only the owner's counts. The forged ones are routed before the real click, so had one counted,
// the first notification would have been clicked (and withdrawn) before the second.
TEST_F(PortalNotificationServiceTest, SignalsFromOtherClientsCountForNothing) {
  startPortal();
  std::atomic<int> forged{0};
  std::atomic<int> clicks{0};
  std::uint32_t const first = mService->notify(Clickable(), [&] { ++forged; });
  std::uint32_t const second = mService->notify(Clickable(), [&] { ++clicks; });
  ASSERT_NE(second, 0u);
  for (bool unicast : {true, false}) {
    control(kPortal, "ForgePortal", g_variant_new("(ssb)", id(first).c_str(), "default", unicast));
  }
  invoke(id(second), "default");
  ASSERT_TRUE(WaitUntil([&] { return clicks.load() == 1; }));
  EXPECT_EQ(forged.load(), 0);
  ASSERT_TRUE(logHas(3));
  EXPECT_EQ(log()[2], "RemoveNotification\t" + id(second));
  invoke(id(first), "default");
  EXPECT_TRUE(WaitUntil([&] { return forged.load() == 1; }));
}

// Once another portal has the name, the former one's signals count for nothing, and what it
// showed is not withdrawn through the new one.
TEST_F(PortalNotificationServiceTest, OnlyTheCurrentOwnerCounts) {
  startPortal();
  std::atomic<int> former{0};
  std::atomic<int> current{0};
  std::uint32_t const a = mService->notify(Clickable(), [&] { ++former; });
  control(mServer->uniqueName(), "ReleaseName", nullptr);
  std::string const nextLog = mDir + "/next.log";
  TestServer next(mBus->address(), nextLog, "", TestServer::Serves::kPortal);
  ASSERT_TRUE(next.ready());
  std::uint32_t const b = mService->notify(Clickable(), [&] { ++current; });

  control(mServer->uniqueName(), "InvokePortalAction",
          g_variant_new("(ss)", id(a).c_str(), "default"));
  invoke(id(b), "default");
  ASSERT_TRUE(WaitUntil([&] { return current.load() == 1; }));
  EXPECT_EQ(former.load(), 0);
  mService->closeAllDelivered();
  ASSERT_TRUE(WaitUntil([&] { return ReadLines(nextLog).size() >= 2; }));
  EXPECT_EQ(ReadLines(nextLog).back(), "RemoveNotification\t" + id(b));
}

// Portals are started on demand: a portal the bus can start counts as running, and the first
// notification starts it.
TEST(PortalNotificationServiceActivationTest, APortalTheBusCanStartIsRunning) {
  ondrel::testing::TempFolder const folder;
  std::string const& dir = folder.path();
  std::string const log = dir + "/portal.log";
  std::string const services = dir + "/services";
  ASSERT_EQ(mkdir(services.c_str(), 0755), 0);
  ondrel::testing::WriteFile(services + "/org.freedesktop.portal.Desktop.service",
                             "[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=" +
                                 std::string(ONDREL_TEST_NOTIFICATION_SERVER) + " --portal --log " +
                                 log + "\n");
  PrivateBus bus(dir, services);
  ASSERT_FALSE(bus.address().empty());
  auto service = PortalNotificationService::connectAddress(bus.address());
  EXPECT_TRUE(service->isRunning());
  EXPECT_EQ(service->notify(Note("Update", "Ready"), nullptr), 1u);
  ASSERT_TRUE(WaitUntil([&] { return !ReadLines(log).empty(); }));
  EXPECT_EQ(ReadLines(log)[0],
            "AddNotification\t" + service->portalId(1) + "\tbody='Ready',title='Update'");
}

TEST(PortalNotificationServiceNoBusTest, NoBusAnswersNo) {
  auto service = PortalNotificationService::connectAddress("unix:path=/nonexistent/ondrel-bus");
  EXPECT_FALSE(service->connected());
  EXPECT_FALSE(service->isRunning());
  EXPECT_EQ(service->notify(Note("Update", "Ready"), [] {}), 0u);
  service->closeAllDelivered();
}

}  // namespace
