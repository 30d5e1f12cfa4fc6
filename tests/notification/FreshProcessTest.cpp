// Behaviour that depends on the process's first initialization: the suite application
// identifier taken from the environment, and a click before any notification. This executable
// sets ONDREL_SUITE_APP_ID before the extension is first initialized.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/notification/NotificationTestSupport.h"

namespace ondrel::testing {
namespace {

using ::testing::ElementsAre;

class FreshProcess : public NotificationFixture {
 protected:
  void SetUp() override {
    setenv("ONDREL_SUITE_APP_ID", "org.example.override", 1);
    StartOn("10.8.0");
  }
};

TEST_F(FreshProcess, ClickBeforeAnyNotificationSendsNothingThenTheEnvironmentAppIDIsUsed) {
  // The click target is only empty before the process's first notification, so this runs first.
  EXPECT_EQ(Click(), "Success");
  EXPECT_TRUE(host_.Sent().empty());

  NotificationRequest r;
  r.title = "Update";
  r.message = "Ready";
  EXPECT_EQ(Show(r), "Success");
  auto const asks = host_.SentWithCommand("GetValue");
  ASSERT_EQ(asks.size(), 1u);
  auto doc = ParseXml(asks[0].xmlData);
  ASSERT_TRUE(doc);
  EXPECT_THAT(doc->childSummary(),
              ElementsAre("appID=org.example.override", "key=showNotifications", "default=true",
                          "encrypted=false"));
}

TEST_F(FreshProcess, InitializingAgainKeepsThePreferencesClientAndTheHandlers) {
  unsetenv("ONDREL_SUITE_APP_ID");
  std::string const args =
      ArgumentsDocument(kAppletID, kAppletVersion, kAppletInstance, kAppletDir);
  ASSERT_TRUE(initialize(args.c_str(), &init_));
  EXPECT_TRUE(host_.HasLogLine("Nimbrel initialize called"));
  EXPECT_TRUE(host_.HasLogLine("Nimbrel Initialized"));
  host_.Clear();
  NotificationRequest r;
  r.title = "Again";
  EXPECT_EQ(Show(r), "Success");
  auto const asks = host_.SentWithCommand("GetValue");
  ASSERT_EQ(asks.size(), 1u);
  auto doc = ParseXml(asks[0].xmlData);
  ASSERT_TRUE(doc);
  ASSERT_NE(doc->child("appID"), nullptr);
  // The client made at the first initialization (with the environment's identifier) stays.
  EXPECT_EQ(doc->child("appID")->text, "org.example.override");
  EXPECT_EQ(Forwards().size(), 1u);
}

}  // namespace
}  // namespace ondrel::testing
