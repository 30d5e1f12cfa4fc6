// The notification road through the C entry points on the notification-centre road (10.8):
// preference gate, localization, placeholders, dropping, click target and bad input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/notification/NotificationTestSupport.h"

namespace ondrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Drives the extension through its entry points while the fixture's host plays the other
// components, and checks replies, outgoing requests and click messages. A notification passes the
// showNotifications preference, then translation when its context calls for it, then placeholder
// filling, and ends as a title and message forwarded to the container. Showing it also stores a
// click target inside the extension, which a later click uses. Tests therefore show first, usually
// clear the host's record, and click last; suppressed and dropped notifications leave the earlier
// target in place.
class Service : public NotificationFixture {
 protected:
  void SetUp() override {
    // The preferences test expects the built-in suite application id, so a value inherited from
    // the shell must be gone before the extension starts.
    unsetenv("ONDREL_SUITE_APP_ID");
    StartOn("10.8.0");
  }

  // The (title, message) of every container forward so far.
  std::vector<std::pair<std::string, std::string>> ForwardedTexts() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto const& m : Forwards()) {
      auto doc = ParseXml(m.xmlData);
      // An unreadable payload becomes a pair that no case expects, so the comparison fails and
      // prints the text, and the empty optional is never dereferenced.
      if (!doc) {
        out.emplace_back("<not xml>", m.xmlData);
        continue;
      }
      // EXPECT is used because the ASSERT macros return without a value and do not compile in a
      // function that returns one.
      EXPECT_EQ(doc->name, "data");
      EXPECT_EQ(doc->children.size(), 2u) << m.xmlData;
      auto const* t = doc->child("title");
      auto const* msg = doc->child("message");
      out.emplace_back(t ? t->text : "<none>", msg ? msg->text : "<none>");
    }
    return out;
  }

  // Clicks the shown notification; the context of the one "OnClicked" message the click sends.
  std::optional<Element> ClickedContext() {
    // Only the host's record is cleared. The click target lives in the extension and survives, so
    // the count below covers this click alone.
    host_.Clear();
    Click();
    auto const clicks = Clicks("OnClicked");
    EXPECT_EQ(clicks.size(), 1u);
    // The EXPECT above does not stop the function, so this check keeps the first entry from being
    // read out of an empty list.
    if (clicks.size() != 1)
      return std::nullopt;
    return ParseXml(clicks[0].xmlData);
  }

  static NotificationRequest Basic(std::string title, std::string message,
                                   std::string command = "OnClicked") {
    NotificationRequest r;
    r.title = std::move(title);
    r.message = std::move(message);
    r.onActionMessage = std::move(command);
    // This context holds no localization data and the flag stays false, so the texts are shown as
    // given and the context comes back unchanged in the click.
    r.context = "<ctx>plain</ctx>";
    r.receiverId = "Requester_App";
    r.receiverVersion = "3.0";
    r.receiverInstanceId = "req-7";
    return r;
  }
};

TEST_F(Service, AsksForShowNotificationsWithTheExactPreferencesRequest) {
  ASSERT_EQ(Show(Basic("Update", "Ready")), "Success");
  auto const asks = host_.SentWithCommand("GetValue");
  ASSERT_EQ(asks.size(), 1u);
  SentMessage const& m = asks[0];
  // The request goes out in the extension's own name, and the last value, 0, marks it as not
  // asynchronous.
  ExpectEnvelope(m, {"ZelPrefs_CoreExt", kAppletID, kAppletVersion, kAppletInstance, 0});
  auto doc = ParseXml(m.xmlData);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->name, "zelprefs");
  // The default "true" travels with the request, and PeerHost returns it for a key without a set
  // value. That is why the other tests see their notifications without setting the preference.
  EXPECT_THAT(doc->childSummary(),
              ElementsAre(std::string("appID=") + ONDREL_TEST_DEFAULT_SUITE_APP_ID,
                          "key=showNotifications", "default=true", "encrypted=false"));
}

TEST_F(Service, OnlyTheExactAnswerTrueShowsTheNotification) {
  // A first notification sets a click target that a suppressed one must not replace.
  ASSERT_EQ(Show(Basic("First", "one", "FirstCommand")), "Success");
  struct Case {
    std::optional<std::string> answer;
  } const cases[] = {{"false"}, {"TRUE"}, {""}, {" true"}, {std::nullopt}};
  // Another case, a leading space, an empty answer and no answer at all suppress the notification
  // just as "false" does, while the requester still gets "Success".
  for (auto const& c : cases) {
    SCOPED_TRACE(c.answer.value_or("<no reply>"));
    host_.SetPreference("showNotifications", c.answer);
    host_.Clear();
    EXPECT_EQ(Show(Basic("Second", "two", "SecondCommand")), "Success");
    EXPECT_TRUE(Forwards().empty());
    EXPECT_TRUE(host_.SentWithCommand("LocalizeData").empty());
    // The first command goes out again in each round, so the suppressed notification did not touch
    // the stored target.
    EXPECT_EQ(Click(), "Success");
    EXPECT_EQ(Clicks("FirstCommand").size(), 1u);
    EXPECT_TRUE(Clicks("SecondCommand").empty());
  }
  // The preference is asked for again with each notification, so the next one appears as soon as
  // the answer is "true".
  host_.SetPreference("showNotifications", "true");
  host_.Clear();
  Show(Basic("Second", "two", "SecondCommand"));
  EXPECT_EQ(Forwards().size(), 1u);
}

TEST_F(Service, ContainerForwardCarriesTitleAndMessage) {
  struct Case {
    std::string title, message;
    std::vector<std::pair<std::string, std::string>> forwarded;
  } const cases[] = {
      {"Update", "Ready", {{"Update", "Ready"}}},
      {"Update", "", {{"Plenora", "Update"}}},
      // An empty title takes the message; the bridge then shows it under the application name.
      {"", "Ready", {{"Plenora", "Ready"}}},
      {"", "", {}},
  };
  // A lone text becomes the message, and the application name "Plenora" takes the title's place.
  // With both texts empty nothing is forwarded, though the reply is still "Success".
  for (auto const& c : cases) {
    SCOPED_TRACE(c.title + "|" + c.message);
    host_.Clear();
    EXPECT_EQ(Show(Basic(c.title, c.message)), "Success");
    EXPECT_EQ(ForwardedTexts(), c.forwarded);
  }
}

TEST_F(Service, ContainerForwardIsTheExactMessage) {
  Show(Basic("Update", "Ready"));
  auto const forwards = Forwards();
  ASSERT_EQ(forwards.size(), 1u);
  SentMessage const& m = forwards[0];
  // The forward is asynchronous, hence the 1; the preference and localization requests carry 0.
  ExpectEnvelope(m, {"ZelContainer_BL", kAppletID, kAppletVersion, kAppletInstance, 1});
  auto doc = ParseXml(m.xmlData);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->name, "data");
  EXPECT_THAT(doc->childSummary(), ElementsAre("title=Update", "message=Ready"));
  // Nothing goes to the controller on this road.
  EXPECT_EQ(controller_->made, 0);
}

TEST_F(Service, ClickSendsTheStoredTargetWithTheExtensionAsSource) {
  Show(Basic("Update", "Ready"));
  host_.Clear();
  EXPECT_EQ(Click(), "Success");
  auto const clicks = Clicks("OnClicked");
  ASSERT_EQ(clicks.size(), 1u);
  // The fields are checked one by one because ExpectEnvelope stands for version "1.0" and no
  // target instance, while a click goes to the requester's own version "3.0" and instance "req-7".
  SentMessage const& m = clicks[0];
  EXPECT_EQ(m.targetType, "Applet");
  EXPECT_EQ(m.targetID, "Requester_App");
  EXPECT_EQ(m.targetVersion, "3.0");
  EXPECT_EQ(m.targetInstanceID, "req-7");
  EXPECT_EQ(m.sourceID, kAppletID);
  EXPECT_EQ(m.sourceVersion, kAppletVersion);
  EXPECT_EQ(m.sourceInstanceID, kAppletInstance);
  EXPECT_EQ(m.xmlData, "<ctx>plain</ctx>");
  EXPECT_EQ(m.isAsync, 1);
  EXPECT_EQ(m.requestID, "");
  EXPECT_TRUE(host_.HasLogLine("Accept clicked..."));
  // A click sends its one message and nothing else: the preference is not asked for again.
  EXPECT_EQ(host_.Sent().size(), 1u);
}

TEST_F(Service, ClickActsForTheNotificationShownLastAndRepeats) {
  Show(Basic("One", "first", "FirstCommand"));
  Show(Basic("Two", "second", "SecondCommand"));
  host_.Clear();
  Click();
  Click();
  EXPECT_TRUE(Clicks("FirstCommand").empty());
  // A click does not use up the target, so two clicks send the last command twice.
  EXPECT_EQ(Clicks("SecondCommand").size(), 2u);
}

TEST_F(Service, NothingIsSentForAnEmptyClickCommandOrADroppedNotification) {
  Show(Basic("One", "first", ""));
  host_.Clear();
  // This notification was shown, but its target has an empty command, so the click has nothing to
  // send.
  Click();
  EXPECT_TRUE(host_.Sent().empty());

  // A dropped notification keeps the target of the one before.
  Show(Basic("Two", "second", "SecondCommand"));
  // Both texts are empty, so this one is dropped after passing the preference, and its command
  // must not replace the one stored before.
  Show(Basic("", "", "ThirdCommand"));
  host_.Clear();
  Click();
  EXPECT_EQ(Clicks("SecondCommand").size(), 1u);
  EXPECT_TRUE(Clicks("ThirdCommand").empty());
}

TEST_F(Service, LocalizedRequestAsksTheLocalizationComponentAndFillsPlaceholders) {
  // The requester gives bare keys; the extension puts "$$$/TAVO/vesk/" in front, so "title.update"
  // is looked up under the full name set here.
  host_.SetTranslation("$$$/TAVO/vesk/title.update", "Mise à jour");
  host_.SetTranslation("$$$/TAVO/vesk/msg.count", "%1 de %2 fichiers");
  LocalizationRequest lr;
  lr.requestId = "rq-42";
  lr.context = "opaque-ctx";
  lr.titleKey = "title.update";
  lr.titleLabel = "Update";
  lr.titleTranslatable = "1";
  lr.messageKey = "msg.count";
  lr.messageLabel = "%1 of %2 files";
  lr.messageTranslatable = "1";
  lr.replacements = {"3", "7"};
  // With the localization flag set, the texts come from the request in the context, and the
  // record's own title and message must not appear.
  NotificationRequest r = Basic("ignored", "ignored");
  r.context = lr.xml();
  r.contextHasLocalizationInfo = true;
  ASSERT_EQ(Show(r), "Success");

  auto const asks = host_.SentWithCommand("LocalizeData");
  // Each translatable text has a request of its own, the title's before the message's.
  ASSERT_EQ(asks.size(), 2u);
  std::string const keys[] = {"$$$/TAVO/vesk/title.update", "$$$/TAVO/vesk/msg.count"};
  for (std::size_t i = 0; i < 2; ++i) {
    SentMessage const& m = asks[i];
    // The source fields are empty here, unlike in the preferences request; the applet is named
    // inside the document instead.
    ExpectEnvelope(m, {"Linguel_CoreExt", "", "", "", 0});
    auto doc = ParseXml(m.xmlData);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->name, "localize");
    ASSERT_EQ(doc->children.size(), 4u);
    EXPECT_THAT(doc->childSummary(),
                ElementsAre("appletID=Nimbrel_CoreExt", "appletVersion=1.0",
                            std::string("path=") + kAppletDir + "/Resources/Nimbrel/Dictionary",
                            "localizeData="));
    EXPECT_THAT(doc->children[3].childSummary(), ElementsAre("data=" + keys[i]));
  }
  // The values go into the translated text: "%1 de %2 fichiers" with 3 and 7 gives "3 de 7
  // fichiers".
  EXPECT_THAT(ForwardedTexts(), ElementsAre(std::make_pair(std::string("Mise à jour"),
                                                           std::string("3 de 7 fichiers"))));

  // The click returns the notificationContext, with the requester's id and context.
  auto ctx = ClickedContext();
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->name, "notificationContext");
  // The click carries the labels and not the translations, with the placeholders still open and
  // the values beside them.
  EXPECT_THAT(ctx->childSummary(),
              ElementsAre("translateTitle=1", "titleLabel=Update", "translateMessage=1",
                          "messageLabel=%1 of %2 files", "requestid=rq-42",
                          "requestContext=opaque-ctx", "notificationType=info", "messageValues="));
  // The index 7 is the last of the eight elements listed above, messageValues.
  EXPECT_THAT(ctx->children[7].childSummary(), ElementsAre("value=3", "value=7"));
}

TEST_F(Service, UntranslatedTextsFallBackToTheirLabels) {
  struct Case {
    std::string titleTranslatable, messageTranslatable;
    std::string translation;  // for both keys; empty: none ("<undefined/>")
    std::size_t asks;
    std::pair<std::string, std::string> forwarded;
  } const cases[] = {
      {"1", "1", "", 2, {"Title label", "Message label"}},
      {"true", "0", "Translated", 0, {"Title label", "Message label"}},
      {"1", "", "Translated", 1, {"Translated", "Message label"}},
      {"", "1", "Translated", 1, {"Title label", "Translated"}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.titleTranslatable + "/" + c.messageTranslatable + "/" + c.translation);
    host_.Clear();
    // Translations stay in the host's table from case to case, since Clear belongs to the base
    // class and cannot reach them. The row without a translation must therefore come first.
    if (!c.translation.empty()) {
      host_.SetTranslation("$$$/TAVO/vesk/t.key", c.translation);
      host_.SetTranslation("$$$/TAVO/vesk/m.key", c.translation);
    }
    LocalizationRequest lr;
    lr.titleKey = "t.key";
    lr.titleLabel = "Title label";
    lr.titleTranslatable = c.titleTranslatable;
    lr.messageKey = "m.key";
    lr.messageLabel = "Message label";
    lr.messageTranslatable = c.messageTranslatable;
    NotificationRequest r = Basic("", "");
    r.context = lr.xml();
    r.contextHasLocalizationInfo = true;
    Show(r);
    // Only the exact "1" leads to a request. With "true", "0" or an empty flag the label is used,
    // even where a translation is known.
    EXPECT_EQ(host_.SentWithCommand("LocalizeData").size(), c.asks);
    EXPECT_THAT(ForwardedTexts(), ElementsAre(c.forwarded));
  }
}

TEST_F(Service, OnlyAnErrorNotificationKeepsItsTypeInTheContext) {
  struct Case {
    std::string iconType, notificationType;
  } const cases[] = {{"error", "error"}, {"warning", "info"}, {"app", "info"}, {"info", "info"}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.iconType);
    // No keys or flags are set, so the labels are the shown texts, which is enough for the
    // notification to be shown and store its click target.
    LocalizationRequest lr;
    lr.titleLabel = "T";
    lr.messageLabel = "M";
    NotificationRequest r = Basic("", "");
    r.iconType = c.iconType;
    r.context = lr.xml();
    r.contextHasLocalizationInfo = true;
    Show(r);
    auto ctx = ClickedContext();
    ASSERT_TRUE(ctx);
    ASSERT_NE(ctx->child("notificationType"), nullptr);
    // "warning" and "app" are both reported as "info" in the context the click returns.
    EXPECT_EQ(ctx->child("notificationType")->text, c.notificationType);
  }
}

TEST_F(Service, PlaceholdersFillInOrderInTheMessageOnly) {
  struct Case {
    std::string message;
    std::vector<std::string> values;
    std::string expected;
  } const cases[] = {
      {"%1 of %2 items", {"3", "7"}, "3 of 7 items"},
      // Values go in as they are: a value carrying another placeholder is not filled again.
      {"%2 then %1", {"x%2", "y"}, "y then x%2"},
      {"%1 and %3", {"a"}, "a and %3"},
      {"plain", {"a", "b"}, "plain"},
      {"%1%1", {"", "b"}, ""},
      // With ten or more values %10 is the tenth; with nine it is the first and a zero.
      {"%1 %10 %11", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}, "a j k"},
      {"%1 %10", {"a", "b", "c", "d", "e", "f", "g", "h", "i"}, "a a0"},
      {"%%1", {"v"}, "%v"},
      {"%1", {"%1"}, "%1"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.message);
    host_.Clear();
    // Both translate flags are 0, so the record's title and message are used as they are and only
    // the placeholders are at work.
    std::string ctx =
        "<notificationContext><translateTitle>0</translateTitle><translateMessage>0"
        "</translateMessage><messageValues>";
    // A value's position gives its number: the first value element is %1, the second %2.
    for (auto const& v : c.values)
      ctx += "<value>" + EscapeXmlText(v) + "</value>";
    ctx += "</messageValues></notificationContext>";
    // The title holds a placeholder as well, and each case expects it back unfilled.
    NotificationRequest r = Basic("Title %1", c.message);
    r.context = ctx;
    Show(r);
    auto const texts = ForwardedTexts();
    // "%1%1" with an empty first value leaves an empty message, so the title moves into the
    // message under the application name.
    if (c.expected.empty()) {
      EXPECT_THAT(texts,
                  ElementsAre(std::make_pair(std::string("Plenora"), std::string("Title %1"))));
    } else {
      EXPECT_THAT(texts, ElementsAre(std::make_pair(std::string("Title %1"), c.expected)));
    }
  }
}

TEST_F(Service, NotificationContextGivenDirectlyUsesTheRecordTextsAsKeys) {
  host_.SetTranslation("$$$/TAVO/vesk/greeting", "Hello");
  // The localization flag stays false here; a context whose root is notificationContext is
  // localized without it. The title "greeting" finds its translation, while "unknown.key" has none
  // and falls back to the label "ML".
  NotificationRequest r = Basic("greeting", "unknown.key");
  r.context =
      "<notificationContext><translateTitle>1</translateTitle><titleLabel>TL</titleLabel>"
      "<translateMessage>1</translateMessage><messageLabel>ML</messageLabel>"
      "</notificationContext>";
  Show(r);
  EXPECT_THAT(ForwardedTexts(),
              ElementsAre(std::make_pair(std::string("Hello"), std::string("ML"))));
}

TEST_F(Service, LocalizationRequestElementsShapeTheContext) {
  struct Case {
    char const* name;
    LocalizationRequest request;
    std::vector<std::string> values;
  };
  LocalizationRequest three;
  three.messageLabel = "m";
  // The empty middle value must keep its place, or "c" would slip from the third number to the
  // second.
  three.replacements = {"a", "", "c"};
  LocalizationRequest none = three;
  none.withReplacements = false;
  Case const cases[] = {{"three values, one empty", three, {"value=a", "value=", "value=c"}},
                        {"no replacements element", none, {}}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    NotificationRequest r = Basic("", "");
    r.context = c.request.xml();
    r.contextHasLocalizationInfo = true;
    Show(r);
    auto ctx = ClickedContext();
    ASSERT_TRUE(ctx);
    // The element is there even when the request has no replacements; it is then simply empty.
    ASSERT_NE(ctx->child("messageValues"), nullptr);
    EXPECT_THAT(ctx->child("messageValues")->childSummary(), ElementsAreArray(c.values));
  }
}

// Whatever arrives, the reply is "Success", nothing crashes, and whatever leaves is whole.
TEST_F(Service, BadInputIsAnsweredSuccessAndNeverLeavesHalfFilled) {
  std::string const big(1 << 20, 'x');
  NotificationRequest notXmlContext = Basic("Title", "Message");
  notXmlContext.context = "<<not xml";
  notXmlContext.contextHasLocalizationInfo = true;
  // Unlike the unreadable context above, which falls back to the record's texts, this one is well
  // formed but has an unknown root, and nothing is forwarded.
  NotificationRequest foreignRoot = Basic("Title", "Message");
  foreignRoot.context = "<foo><title><key>k</key><label>L</label></title></foo>";
  foreignRoot.contextHasLocalizationInfo = true;
  // The request has no title element. The record's own "Title" does not fill the gap, so the
  // message is shown under the application name.
  NotificationRequest missing = Basic("Title", "Message");
  missing.context = "<request><message><label>Only a message</label></message></request>";
  missing.contextHasLocalizationInfo = true;
  NotificationRequest enormous = Basic(big, big);
  std::string const externalEntity =
      "<?xml version=\"1.0\"?><!DOCTYPE TrayNotificationData [<!ENTITY e SYSTEM "
      "\"file:///etc/passwd\">]><TrayNotificationData><title>&e;</title><message>m</message>"
      "</TrayNotificationData>";
  std::string const entityBomb =
      "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
      "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY "
      "d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY f \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY "
      "g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY "
      "i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]>"
      "<TrayNotificationData><title>&i;&i;&i;&i;&i;&i;&i;&i;&i;&i;</title></TrayNotificationData>";
  // One value repeated into every placeholder of a large message: filling would need
  // gigabytes, so the notification is dropped.
  std::string growth = "<notificationContext><messageValues><value>";
  for (int i = 0; i < 5000; ++i)
    growth += "%2";
  growth +=
      "</value><value>" + std::string(2000, 'y') + "</value></messageValues></notificationContext>";
  std::string manyPlaceholders;
  // Even a single pass would give 1,000 times the first value's 10,000 characters, 10,000,000 in
  // all.
  for (int i = 0; i < 1000; ++i)
    manyPlaceholders += "%1";
  NotificationRequest explosive = Basic("Title", manyPlaceholders);
  explosive.context = growth;

  struct Case {
    char const* name;
    std::string payload;
    std::vector<std::pair<std::string, std::string>> forwarded;
    // The payload declares entities: either nothing is shown or the entity stays unexpanded;
    // never the file's text or the expansion (10^10 characters).
    bool declaresEntities = false;
  } const cases[] = {
      {"not xml", "this is not <xml", {}},
      {"empty payload", "", {}},
      {"foreign root", "<Other><title>T</title><message>M</message></Other>", {}},
      {"context not xml", notXmlContext.xml(), {{"Title", "Message"}}},
      {"localization request with a foreign root", foreignRoot.xml(), {}},
      {"localization request missing elements", missing.xml(), {{"Plenora", "Only a message"}}},
      {"enormous title and message", enormous.xml(), {{big, big}}},
      {"external entity", externalEntity, {}, true},
      {"entity expansion", entityBomb, {}, true},
      {"placeholder growth", explosive.xml(), {}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case counts its own forwards only, so those of the case before are dropped first.
    host_.Clear();
    EXPECT_EQ(Process("ShowTrayNotification", c.payload), "Success");
    auto const texts = ForwardedTexts();
    if (c.declaresEntities) {
      // Everything that was sent is checked here, not just the forwards. "root:" would come from
      // the named file's text, and the size bound is 67,108,864 bytes per message.
      for (auto const& m : host_.Sent()) {
        EXPECT_EQ(m.xmlData.find("root:"), std::string::npos);
        EXPECT_LT(m.xmlData.size(), 1u << 26);
      }
      continue;
    }
    EXPECT_EQ(texts, c.forwarded);
    for (auto const& t : texts) {
      // What reaches the container has both parts filled, as the case with the missing title
      // shows: the application name stands in for it.
      EXPECT_FALSE(t.first.empty());
      EXPECT_FALSE(t.second.empty());
    }
  }
}

}  // namespace
}  // namespace ondrel::testing
