// The controller's decisions and timers with stand-ins for the service, the panel and the run
// loop: which way each mode takes on each platform version, when panels close, what a click
// reports, and how reconfiguring and invalidating behave.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "presentation/TrayNotificationCenter.h"
#include "presentation/TrayNotificationController.h"
#include "tests/presentation/PresentationFakes.h"
#include "tests/support/ScopedEnv.h"

namespace {

using ondrel::internal::TrayNotificationCenter;
using ondrel::internal::TrayNotificationUserInfo;
using ondrel::testing::FakePanel;
using ondrel::testing::FakeRunLoop;
using ondrel::testing::FakeService;
using ondrel::testing::RecordingDelegate;
using ondrel::testing::ScopedEnv;

// The presentation ways of a mode, and the bridge's own mode.
constexpr unsigned kModePanel = NotificationController::kTrayModePanel;
constexpr unsigned kModeMist = NotificationController::kTrayModeMist;
constexpr unsigned kModeGrowl = NotificationController::kTrayModeGrowl;
constexpr unsigned kModeCentre = NotificationController::kTrayModeNotificationCenter;
constexpr unsigned kBridgeMode = kModeGrowl | kModePanel;

enum Way { kNowhere, kOnPanel, kByService, kInCentre, kOnPanelAndInCentre };

// Tests compare these names with EXPECT_STREQ, so a failure prints words instead of enum numbers.
char const* WayName(Way way) {
  switch (way) {
    case kNowhere:
      return "nothing";
    case kOnPanel:
      return "panel";
    case kByService:
      return "service";
    case kInCentre:
      return "notification centre";
    case kOnPanelAndInCentre:
      return "panel and notification centre";
  }
  return "?";
}

// A controller wired to stand-ins on platform 10.7.0 (Make gives a fresh one on another);
// panels_ records every panel it loads, in order, styles_ the style of each load.
class Controller : public ::testing::Test {
 protected:
  void SetUp() override { Make("10.7.0"); }

  void Make(char const* version) {
    // The old controller goes first because it was given a raw pointer to center_, which is
    // replaced two lines below.
    controller_.reset();
    // Set before the new controller is built, so that any version check it makes, in its
    // constructor or later, sees this version.
    env_.set("ONDREL_SYSTEM_VERSION", version);
    center_ = std::make_unique<TrayNotificationCenter>();
    styles_.clear();
    panels_.clear();
    auto ownedService = std::make_unique<FakeService>();
    // The raw pointer is taken before ownership moves into the controller. It stays usable as long
    // as that controller keeps its service; the next Make replaces both, so settings such as
    // `running` must be made after Make.
    service_ = ownedService.get();
    auto ownedLoop = std::make_unique<FakeRunLoop>();
    loop_ = ownedLoop.get();
    TrayNotificationController::Parts parts;
    parts.compareWithSystemVersion = &GSProcessInfoAdditions::compareWithSystemVersion;
    parts.service = std::move(ownedService);
    parts.runLoop = std::move(ownedLoop);
    parts.center = center_.get();
    parts.loadPanel =
        [this](std::string const& style) -> std::unique_ptr<ondrel::internal::TrayPanel> {
      // Recorded before the failure check, so styles_ lists attempted loads while panels_ holds
      // the successful ones.
      styles_.push_back(style);
      // The one style name that makes loading fail; the controller must cope with the null panel.
      if (style == "Broken") {
        return nullptr;
      }
      // The record is shared between the test and the fake panel. It outlives the panel, which
      // lets a test read `destroyed` after the controller has dropped it.
      panels_.push_back(std::make_shared<FakePanel::Record>());
      return std::make_unique<FakePanel>(panels_.back());
    };
    controller_ = std::make_unique<TrayNotificationController>(std::move(parts));
  }

  // Configures the controller with `mode` and the full view style.
  [[nodiscard]] bool Configure(unsigned mode) {
    // The result must be checked: it is false when the style's panel can't be loaded. A successful
    // call loads a panel, which is what makes panel() usable afterwards.
    return controller_->initWithName("Plenora", mode, "TrayNotificationView");
  }

  // The most recently loaded panel. At least one load must have succeeded, since back() on an
  // empty vector is undefined.
  FakePanel::Record& panel() { return *panels_.back(); }

  // Works out the way from the traces left in the fakes, so it needs a fresh Make and a Configure
  // that succeeded; counts from an earlier message would mix in.
  Way Observed() {
    bool const onPanel = !panel().shown.empty();
    // Both the centre and the service's own way end in a notify call. What marks the centre is
    // that it closes earlier notifications first, so one closeAll is enough to recognise it, and
    // byService below has to exclude it.
    bool const inCentre = service_->closeAllCalls > 0;
    bool const byService = !service_->notified.empty() && !inCentre;
    if (onPanel && inCentre)
      return kOnPanelAndInCentre;
    if (onPanel)
      return kOnPanel;
    if (inCentre)
      return kInCentre;
    if (byService)
      return kByService;
    return kNowhere;
  }

  // Members are destroyed in reverse order: the controller at the bottom goes first, while the
  // centre it points to and the environment it was set up with still exist.
  ScopedEnv env_;
  std::unique_ptr<TrayNotificationCenter> center_;
  // Not owned: the service and the run loop belong to the controller through its Parts, and these
  // pointers just let tests steer and inspect them.
  FakeService* service_ = nullptr;
  FakeRunLoop* loop_ = nullptr;
  std::vector<std::string> styles_;
  std::vector<std::shared_ptr<FakePanel::Record>> panels_;
  std::unique_ptr<TrayNotificationController> controller_;
};

// One row covers a mode on a version for both states of the service, so each row is run twice.
struct WayCase {
  unsigned mode;
  char const* version;
  Way notRunning;  // the service is not running
  Way running;     // the service is running
};

// Seven modes on four versions. The service's own way needs 10.6 and a running service; the centre
// needs 10.8. Where both are set on 10.8, a running service wins and the centre is the fallback,
// whereas the centre and the panel are used together. A mode without the panel bit shows nothing
// when its ways are unavailable. The fake's `mist` is left untouched here; the next test turns it
// on.
WayCase const kWays[] = {
    {kModePanel, "10.5.0", kOnPanel, kOnPanel},
    {kModePanel, "10.6.0", kOnPanel, kOnPanel},
    {kModePanel, "10.7.0", kOnPanel, kOnPanel},
    {kModePanel, "10.8.0", kOnPanel, kOnPanel},
    {kModePanel | kModeMist, "10.5.0", kOnPanel, kOnPanel},
    {kModePanel | kModeMist, "10.6.0", kOnPanel, kOnPanel},
    {kModePanel | kModeMist, "10.7.0", kOnPanel, kOnPanel},
    {kModePanel | kModeMist, "10.8.0", kOnPanel, kOnPanel},
    {kModeGrowl, "10.5.0", kNowhere, kNowhere},
    {kModeGrowl, "10.6.0", kNowhere, kByService},
    {kModeGrowl, "10.7.0", kNowhere, kByService},
    {kModeGrowl, "10.8.0", kNowhere, kByService},
    {kModeGrowl | kModePanel, "10.5.0", kOnPanel, kOnPanel},
    {kModeGrowl | kModePanel, "10.6.0", kOnPanel, kByService},
    {kModeGrowl | kModePanel, "10.7.0", kOnPanel, kByService},
    {kModeGrowl | kModePanel, "10.8.0", kOnPanel, kByService},
    {kModeCentre, "10.5.0", kNowhere, kNowhere},
    {kModeCentre, "10.6.0", kNowhere, kNowhere},
    {kModeCentre, "10.7.0", kNowhere, kNowhere},
    {kModeCentre, "10.8.0", kInCentre, kInCentre},
    {kModeCentre | kModePanel, "10.5.0", kOnPanel, kOnPanel},
    {kModeCentre | kModePanel, "10.6.0", kOnPanel, kOnPanel},
    {kModeCentre | kModePanel, "10.7.0", kOnPanel, kOnPanel},
    {kModeCentre | kModePanel, "10.8.0", kOnPanelAndInCentre, kOnPanelAndInCentre},
    {kModeCentre | kModeGrowl, "10.5.0", kNowhere, kNowhere},
    {kModeCentre | kModeGrowl, "10.6.0", kNowhere, kByService},
    {kModeCentre | kModeGrowl, "10.7.0", kNowhere, kByService},
    {kModeCentre | kModeGrowl, "10.8.0", kInCentre, kByService},
};

using TrayNotificationControllerClickTest = Controller;
using TrayNotificationControllerLifecycleTest = Controller;
using TrayNotificationControllerPanelTest = Controller;
using TrayNotificationControllerServiceTest = Controller;
using TrayNotificationControllerWayTest = Controller;

TEST_F(TrayNotificationControllerWayTest, EachModeOnEachVersion) {
  for (WayCase const& c : kWays) {
    for (bool running : {false, true}) {
      Make(c.version);
      // Has to follow Make, which replaces the fake service and with it this flag.
      service_->running = running;
      ASSERT_TRUE(Configure(c.mode));
      // The arguments are message, title, icon path, sticky and reflectOnClick; the message comes
      // before the title.
      controller_->showMessage(std::string("Ready"), std::string("Update"), "", false, true);
      Way const expected = running ? c.running : c.notRunning;
      EXPECT_STREQ(WayName(Observed()), WayName(expected))
          << "mode " << c.mode << " on " << c.version << (running ? " running" : " not running");
      // Whatever hands it to the service shows no panel and leaves no close timer.
      if (expected == kByService || expected == kInCentre || expected == kNowhere) {
        // A timer here would mean that the panel's closing logic had run for a notification the
        // panel never showed.
        EXPECT_TRUE(loop_->timers.empty()) << "mode " << c.mode << " on " << c.version;
      }
    }
  }
}

TEST_F(TrayNotificationControllerWayTest, TheServicesOwnDisplayWhenItIsEnabled) {
  struct Case {
    unsigned mode;
    char const* version;
    Way expected;
  };
  // Mist enabled takes it instead of the panel; it is not consulted on 10.5, where Mist alone
  // means the panel; and not with the service's own way and the centre both set.
  Case const cases[] = {
      {kModePanel | kModeMist, "10.7.0", kByService},
      {kModePanel | kModeMist, "10.5.0", kOnPanel},
      {kModeMist, "10.5.0", kOnPanel},
      {kModeMist | kModeGrowl | kModeCentre, "10.8.0", kInCentre},
  };
  for (Case const& c : cases) {
    Make(c.version);
    // Says that the service's own display is enabled, which is separate from `running`; this test
    // leaves `running` as the fake has it.
    service_->mist = true;
    ASSERT_TRUE(Configure(c.mode));
    controller_->showMessage(std::string("Ready"), std::string("Update"), "", false, false);
    EXPECT_STREQ(WayName(Observed()), WayName(c.expected)) << "mode " << c.mode;
  }
}

TEST_F(TrayNotificationControllerWayTest, StickyNotificationsNeverGoToTheCentre) {
  struct Case {
    unsigned mode;
    Way expected;
  };
  for (Case const& c : {Case{kModeCentre, kNowhere}, Case{kModeCentre | kModePanel, kOnPanel},
                        Case{kModeCentre | kModeGrowl, kNowhere}}) {
    // Uses 10.8.0 because that is the version where these modes reach the centre in kWays. For the
    // same modes without sticky the table has the centre, panel and centre, and the centre again,
    // so the difference comes from the sticky argument alone.
    Make("10.8.0");
    ASSERT_TRUE(Configure(c.mode));
    controller_->showMessage(std::string("Ready"), std::string("Update"), "", true, false);
    EXPECT_STREQ(WayName(Observed()), WayName(c.expected)) << "mode " << c.mode;
  }
}

TEST_F(TrayNotificationControllerServiceTest, HandsTitleBodyIconAndClickOver) {
  // Without a running service the bridge's mode would fall back to the panel and `notified` would
  // stay empty.
  service_->running = true;
  RecordingDelegate delegate;
  ASSERT_TRUE(Configure(kBridgeMode));
  controller_->setDelegate(&delegate);
  controller_->showMessage(std::string("Ready"), std::string("Update"), "/icons/app.png", true,
                           true);
  // A fatal check, because the lines below index the first element.
  ASSERT_EQ(service_->notified.size(), 1u);
  auto const& sent = service_->notified[0];
  EXPECT_EQ(sent.appName, "Plenora");
  // Title and body arrive in the opposite order to showMessage's first two arguments; this pair of
  // checks would catch a swap.
  EXPECT_EQ(sent.title, "Update");
  EXPECT_EQ(sent.body, "Ready");
  EXPECT_EQ(sent.icon, "/icons/app.png");
  EXPECT_TRUE(sent.sticky);
  EXPECT_TRUE(sent.defaultAction);
  // Tells this way from the centre, which closes earlier notifications before it delivers.
  EXPECT_EQ(service_->closeAllCalls, 0);

  // Plays the user's click by running the handler the service was given. The delegate receives the
  // same context string that the posted message carries when reflectOnClick is true.
  service_->clickHandlers[0]();
  EXPECT_EQ(delegate.clicks(), (std::vector<std::string>{"reflectOnClick"}));
}

TEST_F(TrayNotificationControllerServiceTest, TheNextNotificationTakesTheClickOfTheOneBefore) {
  service_->running = true;
  RecordingDelegate delegate;
  ASSERT_TRUE(Configure(kBridgeMode));
  controller_->setDelegate(&delegate);
  controller_->showMessage(std::string("First"), std::string("One"), "", false, true);
  EXPECT_EQ(service_->withdrawCalls, 1) << "configuring withdraws first";
  // Configuring again between two messages is what happens when a second notification replaces the
  // first; the service keeps running throughout.
  ASSERT_TRUE(Configure(kBridgeMode));
  controller_->showMessage(std::string("Second"), std::string("Two"), "", false, true);
  ASSERT_EQ(service_->clickHandlers.size(), 2u);
  // The earlier slot is kept but emptied, which is why the list still has two entries. An empty
  // std::function converts to false.
  EXPECT_FALSE(service_->clickHandlers[0]) << "the earlier one keeps no click";
  ASSERT_TRUE(service_->clickHandlers[1]);
  // Exactly one report must result, although two clickable notifications were sent.
  service_->clickHandlers[1]();
  EXPECT_EQ(delegate.clicks(), (std::vector<std::string>{"reflectOnClick"}));
}

TEST_F(TrayNotificationControllerServiceTest, NoClickActionWithoutReflectOnClick) {
  service_->running = true;
  RecordingDelegate delegate;
  ASSERT_TRUE(Configure(kBridgeMode));
  controller_->setDelegate(&delegate);
  controller_->showMessage(std::string("Ready"), std::nullopt, "", false, false);
  ASSERT_EQ(service_->notified.size(), 1u);
  // The last argument of showMessage decides this; without it the service must not offer a default
  // action that nobody would answer.
  EXPECT_FALSE(service_->notified[0].defaultAction);
  // The service's request has a plain string for the title, so a null title becomes empty here,
  // unlike in the posted message, where it stays null.
  EXPECT_EQ(service_->notified[0].title, "");
  EXPECT_FALSE(service_->notified[0].sticky);
}

TEST_F(TrayNotificationControllerServiceTest, CentreClosesEarlierOnesThenDelivers) {
  // The fixture starts on 10.7.0, where the centre isn't used, so the controller must be rebuilt
  // on 10.8.0.
  Make("10.8.0");
  ASSERT_TRUE(Configure(kModeCentre));
  controller_->showMessage(std::string("Ready"), std::string(""), "/icons/app.png", false, true,
                           std::string("View"), std::string("Later"), std::nullopt,
                           std::string("bell"));
  // The order matters: closing after delivering would take the new notification away as well.
  EXPECT_EQ(service_->calls, (std::vector<std::string>{"closeAll", "notify"}));
  auto const& sent = service_->notified.at(0);
  EXPECT_EQ(sent.title, "") << "an empty title is not set";
  EXPECT_EQ(sent.body, "Ready");
  EXPECT_TRUE(sent.defaultAction);
  // The label comes from the first of the optional arguments, "View"; the sound is the last of
  // them.
  EXPECT_EQ(sent.actionLabel, "View");
  EXPECT_EQ(sent.soundName, std::optional<std::string>("bell"));
  EXPECT_EQ(sent.icon, "") << "the centre shows no icon";
  EXPECT_FALSE(service_->clickHandlers.at(0)) << "centre clicks come back through the host";
}

TEST_F(TrayNotificationControllerPanelTest, ShowsTheContentAndClosesAfterFiveSeconds) {
  ASSERT_TRUE(Configure(kBridgeMode));
  controller_->showMessage(std::string("Ready"), std::string("Update"), "", false, true);
  ASSERT_EQ(panel().shown.size(), 1u);
  EXPECT_EQ(panel().shown[0].title, std::optional<std::string>("Update"));
  EXPECT_EQ(panel().shown[0].message, std::optional<std::string>("Ready"));
  // Exactly one timer, in seconds. Time doesn't pass in the fake loop: a timer runs when fireNext
  // is called, so the test needs no waiting.
  EXPECT_EQ(loop_->pendingSeconds(), (std::vector<double>{5.0}));
  EXPECT_TRUE(panel().visible);
  ASSERT_TRUE(loop_->fireNext());
  EXPECT_FALSE(panel().visible);
  // Closing must not schedule anything further.
  EXPECT_TRUE(loop_->timers.empty());
}

TEST_F(TrayNotificationControllerPanelTest, UnderThePointerItRetriesEveryFifthOfASecond) {
  ASSERT_TRUE(Configure(kBridgeMode));
  controller_->showMessage(std::string("Ready"), std::string("Update"), "", false, true);
  panel().mouseOver = true;
  // The timer finds the pointer over the panel, so instead of closing it schedules another try.
  ASSERT_TRUE(loop_->fireNext());  // the 5 s close
  EXPECT_TRUE(panel().visible);
  EXPECT_EQ(loop_->pendingSeconds(), (std::vector<double>{0.2}));
  ASSERT_TRUE(loop_->fireNext());  // still under the pointer
  EXPECT_TRUE(panel().visible);
  // Still a single timer: each retry replaces the one that just fired, so they don't pile up
  // however long the pointer stays.
  EXPECT_EQ(loop_->pendingSeconds(), (std::vector<double>{0.2}));
  panel().mouseOver = false;
  // The pointer leaving closes nothing by itself; the next retry does.
  ASSERT_TRUE(loop_->fireNext());
  EXPECT_FALSE(panel().visible);
  EXPECT_TRUE(loop_->timers.empty());
}

TEST_F(TrayNotificationControllerPanelTest, StickyPanelHasNoCloseTimer) {
  ASSERT_TRUE(Configure(kModePanel));
  controller_->showMessage(std::string("Ready"), std::string("Update"), "", true, true);
  EXPECT_TRUE(panel().visible);
  EXPECT_TRUE(loop_->timers.empty());
  // With no timer, a click is one of the ways left to close it. The pointer isn't marked as over
  // the panel, so it closes at once.
  panel().clicked();
  EXPECT_FALSE(panel().visible);
}

TEST_F(TrayNotificationControllerPanelTest, TimerOfAnEarlierShowDoesNotCloseALaterOne) {
  ASSERT_TRUE(Configure(kModePanel));
  controller_->showMessage(std::string("first"), std::string("A"), "", false, false);
  controller_->showMessage(std::string("second"), std::string("B"), "", false, false);
  // The second show doesn't cancel the first one's timer; both stay pending. The controller has to
  // recognise the older one as outdated when it fires.
  ASSERT_EQ(loop_->timers.size(), 2u);
  ASSERT_TRUE(loop_->fireNext());  // the first show's timer
  EXPECT_TRUE(panel().visible);
  // The second show's own timer still works, so the message gets its full time, counted from its
  // own show.
  ASSERT_TRUE(loop_->fireNext());
  EXPECT_FALSE(panel().visible);
}

TEST_F(TrayNotificationControllerPanelTest, ReconfiguringReplacesThePanelAndItsTimers) {
  ASSERT_TRUE(Configure(kBridgeMode));
  controller_->showMessage(std::string("first"), std::string("A"), "", false, false);
  ASSERT_TRUE(
      controller_->initWithName("Plenora", kBridgeMode, "TrayNotificationViewCorvaneStyle2"));
  // Readable because the record outlives the panel.
  EXPECT_TRUE(panels_[0]->destroyed) << "one notification at a time";
  controller_->showMessage(std::string("second"), std::string(""), "", false, false);
  // It was scheduled for a panel that no longer exists. It must neither touch that one nor close
  // the new one, which is showing another message.
  ASSERT_TRUE(loop_->fireNext());  // the old panel's timer
  EXPECT_TRUE(panels_[1]->visible);
  EXPECT_EQ(styles_, (std::vector<std::string>{"TrayNotificationView",
                                               "TrayNotificationViewCorvaneStyle2"}));
  // Registered once: one post presents once.
  EXPECT_EQ(panels_[1]->shown.size(), 1u);
}

TEST_F(TrayNotificationControllerClickTest, PanelClickReportsOnlyWithReflectOnClick) {
  for (bool reflect : {true, false}) {
    // Each round needs its own controller, since timers and the panel's state from the first would
    // affect the second.
    Make("10.7.0");
    RecordingDelegate delegate;
    ASSERT_TRUE(Configure(kBridgeMode));
    controller_->setDelegate(&delegate);
    controller_->showMessage(std::string("Ready"), std::string("Update"), "", false, reflect);
    panel().mouseOver = true;  // a click happens under the pointer
    panel().clicked();
    // The click is reported right away, while the closing below waits for the pointer to leave.
    EXPECT_EQ(delegate.clicks().size(), reflect ? 1u : 0u);
    if (reflect) {
      // The delegate's record of a missing context. A click that comes through the service reports
      // "reflectOnClick" instead.
      EXPECT_EQ(delegate.clicks()[0], "<null>") << "a panel click carries no context";
    }
    // It closes once the pointer has left.
    EXPECT_TRUE(panel().visible);
    panel().mouseOver = false;
    // Runs whatever timers are pending until the panel hides, and stops when none is left, so a
    // panel that didn't schedule its closing fails the check below.
    while (panel().visible && loop_->fireNext()) {
    }
    EXPECT_FALSE(panel().visible);
  }
}

TEST_F(TrayNotificationControllerClickTest, CloseButtonClosesAtOnceWithoutReporting) {
  RecordingDelegate delegate;
  ASSERT_TRUE(Configure(kBridgeMode));
  controller_->setDelegate(&delegate);
  controller_->showMessage(std::string("Ready"), std::string("Update"), "", false, true);
  panel().closeWindow();
  // No timer was fired: unlike the five-second close, this one takes effect immediately, though
  // the message was shown with reflectOnClick.
  EXPECT_FALSE(panel().visible);
  EXPECT_TRUE(delegate.clicks().empty());
}

TEST_F(TrayNotificationControllerClickTest, NoDelegateNoReportButStillCloses) {
  ASSERT_TRUE(Configure(kBridgeMode));
  controller_->showMessage(std::string("Ready"), std::string("Update"), "", false, true);
  // With no delegate set, the click has nobody to report to; the missing delegate must not keep
  // the panel from closing.
  panel().clicked();
  EXPECT_FALSE(panel().visible);
}

TEST_F(TrayNotificationControllerLifecycleTest, ModeStartsAndStopsTheNotificationThread) {
  ASSERT_TRUE(Configure(kModeGrowl));
  // The service's way alone needs no timers, so no thread is started; the panel bit is what calls
  // for one.
  EXPECT_FALSE(loop_->running);
  controller_->setMode(kBridgeMode);
  EXPECT_TRUE(loop_->running);
  // Dropping the panel bit has to stop the thread again, not just leave it idle.
  controller_->setMode(kModeCentre);
  EXPECT_FALSE(loop_->running);
}

TEST_F(TrayNotificationControllerLifecycleTest, BrokenStyleGivesNoConfigurationAndShowsNothing) {
  ASSERT_TRUE(Configure(kBridgeMode));
  EXPECT_FALSE(controller_->initWithName("Plenora", kBridgeMode, "Broken"));
  // The old panel is given up even though the new one fails to load, so a failed call doesn't
  // leave the previous configuration in force.
  EXPECT_TRUE(panels_[0]->destroyed);
  controller_->showMessage(std::string("Ready"), std::string("Update"), "", false, true);
  EXPECT_TRUE(service_->notified.empty());
  // Still the one panel from the first Configure: the failed style adds no record, and showMessage
  // doesn't try to load one.
  EXPECT_EQ(panels_.size(), 1u);
  // Usable again with a good style.
  ASSERT_TRUE(Configure(kBridgeMode));
  controller_->showMessage(std::string("Ready"), std::string("Update"), "", false, true);
  // A new panel was loaded, so its list holds just this message and nothing kept from the time
  // without a configuration.
  EXPECT_EQ(panel().shown.size(), 1u);
}

TEST_F(TrayNotificationControllerLifecycleTest, PostedMessageCarriesItsKeys) {
  ASSERT_TRUE(Configure(kBridgeMode));
  std::vector<TrayNotificationUserInfo> posted;
  // A second observer for the same name and sender, beside the controller's own. Both receive each
  // post, so the copies kept here can be compared with what reached the panel.
  center_->addObserver("TrayNotification", controller_.get(),
                       [&](TrayNotificationUserInfo const& info) { posted.push_back(info); });
  controller_->showMessage(std::string("Ready"), std::nullopt, "/icons/app.png", false, false);
  controller_->showMessage(std::string("Ready"), std::string("T"), "", true, true);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].name, "Plenora");
  // Both fields carry the application name given to initWithName.
  EXPECT_EQ(posted[0].identifier, "Plenora");
  EXPECT_EQ(posted[0].title, std::nullopt);
  EXPECT_EQ(posted[0].icon, std::optional<std::string>("/icons/app.png"));
  // The context is null exactly when reflectOnClick was false; the two posts cover one case each.
  EXPECT_EQ(posted[0].clickContext, std::nullopt);
  EXPECT_EQ(posted[1].clickContext, std::optional<std::string>("reflectOnClick"));
  // An empty icon path is posted as null, whereas the first post keeps its path.
  EXPECT_EQ(posted[1].icon, std::nullopt);
  EXPECT_TRUE(posted[1].sticky);
  // A null title reaches the panel as null (field hidden), an empty one as empty.
  EXPECT_EQ(panel().shown.at(0).title, std::nullopt);
  // Both messages went to the same panel, since nothing was reconfigured in between.
  EXPECT_EQ(panel().shown.at(1).title, std::optional<std::string>("T"));
}

TEST_F(TrayNotificationControllerLifecycleTest, InvalidateStopsTheThreadAndTheRegistration) {
  // The message must go through the service, so that a click handler exists that can still be
  // called after invalidate.
  service_->running = true;
  RecordingDelegate delegate;
  ASSERT_TRUE(Configure(kBridgeMode));
  controller_->setDelegate(&delegate);
  controller_->showMessage(std::string("Ready"), std::string("Update"), "", false, true);
  controller_->invalidate();
  // The thread is joined, not merely told to stop, so no timer can run on it once invalidate has
  // returned.
  EXPECT_EQ(loop_->joins, 1);
  EXPECT_FALSE(loop_->running);
  // Zero means that no observer is left for this sender: the controller has removed its own
  // registration.
  EXPECT_EQ(center_->post("TrayNotification", controller_.get(), {}), 0);
  // The handler is still there after invalidate, as a late click from the service would find it.
  // Calling it must be harmless and report nothing.
  service_->clickHandlers.at(0)();
  EXPECT_TRUE(delegate.clicks().empty()) << "no longer the service's delegate";
}

}  // namespace
