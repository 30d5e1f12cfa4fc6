// The container's portal backend against the test portal on a private bus: what "there" means,
// the exact AddNotification arguments and what is left out, replacing and withdrawing, clicks
// and buttons counted only from the portal's current owner, and the bound on what is kept.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "host/peers/container/NotificationRoad.h"
#include "host/peers/container/PortalNotifications.h"
#include "tests/support/DesktopTestSupport.h"
#include "tests/support/HostTestSupport.h"

namespace ondrel::host {
namespace {

using ondrel::testing::ReadLines;
using ondrel::testing::TestServer;
using ondrel::testing::WaitUntil;

constexpr char kPortal[] = "org.freedesktop.portal.Desktop";
std::string const kImage = std::string(ONDREL_TEST_DATA_DIR) + "/presentation/icon-2x3.png";

DesktopNotification Note(std::string title = "Update", std::string body = "Ready") {
  DesktopNotification n;
  n.title = std::move(title);
  n.body = std::move(body);
  return n;
}

// The portal backend on a context this test iterates; its news, as text, in `news`.
class PortalNotificationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(mBus.address().empty());
    startPortal(mLog);
    connect();
  }
  void TearDown() override {
    mService.reset();
    g_main_context_unref(mContext);
  }
  void startPortal(std::string const& log) {
    mServers.push_back(
        std::make_unique<TestServer>(mBus.address(), log, "", TestServer::Serves::kPortal));
    ASSERT_TRUE(mServers.back()->ready());
  }
  void connect() {
    mService = std::make_unique<PortalNotifications>(mBus.address());
    NotificationService::News news;
    news.actionInvoked = [this](uint32_t id, std::string const& action) {
      mNews.push_back(std::to_string(id) + " " + action);
    };
    news.closed = [this](uint32_t id, uint32_t reason) {
      mNews.push_back(std::to_string(id) + " closed " + std::to_string(reason));
    };
    ASSERT_TRUE(testing::Succeeded(mService->connect(mContext, std::move(news))));
  }
  // Iterates the context until `condition` holds (false after `ms`, a generous deadline unless
  // given).
  bool until(std::function<bool()> const& condition, guint ms = 20000) {
    bool late = false;
    GSource* deadline = g_timeout_source_new(ms);
    g_source_set_callback(
        deadline,
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &late, nullptr);
    g_source_attach(deadline, mContext);
    bool held = false;
    while (!(held = condition()) && !late)
      g_main_context_iteration(mContext, TRUE);
    g_source_destroy(deadline);
    g_source_unref(deadline);
    return held;
  }
  // Shows `n` and waits for its answer: its id (0 with the failure in mFailure).
  uint32_t show(DesktopNotification const& n) {
    bool answered = false;
    uint32_t shown = 0;
    mService->notify(n, n.body, [&](uint32_t id, Result const& result) {
      answered = true;
      shown = id;
      mFailure = result.error();
    });
    EXPECT_TRUE(until([&] { return answered; }));
    return shown;
  }
  std::vector<std::string> log() const { return ReadLines(mLog); }
  bool logHas(size_t lines) const {
    return WaitUntil([&] { return log().size() >= lines; });
  }
  // The portal's owner acts on `id`, as a click on the desktop would (or `destination`, a former
  // owner, does).
  void invoke(std::string const& id, char const* action, std::string const& destination = kPortal) {
    ASSERT_TRUE(ondrel::testing::CallTestServer(mBus.address(), "InvokePortalAction",
                                                g_variant_new("(ss)", id.c_str(), action),
                                                destination));
  }
  // The same signal from another client of the bus, straight to the backend and to everyone.
  void forge(std::string const& id, char const* action) {
    for (bool unicast : {true, false}) {
      ASSERT_TRUE(ondrel::testing::CallTestServer(
          mBus.address(), "ForgePortal", g_variant_new("(ssb)", id.c_str(), action, unicast),
          kPortal));
    }
  }

  testing::TempDir mDir;
  std::string mLog = mDir / "portal.log";
  ondrel::testing::PrivateBus mBus{mDir.path()};
  std::vector<std::unique_ptr<TestServer>> mServers;
  GMainContext* mContext = g_main_context_new();
  std::unique_ptr<PortalNotifications> mService;
  std::vector<std::string> mNews;
  std::string mFailure;
};

TEST_F(PortalNotificationsTest, AddNotificationCarriesWhatThePortalCanAndLeavesOutTheRest) {
  std::string const large = mDir / "large.png";
  testing::WriteFile(large, "x");
  ASSERT_EQ(truncate(large.c_str(), PortalNotifications::kMaxIconBytes + 1), 0);
  std::string const fifo = mDir / "fifo.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct stat image {};
  ASSERT_EQ(stat(kImage.c_str(), &image), 0);

  // What the portal cannot carry changes nothing: the same as the plain one.
  DesktopNotification ignored = Note();
  ignored.appName = "Other";
  ignored.imagePath = "file://" + kImage;
  ignored.category = "email";
  ignored.hints = {{"sound-name", std::string("bell")}, {"resident", true}};
  ignored.defaultLabel = "Open it";
  ignored.expireTimeoutMs = 0;
  ignored.replacesId = 77;  // not one of its notifications
  ignored.transient = true;
  auto with = [](auto change) {
    DesktopNotification n = Note();
    change(n);
    return n;
  };
  using Urgency = DesktopNotification::Urgency;
  std::string const plain = "body='Ready',title='Update'";
  struct Case {
    char const* what;
    DesktopNotification notification;
    std::string options;
  } const cases[] = {
      {"plain", Note(), plain},
      {"what it cannot carry", ignored, plain},
      {"body as given", Note("<b>Update</b>", "5 < 6 & 'q'\n"),
       "body=\"5 < 6 & 'q'\\\\n\",title='<b>Update</b>'"},
      {"low", with([&](auto& n) { n.urgency = Urgency::Low; }),
       "body='Ready',priority='low',title='Update'"},
      {"normal", with([&](auto& n) { n.urgency = Urgency::Normal; }),
       "body='Ready',priority='normal',title='Update'"},
      {"critical", with([&](auto& n) { n.urgency = Urgency::Critical; }),
       "body='Ready',priority='urgent',title='Update'"},
      {"clickable", with([](auto& n) { n.defaultAction = true; }),
       "body='Ready',default-action='default',title='Update'"},
      {"buttons, unprefixed", with([](auto& n) {
         n.actions = {{"app.yes", "Yes"}, {"0", "No"}};
       }),
       "body='Ready',buttons=[{'label': <'Yes'>, 'action': <'button-0'>}, "
       "{'label': <'No'>, 'action': <'button-1'>}],title='Update'"},
      {"icon name", with([](auto& n) { n.appIcon = "dialog-warning"; }),
       "body='Ready',icon=('themed', <['dialog-warning', 'dialog-warning-symbolic']>),"
       "title='Update'"},
      {"icon file", with([](auto& n) { n.appIcon = "file://" + kImage; }),
       "body='Ready',icon=('bytes', <" + std::to_string(image.st_size) + " bytes>),title='Update'"},
      {"missing icon file", with([&](auto& n) { n.appIcon = "file://" + (mDir / "none.png"); }),
       plain},
      {"icon file too large", with([&](auto& n) { n.appIcon = "file://" + large; }), plain},
      {"icon that is no file", with([&](auto& n) { n.appIcon = "file://" + fifo; }), plain},
  };
  uint32_t expected = 0;
  for (Case const& c : cases) {
    EXPECT_EQ(show(c.notification), ++expected) << c.what << ": " << mFailure;
    ASSERT_TRUE(logHas(expected)) << c.what;
    EXPECT_EQ(log()[expected - 1],
              "AddNotification\t" + mService->portalId(expected) + "\t" + c.options)
        << c.what;
  }
  EXPECT_EQ(mService->portalId(1).rfind("ondrel-host-", 0), 0u);
  EXPECT_TRUE(mNews.empty());
}

// Only the portal's owner is heard, only for an open notification and an action it offered; the
// news names the action by its own name.
TEST_F(PortalNotificationsTest, ClicksAndButtonsCountFromThePortalAlone) {
  DesktopNotification clickable = Note();
  clickable.defaultAction = true;
  clickable.actions = {{"yes", "Yes"}, {"app.no", "No"}};
  DesktopNotification buttonsOnly = Note();
  buttonsOnly.actions = {{"later", "Later"}};
  uint32_t const first = show(clickable);
  uint32_t const second = show(buttonsOnly);
  ASSERT_EQ(first, 1u);
  ASSERT_EQ(second, 2u);
  std::string const a = mService->portalId(first);
  std::string const b = mService->portalId(second);

  forge(a, "default");
  invoke(a, "app.default");  // prefixed: not what it offered
  invoke(a, "button-2");     // no such button
  invoke(a, "button-01");
  invoke(a, "other");
  invoke(b, "default");                     // offers no default action
  invoke("ondrel-host-9.99-1", "default");  // another client's id
  invoke(a + "0", "default");               // not one of its ids
  invoke(b, "button-0");
  ASSERT_TRUE(until([&] { return !mNews.empty(); }));
  EXPECT_EQ(mNews, std::vector<std::string>{"2 later"});
  invoke(a, "button-1");
  invoke(a, "default");
  ASSERT_TRUE(until([&] { return mNews.size() == 3; }));
  EXPECT_EQ(mNews, (std::vector<std::string>{"2 later", "1 app.no", "1 default"}));

  // Withdrawn, its clicks count for nothing; withdrawing twice sends one removal.
  mService->close(first);
  mService->close(first);
  invoke(a, "default");
  invoke(b, "button-0");
  ASSERT_TRUE(until([&] { return mNews.size() == 4; }));
  EXPECT_EQ(mNews.back(), "2 later");
  ASSERT_TRUE(logHas(3));
  EXPECT_EQ(log(), (std::vector<std::string>{log()[0], log()[1], "RemoveNotification\t" + a}));
}

// A replacement of an open notification keeps its portal id (AddNotification replaces it in
// place) and answers with its id; any other replacesId is a new notification.
TEST_F(PortalNotificationsTest, ReplacingKeepsTheOpenNotificationsId) {
  uint32_t const first = show(Note("One"));
  DesktopNotification again = Note("Two");
  again.replacesId = first;
  again.defaultAction = true;
  EXPECT_EQ(show(again), first);
  DesktopNotification unknown = Note("Three");
  unknown.replacesId = 5;
  EXPECT_EQ(show(unknown), 2u);
  ASSERT_TRUE(logHas(3));
  std::string const one = mService->portalId(1);
  EXPECT_EQ(log(),
            (std::vector<std::string>{"AddNotification\t" + one + "\tbody='Ready',title='One'",
                                      "AddNotification\t" + one +
                                          "\tbody='Ready',default-action='default',"
                                          "title='Two'",
                                      "AddNotification\t" + mService->portalId(2) +
                                          "\tbody='Ready',"
                                          "title='Three'"}));
  invoke(one, "default");  // the replacement offers it
  ASSERT_TRUE(until([&] { return !mNews.empty(); }));
  EXPECT_EQ(mNews, std::vector<std::string>{"1 default"});
}

// The portal never reports a dismissal: beyond the newest kMostOpen the oldest is withdrawn and
// reported closed, and its click counts for nothing.
TEST_F(PortalNotificationsTest, OnlyTheNewestOpenOnesAreKept) {
  DesktopNotification clickable = Note();
  clickable.defaultAction = true;
  size_t const kept = PortalNotifications::kMostOpen;
  for (size_t i = 0; i < kept; ++i)
    ASSERT_EQ(show(clickable), i + 1);
  EXPECT_TRUE(mNews.empty());
  // Renewed in place, the first is newer than the second now.
  clickable.replacesId = 1;
  ASSERT_EQ(show(clickable), 1u);
  clickable.replacesId = 0;
  EXPECT_TRUE(mNews.empty());
  ASSERT_EQ(show(clickable), kept + 1);
  EXPECT_EQ(mNews, std::vector<std::string>{"2 closed 3"});
  ASSERT_TRUE(logHas(kept + 3));
  EXPECT_EQ(log()[kept + 2], "RemoveNotification\t" + mService->portalId(2));
  invoke(mService->portalId(2), "default");
  invoke(mService->portalId(1), "default");
  ASSERT_TRUE(until([&] { return mNews.size() == 2; }));
  EXPECT_EQ(mNews.back(), "1 default");
}

// When another portal takes the name, what the former one showed can be clicked no more: each is
// reported closed, and the former owner's signals count for nothing.
TEST_F(PortalNotificationsTest, AnOwnerChangeClosesWhatTheFormerOwnerShowed) {
  DesktopNotification clickable = Note();
  clickable.defaultAction = true;
  ASSERT_EQ(show(clickable), 1u);
  ASSERT_EQ(show(clickable), 2u);
  std::string const former = mServers.back()->uniqueName();
  ASSERT_TRUE(ondrel::testing::CallTestServer(mBus.address(), "ReleaseName", nullptr, former));
  startPortal(mDir / "next.log");
  ASSERT_TRUE(until([&] { return mNews.size() == 2; }));
  EXPECT_EQ(mNews, (std::vector<std::string>{"1 closed 4", "2 closed 4"}));
  ASSERT_EQ(show(clickable), 3u);
  invoke(mService->portalId(1), "default", former);
  invoke(mService->portalId(3), "default");
  ASSERT_TRUE(until([&] { return mNews.size() == 3; }));
  EXPECT_EQ(mNews.back(), "3 default");
  EXPECT_EQ(ReadLines(mDir / "next.log").size(), 1u);
}

// Once the object has gone nothing more comes, not even the answer to a call on its way.
TEST_F(PortalNotificationsTest, NoAnswerComesAfterTheObjectHasGone) {
  bool answered = false;
  mService->notify(Note(), "Ready", [&](uint32_t, Result const&) { answered = true; });
  mService.reset();
  ASSERT_TRUE(logHas(1));
  EXPECT_FALSE(until([&] { return answered; }, 100));
}

TEST(PortalNotificationsThere, APortalThatOwnsItsNameOrCanBeStartedIsThere) {
  testing::TempDir dir;
  std::string const services = dir / "services";
  testing::MakeDirs(services);
  testing::WriteFile(services + "/org.freedesktop.portal.Desktop.service",
                     "[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=" +
                         std::string(ONDREL_TEST_NOTIFICATION_SERVER) + " --portal --log " +
                         (dir / "started.log") + "\n");
  testing::MakeDirs(dir / "plain");
  testing::MakeDirs(dir / "activating");
  ondrel::testing::PrivateBus plain(dir / "plain");
  ondrel::testing::PrivateBus activating(dir / "activating", services);
  GMainContext* context = g_main_context_new();
  {
    PortalNotifications none(plain.address());
    Result const refused = none.connect(context, {});
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error(), "no notification portal on the session bus");
    PortalNotifications noBus("unix:path=" + (dir / "none"));
    EXPECT_EQ(noBus.connect(context, {}).error().rfind("no session bus: ", 0), 0u);

    PortalNotifications started(activating.address());
    ASSERT_TRUE(testing::Succeeded(started.connect(context, {})));
    bool answered = false;
    started.notify(Note(), "Ready",
                   [&](uint32_t id, Result const& result) { answered = id == 1 && result.ok(); });
    EXPECT_TRUE(WaitUntil([&] {
      g_main_context_iteration(context, FALSE);
      return answered;
    }));
    EXPECT_EQ(ReadLines(dir / "started.log").size(), 1u);
  }
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_unref(context);
}

// The road: the setting's words, the sandbox as the portal detects it, the services in order.
TEST(NotificationRoadChoice, TheSettingAndTheSandboxChooseTheServices) {
  using Road = NotificationRoad::Road;
  EXPECT_EQ(NotificationRoad::FromSetting(nullptr), Road::Auto);
  EXPECT_EQ(NotificationRoad::FromSetting(""), Road::Auto);
  EXPECT_EQ(NotificationRoad::FromSetting("auto"), Road::Auto);
  EXPECT_EQ(NotificationRoad::FromSetting("Portal"), Road::Auto);
  EXPECT_EQ(NotificationRoad::FromSetting("portal"), Road::Portal);
  EXPECT_EQ(NotificationRoad::FromSetting("daemon"), Road::Daemon);

  testing::TempDir dir;
  std::string const info = dir / "flatpak-info";
  testing::WriteFile(info, "[Application]\nname=org.example.App\n");
  EXPECT_TRUE(NotificationRoad::Sandboxed(info.c_str(), nullptr));
  EXPECT_FALSE(NotificationRoad::Sandboxed((dir / "none").c_str(), nullptr));
  EXPECT_FALSE(NotificationRoad::Sandboxed((dir / "none").c_str(), ""));
  EXPECT_TRUE(NotificationRoad::Sandboxed((dir / "none").c_str(), "/snap/app/1"));

  struct Case {
    Road road;
    bool sandboxed;
    std::vector<bool> portal;  // each service in order: the portal's (else the daemon's)
  } const cases[] = {
      {Road::Auto, true, {true, false}}, {Road::Auto, false, {false}},
      {Road::Portal, true, {true}},      {Road::Portal, false, {true}},
      {Road::Daemon, true, {false}},     {Road::Daemon, false, {false}},
  };
  for (Case const& c : cases) {
    std::vector<bool> portal;
    for (auto const& service : NotificationRoad::Candidates(c.road, c.sandboxed))
      portal.push_back(dynamic_cast<PortalNotifications*>(service.get()) != nullptr);
    EXPECT_EQ(portal, c.portal) << static_cast<int>(c.road) << " " << c.sandboxed;
  }
}

}  // namespace
}  // namespace ondrel::host
