// Which service the desktop controller's notifications take: the setting, the sandbox as the
// portal detects it, and each road against the test daemon and the test portal on private buses.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "presentation/NotificationRoad.h"
#include "tests/support/DesktopTestSupport.h"

namespace {

using ondrel::internal::NotificationRoad;
using ondrel::internal::NotificationService;
using ondrel::internal::ServiceNotification;
using ondrel::testing::PrivateBus;
using ondrel::testing::ReadLines;
using ondrel::testing::TestServer;
using Road = NotificationRoad::Road;

// The match is exact: case and spaces count, so "Portal" and "portal " are as unknown as
// "flatpak". Anything unknown falls back to kAuto, as do an unset (null) and an empty setting, so
// a mistyped value can't force a road.
TEST(NotificationRoadTest, TheSettingNamesTheRoad) {
  struct Case {
    char const* value;
    Road road;
  } const cases[] = {
      {nullptr, Road::kAuto},    {"", Road::kAuto},         {"auto", Road::kAuto},
      {"portal", Road::kPortal}, {"daemon", Road::kDaemon}, {"Portal", Road::kAuto},
      {"portal ", Road::kAuto},  {"flatpak", Road::kAuto},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(NotificationRoad::fromSetting(c.value), c.road) << (c.value ? c.value : "(unset)");
  }
}

// Either sign is enough on its own: an info file that exists or a SNAP value that isn't empty. An
// empty SNAP counts as unset, so a missing file with "" gives false.
TEST(NotificationRoadTest, ASandboxIsDetectedAsThePortalDetectsIt) {
  ondrel::testing::TempFolder const folder;
  std::string const info = folder.path() + "/.flatpak-info";
  ondrel::testing::WriteFile(info, "[Application]\nname=org.example.App\n");
  std::string const missing = folder.path() + "/none";
  struct Case {
    std::string const& flatpakInfo;
    char const* snap;
    bool sandboxed;
  } const cases[] = {
      {info, nullptr, true},          {missing, nullptr, false},   {missing, "", false},
      {missing, "/snap/app/7", true}, {info, "/snap/app/7", true},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(NotificationRoad::sandboxed(c.flatpakInfo.c_str(), c.snap), c.sandboxed)
        << c.flatpakInfo << " SNAP=" << (c.snap ? c.snap : "(unset)");
  }
}

// A private bus with the test daemon and, when asked for, the test portal. Members are destroyed
// in reverse: the servers, the bus, then its folder.
struct Desktop {
  // The initializers run in the order the members are declared, so the folder exists before the
  // bus and the log paths use it. The servers start in the body because they need the bus address.
  explicit Desktop(bool withPortal)
      : bus(folder.path()),
        daemonLog(folder.path() + "/daemon.log"),
        portalLog(folder.path() + "/portal.log") {
    daemon = std::make_unique<TestServer>(bus.address(), daemonLog);
    if (withPortal) {
      portal =
          std::make_unique<TestServer>(bus.address(), portalLog, "", TestServer::Serves::kPortal);
    }
  }
  // A desktop without a portal is ready as soon as its daemon is; the null check keeps that case
  // from dereferencing an empty pointer.
  bool ready() const { return daemon->ready() && (!portal || portal->ready()); }

  ondrel::testing::TempFolder folder;
  PrivateBus bus;
  std::string daemonLog;
  std::string portalLog;
  std::unique_ptr<TestServer> daemon;
  std::unique_ptr<TestServer> portal;
};

// Which of the desktop's services one notification through `service` reached: "daemon",
// "portal", or "" for neither (and never both).
std::string Reached(Desktop const& desktop, NotificationService& service) {
  ServiceNotification note;
  note.title = "Update";
  note.body = "Ready";
  // An id of 0 means nothing was sent, so the function returns at once instead of waiting for a
  // log line that won't come.
  if (service.notify(note, nullptr) == 0) {
    return "";
  }
  std::string where;
  // Polls until one of the logs has a line. The daemon's log is looked at first, so a notification
  // that reached both would be named "daemon" here; the sum of lines below is what catches it, as
  // 1 + 1 is not 1.
  EXPECT_TRUE(ondrel::testing::WaitUntil([&] {
    where = !ReadLines(desktop.daemonLog).empty()   ? "daemon"
            : !ReadLines(desktop.portalLog).empty() ? "portal"
                                                    : "";
    return !where.empty();
  }));
  // notify() returns once its one call has been answered: a second call would be logged too.
  EXPECT_EQ(ReadLines(desktop.daemonLog).size() + ReadLines(desktop.portalLog).size(), 1u);
  return where;
}

// Only kAuto looks at the sandbox flag, and in a sandbox without a portal it falls back to the
// daemon. An explicit kPortal has no such fallback: with no portal there, the service isn't
// running and nothing is reached, though the daemon is up.
TEST(NotificationRoadBusTest, EachRoadReachesItsService) {
  struct Case {
    char const* what;
    Road road;
    bool sandboxed;
    bool portalThere;
    bool running;
    char const* reached;
  } const cases[] = {
      {"auto outside a sandbox", Road::kAuto, false, true, true, "daemon"},
      {"auto in a sandbox", Road::kAuto, true, true, true, "portal"},
      {"auto in a sandbox without a portal", Road::kAuto, true, false, true, "daemon"},
      {"portal outside a sandbox", Road::kPortal, false, true, true, "portal"},
      {"portal without a portal", Road::kPortal, true, false, false, ""},
      {"daemon in a sandbox", Road::kDaemon, true, true, true, "daemon"},
  };
  for (Case const& c : cases) {
    // Each case gets its own bus and logs, so the single line that Reached() expects can't come
    // from an earlier case.
    Desktop const desktop(c.portalThere);
    ASSERT_TRUE(desktop.ready()) << c.what;
    std::unique_ptr<NotificationService> service =
        NotificationRoad::connect(desktop.bus.address(), c.road, c.sandboxed);
    EXPECT_EQ(service->isRunning(), c.running) << c.what;
    EXPECT_FALSE(service->isMistEnabled()) << c.what;
    EXPECT_EQ(Reached(desktop, *service), c.reached) << c.what;
  }
}

TEST(NotificationRoadBusTest, NoBusIsNeverRunning) {
  // The sandbox flag is true, so kAuto is tried in the case where it prefers the portal. An empty
  // address must still yield a service object, since it is dereferenced without a null check.
  for (Road road : {Road::kAuto, Road::kPortal, Road::kDaemon}) {
    std::unique_ptr<NotificationService> service = NotificationRoad::connect("", road, true);
    EXPECT_FALSE(service->isRunning());
    EXPECT_EQ(service->notify(ServiceNotification{}, nullptr), 0u);
  }
}

// The process's own road: the session bus, ONDREL_NOTIFICATION_ROAD and SNAP as set.
TEST(NotificationRoadBusTest, TheSessionRoadFollowsTheEnvironment) {
  struct Case {
    char const* setting;
    char const* snap;
    char const* reached;
  } const cases[] = {
      {nullptr, "/snap/app/7", "portal"},
      {"daemon", "/snap/app/7", "daemon"},
      {"portal", nullptr, "portal"},
      {nullptr, nullptr, "daemon"},  // unless this test itself runs inside a Flatpak sandbox
  };
  for (Case const& c : cases) {
    Desktop const desktop(true);
    ASSERT_TRUE(desktop.ready());
    // connectSession() takes no arguments, so the environment has to be complete before it is
    // called.
    setenv("DBUS_SESSION_BUS_ADDRESS", desktop.bus.address().c_str(), 1);
    if (c.setting != nullptr) {
      setenv(NotificationRoad::kVariable, c.setting, 1);
    } else {
      // Clears what an earlier case set: without this, the "portal" of the third case would still
      // apply in the fourth.
      unsetenv(NotificationRoad::kVariable);
    }
    if (c.snap != nullptr) {
      setenv("SNAP", c.snap, 1);
    } else {
      unsetenv("SNAP");
    }
    std::unique_ptr<NotificationService> service = NotificationRoad::connectSession();
    // Passing null for SNAP leaves the info file as the only sign. It changes the expectation just
    // for the last case, where neither variable is set: "portal" inside Flatpak, "daemon"
    // elsewhere.
    bool const inFlatpak = NotificationRoad::sandboxed(NotificationRoad::kFlatpakInfo, nullptr);
    std::string const expected =
        c.setting == nullptr && c.snap == nullptr && inFlatpak ? "portal" : c.reached;
    EXPECT_EQ(Reached(desktop, *service), expected)
        << (c.setting ? c.setting : "(unset)") << " SNAP=" << (c.snap ? c.snap : "(unset)");
  }
  unsetenv(NotificationRoad::kVariable);
  unsetenv("SNAP");
}

}  // namespace
