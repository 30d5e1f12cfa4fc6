// The controller's decisions and timers with stand-ins for the service, the panel and the run
// loop: which way each mode takes on each platform version, when panels close, what a click
// reports, and how reconfiguring and invalidating behave.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "presentation/TrayNotificationCenter.h"
#include "presentation/TrayNotificationController.h"
#include "tests/presentation/PresentationFakes.h"

namespace {

using ondrel::internal::TrayNotificationCenter;
using ondrel::internal::TrayNotificationUserInfo;
using ondrel::testing::FakePanel;
using ondrel::testing::FakeRunLoop;
using ondrel::testing::FakeService;
using ondrel::testing::RecordingDelegate;

class ScopedSystemVersion {
 public:
  explicit ScopedSystemVersion(char const* version) { setenv("ONDREL_SYSTEM_VERSION", version, 1); }
  ~ScopedSystemVersion() { unsetenv("ONDREL_SYSTEM_VERSION"); }
};

// A controller wired to stand-ins; `panels` records every panel it loads, in order.
struct Rig {
  explicit Rig(char const* version) : systemVersion(version) {
    auto ownedService = std::make_unique<FakeService>();
    service = ownedService.get();
    auto ownedLoop = std::make_unique<FakeRunLoop>();
    loop = ownedLoop.get();
    TrayNotificationController::Parts parts;
    parts.compareWithSystemVersion = &GSProcessInfoAdditions::compareWithSystemVersion;
    parts.service = std::move(ownedService);
    parts.runLoop = std::move(ownedLoop);
    parts.center = &center;
    parts.loadPanel =
        [this](std::string const& style) -> std::unique_ptr<ondrel::internal::TrayPanel> {
      styles.push_back(style);
      if (style == "Broken") {
        return nullptr;
      }
      panels.push_back(std::make_shared<FakePanel::Record>());
      return std::make_unique<FakePanel>(panels.back());
    };
    controller = std::make_unique<TrayNotificationController>(std::move(parts));
  }

  FakePanel::Record& panel() { return *panels.back(); }

  ScopedSystemVersion systemVersion;
  TrayNotificationCenter center;
  FakeService* service = nullptr;
  FakeRunLoop* loop = nullptr;
  std::vector<std::string> styles;
  std::vector<std::shared_ptr<FakePanel::Record>> panels;
  std::unique_ptr<TrayNotificationController> controller;
};

enum Way { kNothing, kPanel, kService, kCentre, kPanelAndCentre };

char const* WayName(Way way) {
  switch (way) {
    case kNothing:
      return "nothing";
    case kPanel:
      return "panel";
    case kService:
      return "service";
    case kCentre:
      return "notification centre";
    case kPanelAndCentre:
      return "panel and notification centre";
  }
  return "?";
}

struct WayCase {
  unsigned mode;
  char const* version;
  Way notRunning;  // the service is not running
  Way running;     // the service is running
};

// Mode 2 panel, 4 the service's own display, 8 the service when running, 16 the
// notification centre (10.8 and later).
WayCase const kWays[] = {
    {2, "10.5.0", kPanel, kPanel},      {2, "10.6.0", kPanel, kPanel},
    {2, "10.7.0", kPanel, kPanel},      {2, "10.8.0", kPanel, kPanel},
    {6, "10.5.0", kPanel, kPanel},      {6, "10.6.0", kPanel, kPanel},
    {6, "10.7.0", kPanel, kPanel},      {6, "10.8.0", kPanel, kPanel},
    {8, "10.5.0", kNothing, kNothing},  {8, "10.6.0", kNothing, kService},
    {8, "10.7.0", kNothing, kService},  {8, "10.8.0", kNothing, kService},
    {10, "10.5.0", kPanel, kPanel},     {10, "10.6.0", kPanel, kService},
    {10, "10.7.0", kPanel, kService},   {10, "10.8.0", kPanel, kService},
    {16, "10.5.0", kNothing, kNothing}, {16, "10.6.0", kNothing, kNothing},
    {16, "10.7.0", kNothing, kNothing}, {16, "10.8.0", kCentre, kCentre},
    {18, "10.5.0", kPanel, kPanel},     {18, "10.6.0", kPanel, kPanel},
    {18, "10.7.0", kPanel, kPanel},     {18, "10.8.0", kPanelAndCentre, kPanelAndCentre},
    {24, "10.5.0", kNothing, kNothing}, {24, "10.6.0", kNothing, kService},
    {24, "10.7.0", kNothing, kService}, {24, "10.8.0", kCentre, kService},
};

Way Observed(Rig& rig) {
  bool const panel = !rig.panel().shown.empty();
  bool const centre = rig.service->closeAllCalls > 0;
  bool const service = !rig.service->notified.empty() && !centre;
  if (panel && centre)
    return kPanelAndCentre;
  if (panel)
    return kPanel;
  if (centre)
    return kCentre;
  if (service)
    return kService;
  return kNothing;
}

TEST(TrayNotificationControllerWayTest, EachModeOnEachVersion) {
  for (WayCase const& c : kWays) {
    for (bool running : {false, true}) {
      Rig rig(c.version);
      rig.service->running = running;
      ASSERT_TRUE(rig.controller->initWithName("Plenora", c.mode, "TrayNotificationView"));
      rig.controller->showMessage(std::string("Ready"), std::string("Update"), "", false, true);
      Way const expected = running ? c.running : c.notRunning;
      EXPECT_STREQ(WayName(Observed(rig)), WayName(expected))
          << "mode " << c.mode << " on " << c.version << (running ? " running" : " not running");
      // Whatever hands it to the service shows no panel and leaves no close timer.
      if (expected == kService || expected == kCentre || expected == kNothing) {
        EXPECT_TRUE(rig.loop->timers.empty()) << "mode " << c.mode << " on " << c.version;
      }
    }
  }
}

TEST(TrayNotificationControllerWayTest, TheServicesOwnDisplayWhenItIsEnabled) {
  struct Case {
    unsigned mode;
    char const* version;
    Way expected;
  };
  Case const cases[] = {
      {6, "10.7.0", kService},  // Mist enabled takes it instead of the panel
      {6, "10.5.0", kPanel},    // not consulted on 10.5
      {4, "10.5.0", kPanel},    // on 10.5 Mist alone means the panel
      {28, "10.8.0", kCentre},  // not with the service's own way and the centre both set
  };
  for (Case const& c : cases) {
    Rig rig(c.version);
    rig.service->mist = true;
    ASSERT_TRUE(rig.controller->initWithName("Plenora", c.mode, "TrayNotificationView"));
    rig.controller->showMessage(std::string("Ready"), std::string("Update"), "", false, false);
    EXPECT_STREQ(WayName(Observed(rig)), WayName(c.expected)) << "mode " << c.mode;
  }
}

TEST(TrayNotificationControllerWayTest, StickyNotificationsNeverGoToTheCentre) {
  struct Case {
    unsigned mode;
    Way expected;
  };
  for (Case const& c : {Case{16, kNothing}, Case{18, kPanel}, Case{24, kNothing}}) {
    Rig rig("10.8.0");
    ASSERT_TRUE(rig.controller->initWithName("Plenora", c.mode, "TrayNotificationView"));
    rig.controller->showMessage(std::string("Ready"), std::string("Update"), "", true, false);
    EXPECT_STREQ(WayName(Observed(rig)), WayName(c.expected)) << "mode " << c.mode;
  }
}

TEST(TrayNotificationControllerServiceTest, HandsTitleBodyIconAndClickOver) {
  Rig rig("10.7.0");
  rig.service->running = true;
  RecordingDelegate delegate;
  ASSERT_TRUE(rig.controller->initWithName("Plenora", 10, "TrayNotificationView"));
  rig.controller->setDelegate(&delegate);
  rig.controller->showMessage(std::string("Ready"), std::string("Update"), "/icons/app.png", true,
                              true);
  ASSERT_EQ(rig.service->notified.size(), 1u);
  auto const& sent = rig.service->notified[0];
  EXPECT_EQ(sent.appName, "Plenora");
  EXPECT_EQ(sent.title, "Update");
  EXPECT_EQ(sent.body, "Ready");
  EXPECT_EQ(sent.icon, "/icons/app.png");
  EXPECT_TRUE(sent.sticky);
  EXPECT_TRUE(sent.defaultAction);
  EXPECT_EQ(rig.service->closeAllCalls, 0);

  rig.service->clickHandlers[0]();
  EXPECT_EQ(delegate.clicks(), (std::vector<std::string>{"reflectOnClick"}));
}

TEST(TrayNotificationControllerServiceTest, NoClickActionWithoutReflectOnClick) {
  Rig rig("10.7.0");
  rig.service->running = true;
  RecordingDelegate delegate;
  ASSERT_TRUE(rig.controller->initWithName("Plenora", 10, "TrayNotificationView"));
  rig.controller->setDelegate(&delegate);
  rig.controller->showMessage(std::string("Ready"), std::nullopt, "", false, false);
  ASSERT_EQ(rig.service->notified.size(), 1u);
  EXPECT_FALSE(rig.service->notified[0].defaultAction);
  EXPECT_EQ(rig.service->notified[0].title, "");
  EXPECT_FALSE(rig.service->notified[0].sticky);
}

TEST(TrayNotificationControllerServiceTest, CentreClosesEarlierOnesThenDelivers) {
  Rig rig("10.8.0");
  ASSERT_TRUE(rig.controller->initWithName("Plenora", 16, "TrayNotificationView"));
  rig.controller->showMessage(std::string("Ready"), std::string(""), "/icons/app.png", false, true,
                              std::string("View"), std::string("Later"), std::nullopt,
                              std::string("bell"));
  EXPECT_EQ(rig.service->calls, (std::vector<std::string>{"closeAll", "notify"}));
  auto const& sent = rig.service->notified.at(0);
  EXPECT_EQ(sent.title, "") << "an empty title is not set";
  EXPECT_EQ(sent.body, "Ready");
  EXPECT_TRUE(sent.defaultAction);
  EXPECT_EQ(sent.actionLabel, "View");
  EXPECT_EQ(sent.soundName, std::optional<std::string>("bell"));
  EXPECT_EQ(sent.icon, "") << "the centre shows no icon";
  EXPECT_FALSE(rig.service->clickHandlers.at(0)) << "centre clicks come back through the host";
}

TEST(TrayNotificationControllerPanelTest, ShowsTheContentAndClosesAfterFiveSeconds) {
  Rig rig("10.7.0");
  ASSERT_TRUE(rig.controller->initWithName("Plenora", 10, "TrayNotificationView"));
  rig.controller->showMessage(std::string("Ready"), std::string("Update"), "", false, true);
  ASSERT_EQ(rig.panel().shown.size(), 1u);
  EXPECT_EQ(rig.panel().shown[0].title, std::optional<std::string>("Update"));
  EXPECT_EQ(rig.panel().shown[0].message, std::optional<std::string>("Ready"));
  EXPECT_EQ(rig.loop->pendingSeconds(), (std::vector<double>{5.0}));
  EXPECT_TRUE(rig.panel().visible);
  ASSERT_TRUE(rig.loop->fireNext());
  EXPECT_FALSE(rig.panel().visible);
  EXPECT_TRUE(rig.loop->timers.empty());
}

TEST(TrayNotificationControllerPanelTest, UnderThePointerItRetriesEveryFifthOfASecond) {
  Rig rig("10.7.0");
  ASSERT_TRUE(rig.controller->initWithName("Plenora", 10, "TrayNotificationView"));
  rig.controller->showMessage(std::string("Ready"), std::string("Update"), "", false, true);
  rig.panel().mouseOver = true;
  ASSERT_TRUE(rig.loop->fireNext());  // the 5 s close
  EXPECT_TRUE(rig.panel().visible);
  EXPECT_EQ(rig.loop->pendingSeconds(), (std::vector<double>{0.2}));
  ASSERT_TRUE(rig.loop->fireNext());  // still under the pointer
  EXPECT_TRUE(rig.panel().visible);
  EXPECT_EQ(rig.loop->pendingSeconds(), (std::vector<double>{0.2}));
  rig.panel().mouseOver = false;
  ASSERT_TRUE(rig.loop->fireNext());
  EXPECT_FALSE(rig.panel().visible);
  EXPECT_TRUE(rig.loop->timers.empty());
}

TEST(TrayNotificationControllerPanelTest, StickyPanelHasNoCloseTimer) {
  Rig rig("10.7.0");
  ASSERT_TRUE(rig.controller->initWithName("Plenora", 2, "TrayNotificationView"));
  rig.controller->showMessage(std::string("Ready"), std::string("Update"), "", true, true);
  EXPECT_TRUE(rig.panel().visible);
  EXPECT_TRUE(rig.loop->timers.empty());
  rig.panel().clicked();
  EXPECT_FALSE(rig.panel().visible);
}

TEST(TrayNotificationControllerPanelTest, TimerOfAnEarlierShowDoesNotCloseALaterOne) {
  Rig rig("10.7.0");
  ASSERT_TRUE(rig.controller->initWithName("Plenora", 2, "TrayNotificationView"));
  rig.controller->showMessage(std::string("first"), std::string("A"), "", false, false);
  rig.controller->showMessage(std::string("second"), std::string("B"), "", false, false);
  ASSERT_EQ(rig.loop->timers.size(), 2u);
  ASSERT_TRUE(rig.loop->fireNext());  // the first show's timer
  EXPECT_TRUE(rig.panel().visible);
  ASSERT_TRUE(rig.loop->fireNext());
  EXPECT_FALSE(rig.panel().visible);
}

TEST(TrayNotificationControllerPanelTest, ReconfiguringReplacesThePanelAndItsTimers) {
  Rig rig("10.7.0");
  ASSERT_TRUE(rig.controller->initWithName("Plenora", 10, "TrayNotificationView"));
  rig.controller->showMessage(std::string("first"), std::string("A"), "", false, false);
  ASSERT_TRUE(rig.controller->initWithName("Plenora", 10, "TrayNotificationViewCorvaneStyle2"));
  EXPECT_TRUE(rig.panels[0]->destroyed) << "one notification at a time";
  rig.controller->showMessage(std::string("second"), std::string(""), "", false, false);
  ASSERT_TRUE(rig.loop->fireNext());  // the old panel's timer
  EXPECT_TRUE(rig.panels[1]->visible);
  EXPECT_EQ(rig.styles, (std::vector<std::string>{"TrayNotificationView",
                                                  "TrayNotificationViewCorvaneStyle2"}));
  // Registered once: one post presents once.
  EXPECT_EQ(rig.panels[1]->shown.size(), 1u);
}

TEST(TrayNotificationControllerClickTest, PanelClickReportsOnlyWithReflectOnClick) {
  for (bool reflect : {true, false}) {
    Rig rig("10.7.0");
    RecordingDelegate delegate;
    ASSERT_TRUE(rig.controller->initWithName("Plenora", 10, "TrayNotificationView"));
    rig.controller->setDelegate(&delegate);
    rig.controller->showMessage(std::string("Ready"), std::string("Update"), "", false, reflect);
    rig.panel().mouseOver = true;  // a click happens under the pointer
    rig.panel().clicked();
    EXPECT_EQ(delegate.clicks().size(), reflect ? 1u : 0u);
    if (reflect) {
      EXPECT_EQ(delegate.clicks()[0], "<null>") << "a panel click carries no context";
    }
    // It closes once the pointer has left.
    EXPECT_TRUE(rig.panel().visible);
    rig.panel().mouseOver = false;
    while (rig.panel().visible && rig.loop->fireNext()) {
    }
    EXPECT_FALSE(rig.panel().visible);
  }
}

TEST(TrayNotificationControllerClickTest, CloseButtonClosesAtOnceWithoutReporting) {
  Rig rig("10.7.0");
  RecordingDelegate delegate;
  ASSERT_TRUE(rig.controller->initWithName("Plenora", 10, "TrayNotificationView"));
  rig.controller->setDelegate(&delegate);
  rig.controller->showMessage(std::string("Ready"), std::string("Update"), "", false, true);
  rig.panel().closeWindow();
  EXPECT_FALSE(rig.panel().visible);
  EXPECT_TRUE(delegate.clicks().empty());
}

TEST(TrayNotificationControllerClickTest, NoDelegateNoReportButStillCloses) {
  Rig rig("10.7.0");
  ASSERT_TRUE(rig.controller->initWithName("Plenora", 10, "TrayNotificationView"));
  rig.controller->showMessage(std::string("Ready"), std::string("Update"), "", false, true);
  rig.panel().clicked();
  EXPECT_FALSE(rig.panel().visible);
}

TEST(TrayNotificationControllerLifecycleTest, ModeStartsAndStopsTheNotificationThread) {
  Rig rig("10.7.0");
  ASSERT_TRUE(rig.controller->initWithName("Plenora", 8, "TrayNotificationView"));
  EXPECT_FALSE(rig.loop->running);
  rig.controller->setMode(10);
  EXPECT_TRUE(rig.loop->running);
  rig.controller->setMode(16);
  EXPECT_FALSE(rig.loop->running);
}

TEST(TrayNotificationControllerLifecycleTest, BrokenStyleGivesNoConfigurationAndShowsNothing) {
  Rig rig("10.7.0");
  ASSERT_TRUE(rig.controller->initWithName("Plenora", 10, "TrayNotificationView"));
  EXPECT_FALSE(rig.controller->initWithName("Plenora", 10, "Broken"));
  EXPECT_TRUE(rig.panels[0]->destroyed);
  rig.controller->showMessage(std::string("Ready"), std::string("Update"), "", false, true);
  EXPECT_TRUE(rig.service->notified.empty());
  EXPECT_EQ(rig.panels.size(), 1u);
  // Usable again with a good style.
  ASSERT_TRUE(rig.controller->initWithName("Plenora", 10, "TrayNotificationView"));
  rig.controller->showMessage(std::string("Ready"), std::string("Update"), "", false, true);
  EXPECT_EQ(rig.panel().shown.size(), 1u);
}

TEST(TrayNotificationControllerLifecycleTest, PostedMessageCarriesItsKeys) {
  Rig rig("10.7.0");
  ASSERT_TRUE(rig.controller->initWithName("Plenora", 10, "TrayNotificationView"));
  std::vector<TrayNotificationUserInfo> posted;
  rig.center.addObserver("TrayNotification", rig.controller.get(),
                         [&](TrayNotificationUserInfo const& info) { posted.push_back(info); });
  rig.controller->showMessage(std::string("Ready"), std::nullopt, "/icons/app.png", false, false);
  rig.controller->showMessage(std::string("Ready"), std::string("T"), "", true, true);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].name, "Plenora");
  EXPECT_EQ(posted[0].identifier, "Plenora");
  EXPECT_EQ(posted[0].title, std::nullopt);
  EXPECT_EQ(posted[0].icon, std::optional<std::string>("/icons/app.png"));
  EXPECT_EQ(posted[0].clickContext, std::nullopt);
  EXPECT_EQ(posted[1].clickContext, std::optional<std::string>("reflectOnClick"));
  EXPECT_EQ(posted[1].icon, std::nullopt);
  EXPECT_TRUE(posted[1].sticky);
  // A null title reaches the panel as null (field hidden), an empty one as empty.
  EXPECT_EQ(rig.panel().shown.at(0).title, std::nullopt);
  EXPECT_EQ(rig.panel().shown.at(1).title, std::optional<std::string>("T"));
}

TEST(TrayNotificationControllerLifecycleTest, InvalidateStopsTheThreadAndTheRegistration) {
  Rig rig("10.7.0");
  rig.service->running = true;
  RecordingDelegate delegate;
  ASSERT_TRUE(rig.controller->initWithName("Plenora", 10, "TrayNotificationView"));
  rig.controller->setDelegate(&delegate);
  rig.controller->showMessage(std::string("Ready"), std::string("Update"), "", false, true);
  rig.controller->invalidate();
  EXPECT_EQ(rig.loop->joins, 1);
  EXPECT_FALSE(rig.loop->running);
  EXPECT_EQ(rig.center.post("TrayNotification", rig.controller.get(), {}), 0);
  rig.service->clickHandlers.at(0)();
  EXPECT_TRUE(delegate.clicks().empty()) << "no longer the service's delegate";
}

}  // namespace
