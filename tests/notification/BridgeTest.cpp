// The older-platform road (10.7): the bridge drives a recording notification controller, and
// clicks come back through the controller's delegate to the click message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presentation/NimbrelUtils.h"
#include "presentation/TrayNotificationEventHandler.h"
#include "tests/notification/NotificationTestSupport.h"

namespace ondrel::testing {
namespace {

using ::testing::ElementsAre;

NotificationRequest Basic(std::string title, std::string message) {
  NotificationRequest r;
  r.title = std::move(title);
  r.message = std::move(message);
  r.onActionMessage = "OnClicked";
  r.context = "<ctx/>";
  r.receiverId = "Requester_App";
  r.receiverVersion = "3.0";
  r.receiverInstanceId = "req-7";
  return r;
}

class OlderPlatform : public NotificationFixture {
 protected:
  void SetUp() override { StartOn("10.7.5"); }

  // Calls and shown notifications after the bridge's construction.
  std::vector<std::string> CallsSinceConstruction() {
    std::lock_guard lock(controller_->mutex);
    return {controller_->calls.begin() + static_cast<long>(constructionCalls_),
            controller_->calls.end()};
  }
  void MarkConstruction() {
    std::lock_guard lock(controller_->mutex);
    constructionCalls_ = controller_->calls.size();
  }

  std::size_t constructionCalls_ = 0;
};

TEST_F(OlderPlatform, BridgeConfiguresOneControllerAtConstruction) {
  ASSERT_NE(NimbrelUtils::GetInstance()->contract(), nullptr);
  std::lock_guard lock(controller_->mutex);
  EXPECT_EQ(controller_->made, 1);
  EXPECT_THAT(controller_->calls,
              ElementsAre("init:TrayNotificationViewCorvaneStyle2", "delegate:set"));
  ASSERT_EQ(controller_->configured.size(), 1u);
  EXPECT_EQ(controller_->configured[0].name, "Plenora");
  EXPECT_EQ(controller_->configured[0].mode, 10u);
}

// The controller reads nothing of the library itself: the bridge hands it the extension's
// resource folder, asked again after the host names another folder, and the platform version.
TEST_F(OlderPlatform, TheControllerGetsTheResourceFolderAndThePlatformVersionFromTheBridge) {
  NimbrelUtils::GetInstance();
  NotificationControllerContext context;
  {
    std::lock_guard lock(controller_->mutex);
    context = controller_->context;
  }
  ASSERT_TRUE(context.resourceFolder && context.compareWithSystemVersion);
  EXPECT_EQ(context.resourceFolder(), std::string(kAppletDir) + "/resource");
  EXPECT_EQ(context.compareWithSystemVersion("10.8"), -1);
  EXPECT_EQ(context.compareWithSystemVersion("10.6"), 1);

  std::string const args = ArgumentsDocument(kAppletID, kAppletVersion, kAppletInstance, "/srv/x");
  ASSERT_TRUE(initialize(args.c_str(), &init_));
  EXPECT_EQ(context.resourceFolder(), "/srv/x/resource");
}

TEST_F(OlderPlatform, EachNotificationReconfiguresAndShows) {
  struct Case {
    std::string title, message;
    bool shown;
    std::string style;
    std::optional<std::string> shownMessage, shownTitle;
  } const cases[] = {
      {"Update", "Ready", true, "TrayNotificationView", "Ready", "Update"},
      {"Update", "", true, "TrayNotificationViewCorvaneStyle2", "Update", ""},
      // The service turns an empty title into the title; the bridge shows it alone.
      {"", "Ready", true, "TrayNotificationViewCorvaneStyle2", "Ready", ""},
      {"", "", false, "", std::nullopt, std::nullopt},
  };
  NimbrelUtils::GetInstance();
  for (auto const& c : cases) {
    SCOPED_TRACE(c.title + "|" + c.message);
    MarkConstruction();
    std::size_t shownBefore = 0;
    {
      std::lock_guard lock(controller_->mutex);
      shownBefore = controller_->shown.size();
    }
    EXPECT_EQ(Show(Basic(c.title, c.message)), "Success");
    EXPECT_TRUE(Forwards().empty());
    if (!c.shown) {
      EXPECT_TRUE(CallsSinceConstruction().empty());
      continue;
    }
    EXPECT_THAT(CallsSinceConstruction(),
                ElementsAre("delegate:null", "init:" + c.style, "delegate:set", "show"));
    std::lock_guard lock(controller_->mutex);
    ASSERT_EQ(controller_->shown.size(), shownBefore + 1);
    auto const& shown = controller_->shown.back();
    EXPECT_EQ(shown.message, c.shownMessage);
    EXPECT_EQ(shown.title, c.shownTitle);
    EXPECT_EQ(shown.icon, "");
    EXPECT_FALSE(shown.sticky);
    EXPECT_TRUE(shown.reflectOnClick);
    EXPECT_EQ(controller_->configured.back().mode, 10u);
    EXPECT_EQ(controller_->configured.back().name, "Plenora");
  }
}

// Text that is not UTF-8 cannot arrive inside an XML payload; a caller of the bridge can still
// hand it over, and the controller then gets no string for it.
TEST_F(OlderPlatform, TextThatIsNotUtf8ReachesTheControllerAsNoString) {
  struct Case {
    std::string title, message;
    std::string style;
    std::optional<std::string> shownMessage, shownTitle;
  } const cases[] = {
      {"\xff\xfe", "Ready", "TrayNotificationViewCorvaneStyle2", "Ready", std::nullopt},
      {"Update", "\xc3", "TrayNotificationViewCorvaneStyle2", "Update", ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.message);
    TrayNotificationData record;
    record.title = c.title;
    record.message = c.message;
    NimbrelUtils::GetInstance()->showTrayNotificationOS(record);
    std::lock_guard lock(controller_->mutex);
    ASSERT_FALSE(controller_->shown.empty());
    EXPECT_EQ(controller_->configured.back().style, c.style);
    EXPECT_EQ(controller_->shown.back().message, c.shownMessage);
    EXPECT_EQ(controller_->shown.back().title, c.shownTitle);
  }
}

TEST_F(OlderPlatform, AClickOnTheControllerSendsTheClickMessage) {
  Show(Basic("Update", "Ready"));
  host_.Clear();
  ASSERT_TRUE(controller_->Click());
  auto const clicks = Clicks("OnClicked");
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].targetID, "Requester_App");
  EXPECT_EQ(clicks[0].targetInstanceID, "req-7");
  EXPECT_EQ(clicks[0].sourceID, kAppletID);
  EXPECT_EQ(clicks[0].xmlData, "<ctx/>");
  EXPECT_EQ(clicks[0].isAsync, 1);
  EXPECT_TRUE(host_.HasLogLine("Accept clicked..."));
}

TEST_F(OlderPlatform, ControllerThatCannotLoadItsStyleShowsNothing) {
  NimbrelUtils::GetInstance();
  {
    std::lock_guard lock(controller_->mutex);
    controller_->failConfigure = true;
  }
  EXPECT_EQ(Show(Basic("Update", "Ready")), "Success");
  std::lock_guard lock(controller_->mutex);
  EXPECT_TRUE(controller_->shown.empty());
  // The delegate is back in place for the next notification.
  EXPECT_NE(controller_->delegate, nullptr);
}

class WithoutController : public NotificationFixture {};

TEST_F(WithoutController, NoFactoryOrNoControllerFailsQuietly) {
  struct Case {
    char const* name;
    bool registerNullFactory;
  } const cases[] = {{"no factory", false}, {"factory makes none", true}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    StartOn("10.7.0", false);
    if (c.registerNullFactory) {
      NimbrelUtils::FreeInstance();
      NotificationController::setFactory([](NotificationControllerContext const&) {
        return std::unique_ptr<NotificationController>();
      });
    }
    EXPECT_EQ(Show(Basic("Update", "Ready")), "Success");
    EXPECT_TRUE(Forwards().empty());
    // The click target is still stored: a reported OS click reaches the requester.
    host_.Clear();
    EXPECT_EQ(Click(), "Success");
    EXPECT_EQ(Clicks("OnClicked").size(), 1u);
  }
}

class NotificationCentre : public NotificationFixture {};

TEST_F(NotificationCentre, MakesNoControllerAndNoContract) {
  StartOn("10.8.0");
  EXPECT_EQ(NimbrelUtils::GetInstance()->contract(), nullptr);
  Show(Basic("Update", "Ready"));
  EXPECT_EQ(Forwards().size(), 1u);
  EXPECT_EQ(controller_->made, 0);
}

TEST_F(NotificationCentre, BridgeAloneForwardsNothingForAnEmptyRecord) {
  StartOn("10.8.0");
  TrayNotificationData empty;
  NimbrelUtils::GetInstance()->showTrayNotificationOS(empty);
  EXPECT_TRUE(host_.Sent().empty());
  TrayNotificationData titleOnly;
  titleOnly.title = "Update";
  NimbrelUtils::GetInstance()->showTrayNotificationOS(titleOnly);
  auto const forwards = Forwards();
  ASSERT_EQ(forwards.size(), 1u);
  auto doc = ParseXml(forwards[0].xmlData);
  ASSERT_TRUE(doc);
  EXPECT_THAT(doc->childSummary(), ElementsAre("title=Plenora", "message=Update"));
  // The record itself is left as it was.
  EXPECT_EQ(titleOnly.title, "Update");
  EXPECT_EQ(titleOnly.message, "");
}

TEST(TrayNotificationEventHandler, ForwardsClicksToItsContractOnly) {
  struct CountingContract : TrayMessageContract {
    void onTrayAction() override { ++calls; }
    int calls = 0;
  } first, second;
  TrayNotificationEventHandler handler;
  handler.notificationClicked(nullptr);  // no contract yet: nothing happens
  EXPECT_EQ(handler.initWithParent(&first), &handler);
  EXPECT_EQ(handler.contract(), &first);
  handler.notificationClicked("reflectOnClick");
  handler.setContract(&second);
  handler.notificationClicked(nullptr);
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 1);
}

}  // namespace
}  // namespace ondrel::testing
