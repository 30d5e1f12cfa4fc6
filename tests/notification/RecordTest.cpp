// The notification record's XML form, read and written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "notification/TrayNotificationData.h"
#include "tests/notification/NotificationTestSupport.h"

namespace ondrel::testing {
namespace {

using ::testing::ElementsAre;

// Checks the notification record in both directions: toXmlString writes it, and the constructor
// that takes a text reads it. Written text is judged first by ParseXml, which does not depend on
// the record class, and then by building a second record from it. The reading tests start from
// handwritten documents with inexact values, a broken end, a foreign root or a misplaced receiver.
// What cannot be read keeps its default: the info icon, empty strings, a false flag.
TEST(TrayNotificationData, WritesEveryFieldInOrderAndReadsItBack) {
  // The numbers 0 to 3 are cast to the icon type and also index the names below, so the enum must
  // keep the order info, warning, error, app.
  for (int type = 0; type <= 3; ++type) {
    SCOPED_TRACE(type);
    TrayNotificationData record;
    record.iconType = static_cast<TrayNotificationData::NotificationIconType>(type);
    // The title, message and context hold markup characters. They must come back as text, so the
    // context counts as one string and not as child elements.
    record.title = "Tïtle <b>";
    record.message = "Message & more";
    record.onActionMessage = "OnClick";
    record.context = "<request><requestid>r1</requestid></request>";
    record.actionReceiverId = "Receiver";
    record.actionReceiverVersion = "1.2";
    record.actionReceiverInstanceId = "inst";
    // Odd types set the flag, so both "true" and "false" are written and read back within the four
    // rounds.
    record.contextHasLocalizationInfo = type % 2 == 1;
    std::string const xml = record.toXmlString();

    auto doc = ParseXml(xml);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->name, "TrayNotificationData");
    char const* const names[] = {"info", "warning", "error", "app"};
    EXPECT_THAT(
        doc->childSummary(),
        ElementsAre(std::string("iconType=") + names[type], "title=Tïtle <b>",
                    "message=Message & more", "onActionMessage=OnClick",
                    "context=<request><requestid>r1</requestid></request>",
                    std::string("contextHasLocalizationInfo=") + (type % 2 == 1 ? "true" : "false"),
                    "ActionReceiverClientInfo="));
    // The receiver element has no text of its own, hence the bare "ActionReceiverClientInfo="
    // above; its three parts are checked here, as children of the last element.
    EXPECT_THAT(doc->children.back().childSummary(),
                ElementsAre("id=Receiver", "version=1.2", "instanceId=inst"));

    TrayNotificationData back(xml);
    EXPECT_EQ(back.iconType, record.iconType);
    EXPECT_EQ(back.title, record.title);
    EXPECT_EQ(back.message, record.message);
    EXPECT_EQ(back.onActionMessage, record.onActionMessage);
    EXPECT_EQ(back.context, record.context);
    EXPECT_EQ(back.actionReceiverId, record.actionReceiverId);
    EXPECT_EQ(back.actionReceiverVersion, record.actionReceiverVersion);
    EXPECT_EQ(back.actionReceiverInstanceId, record.actionReceiverInstanceId);
    EXPECT_EQ(back.contextHasLocalizationInfo, record.contextHasLocalizationInfo);
  }
}

TEST(TrayNotificationData, AnUnknownIconTypeIsWrittenAsInfo) {
  TrayNotificationData record;
  record.iconType = static_cast<TrayNotificationData::NotificationIconType>(7);
  TrayNotificationData back(record.toXmlString());
  EXPECT_EQ(back.iconType, TrayNotificationData::kIconInfo);
}

TEST(TrayNotificationData, ReadsOnlyExactTexts) {
  struct Case {
    std::string icon, localized;
    TrayNotificationData::NotificationIconType type;
    bool hasLocalization;
  } const cases[] = {
      {"error", "true", TrayNotificationData::kIconError, true},
      {"warning", "false", TrayNotificationData::kIconWarning, false},
      {"app", "True", TrayNotificationData::kIconApp, false},
      {"Error", "1", TrayNotificationData::kIconInfo, false},
      {"ERROR", "TRUE", TrayNotificationData::kIconInfo, false},
      {" error", " true", TrayNotificationData::kIconInfo, false},
  };
  // Nothing is trimmed or folded to lower case: "Error" and " error" fall back to info, and "True"
  // and "1" read as false. The two fields are judged apart, so "app" is accepted beside a refused
  // "True".
  for (auto const& c : cases) {
    SCOPED_TRACE(c.icon + "/" + c.localized);
    TrayNotificationData record("<TrayNotificationData><iconType>" + c.icon +
                                "</iconType><contextHasLocalizationInfo>" + c.localized +
                                "</contextHasLocalizationInfo></TrayNotificationData>");
    EXPECT_EQ(record.iconType, c.type);
    EXPECT_EQ(record.contextHasLocalizationInfo, c.hasLocalization);
  }
}

TEST(TrayNotificationData, UnreadableOrForeignDocumentsKeepDefaults) {
  // The root is never closed, so the text is not well formed, and even the complete title before
  // the break is not kept.
  TrayNotificationData broken("<TrayNotificationData><title>x</title>");
  EXPECT_EQ(broken.iconType, TrayNotificationData::kIconInfo);
  EXPECT_EQ(broken.title, "");
  EXPECT_FALSE(broken.contextHasLocalizationInfo);

  // Nothing is read below a foreign root, the receiver included.
  TrayNotificationData foreign(
      "<Other><title>T</title><message>M</message><iconType>error</iconType><deep>"
      "<ActionReceiverClientInfo><id>R1</id><version>1</version><instanceId>i1</instanceId>"
      "</ActionReceiverClientInfo></deep><ActionReceiverClientInfo><id>R2</id>"
      "</ActionReceiverClientInfo></Other>");
  // R2 stands directly below the root, where a receiver belongs, and is still not read, because
  // the root's name is wrong.
  EXPECT_EQ(foreign.actionReceiverId, "");
  EXPECT_EQ(foreign.actionReceiverVersion, "");
  EXPECT_EQ(foreign.actionReceiverInstanceId, "");
  EXPECT_EQ(foreign.title, "");
  EXPECT_EQ(foreign.message, "");
  EXPECT_EQ(foreign.iconType, TrayNotificationData::kIconInfo);
}

TEST(TrayNotificationData, TheReceiverIsReadAtItsOnePlaceOnly) {
  // A receiver nested in another element comes first in document order; the one at its place
  // below the root is the record's, wherever it stands among the others.
  TrayNotificationData record(
      "<TrayNotificationData><title>T</title><x><ActionReceiverClientInfo><id>Thief</id>"
      "<version>9</version><instanceId>r1</instanceId></ActionReceiverClientInfo></x>"
      "<onActionMessage>Go</onActionMessage><ActionReceiverClientInfo><id>Owner</id>"
      "<version>1.0</version><instanceId>token-7</instanceId></ActionReceiverClientInfo>"
      "</TrayNotificationData>");
  // All three parts must come from the same element, since together they address the message that
  // a click sends.
  EXPECT_EQ(record.actionReceiverId, "Owner");
  EXPECT_EQ(record.actionReceiverVersion, "1.0");
  EXPECT_EQ(record.actionReceiverInstanceId, "token-7");
  // Nested alone, it is no receiver at all.
  TrayNotificationData nested(
      "<TrayNotificationData><title>T</title><x><ActionReceiverClientInfo><id>Thief</id>"
      "<instanceId>r1</instanceId></ActionReceiverClientInfo></x></TrayNotificationData>");
  EXPECT_EQ(nested.actionReceiverId, "");
  EXPECT_EQ(nested.actionReceiverInstanceId, "");
  // The title proves that the document was read, so the receiver is empty because of its place and
  // not because the whole text was refused.
  EXPECT_EQ(nested.title, "T");
}

}  // namespace
}  // namespace ondrel::testing
