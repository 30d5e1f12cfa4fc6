// What the host receives from the gateway and the manager's sending operations.
#include <gtest/gtest.h>

#include "extension/ExternalGateway.h"
#include "extension/ProcessMessageManager.h"
#include "tests/extension/TestManager.h"
#include "tests/support/TestHost.h"

namespace {

using ondrel::testing::ArgumentsDocument;
using ondrel::testing::SentMessage;
using ondrel::testing::TestHost;
using ondrel::testing::TestManager;

// These tests use a manager of their own, connected to the recording host, and look at what
// arrives there. Initializing it sends nothing, which is why tests can count the sent messages
// without clearing first.
class Sending : public ::testing::Test {
 protected:
  void SetUp() override {
    init_ = host_.Record();
    // This identity (me.id, 4.0, me-1) is what the tests expect in the source fields of outgoing
    // messages.
    manager_.initialize(ArgumentsDocument("me.id", "4.0", "me-1", "/x").c_str(), &init_);
  }

  // Members are destroyed in reverse order, so the host outlives the manager that holds its
  // callbacks.
  TestHost host_;
  InitializationStructure init_{};
  TestManager manager_;
};

TEST_F(Sending, ReplyIsCopiedAndReleasedExactlyOnce) {
  host_.SetResponder([](SentMessage const&) { return std::string("<reply/>"); });
  MessageObject m;
  m.message = "Ping";
  // The gateway has to copy the reply into its own string before it releases the host's memory.
  // One release and no outstanding reply show that nothing leaks or is freed twice.
  EXPECT_EQ(manager_.mExternalGateway.sendMessageToHost(m), "<reply/>");
  EXPECT_EQ(host_.ReleaseCalls(), 1);
  EXPECT_EQ(host_.OutstandingReplies(), 0);

  // The host now replies without a release function. The text must still be copied, and the count
  // stays at 1 because there is nothing to call.
  host_.SetUseRelease(false);
  EXPECT_EQ(manager_.mExternalGateway.sendMessage(m), "<reply/>");
  EXPECT_EQ(host_.ReleaseCalls(), 1);
}

TEST_F(Sending, NullReplyIsEmptyAndNotReleased) {
  // With nullopt the host answers with a null pointer. The gateway must not build a string from it
  // and must not release it, although the message itself was delivered.
  host_.SetResponder([](SentMessage const&) { return std::nullopt; });
  MessageObject m;
  EXPECT_EQ(manager_.mExternalGateway.sendMessage(m), "");
  EXPECT_EQ(host_.ReleaseCalls(), 0);
  EXPECT_EQ(host_.Sent().size(), 1u);
}

TEST_F(Sending, WithoutHostNothingIsSent) {
  // This gateway has had no host registered, so its send pointer is null and sending ends with ""
  // instead of a call.
  ExternalGatewayBase gateway;
  MessageObject m;
  EXPECT_EQ(gateway.sendMessage(m), "");
  EXPECT_FALSE(gateway.registerHost(nullptr));
  EXPECT_EQ(gateway.mSendMessageFnPtr, nullptr);
  EXPECT_TRUE(host_.Sent().empty());
  // registerHost(nullptr) keeps earlier callbacks.
  EXPECT_TRUE(gateway.registerHost(&init_));
  EXPECT_FALSE(gateway.registerHost(nullptr));
  EXPECT_EQ(gateway.mSendMessageFnPtr, init_.sendMessageFnPtr);
  EXPECT_EQ(gateway.mLogMessageFnPtr, init_.logMessageFnPtr);
}

TEST_F(Sending, TargetOperations) {
  // Each row holds one sending operation and the fields in which it differs from the others.
  // Lambdas without captures convert to plain function pointers, so they fit in the table.
  struct Case {
    std::string (*send)(TestManager&);
    char const* targetType;
    char const* targetID;
    uint8_t isAsync;
  } const cases[] = {
      {[](TestManager& m) { return m.sendSyncMessageToCore("Ping", ""); }, "Core", "", 0},
      {[](TestManager& m) { return m.sendAsyncMessageToCore("Ping", ""); }, "Core", "", 1},
      {[](TestManager& m) { return m.sendSyncMessageToContainer("Ping", ""); }, "Container", "", 0},
      {[](TestManager& m) { return m.sendAsyncMessageToContainer("Ping", ""); }, "Container", "",
       1},
      {[](TestManager& m) { return m.sendSyncMessageToApplet("app", "9", "Ping", ""); }, "Applet",
       "app", 0},
      {[](TestManager& m) { return m.sendAsyncMessageToApplet("app", "9", "Ping", ""); }, "Applet",
       "app", 1},
  };
  // The reply names the target type it was sent to. This shows that asynchronous sends hand the
  // host's reply back as well.
  host_.SetResponder([](SentMessage const& s) { return "re:" + s.targetType; });
  for (auto const& c : cases) {
    // Clearing removes the recorded messages but keeps the responder, so every row finds exactly
    // one message and still gets a reply.
    host_.Clear();
    EXPECT_EQ(c.send(manager_), std::string("re:") + c.targetType);
    auto sent = host_.Sent();
    ASSERT_EQ(sent.size(), 1u);
    SentMessage const& s = sent[0];
    EXPECT_EQ(s.structVersion, 2);
    EXPECT_EQ(s.targetType, c.targetType);
    EXPECT_EQ(s.targetID, c.targetID);
    // The first character decides: it is the terminator for Core and Container, so their version
    // must be empty, while "app" expects the "9" passed by its lambda.
    EXPECT_EQ(s.targetVersion, *c.targetID ? "9" : "");
    EXPECT_EQ(s.targetInstanceID, "");
    EXPECT_EQ(s.message, "Ping");
    EXPECT_EQ(s.xmlData, "");
    EXPECT_EQ(s.isAsync, c.isAsync);
    EXPECT_EQ(s.enableLog, 1);
    EXPECT_EQ(s.mainThread, 0);
    EXPECT_EQ(s.isMsgExternal, 0);
    EXPECT_EQ(s.sourceID, "me.id");
    EXPECT_EQ(s.sourceVersion, "4.0");
    EXPECT_EQ(s.sourceInstanceID, "me-1");
    EXPECT_EQ(s.requestID, "");
    EXPECT_FALSE(s.requestIDNull);
    // The padding bytes of the record are visible to the host too and must be zero.
    EXPECT_TRUE(s.paddingZero);
  }
}

TEST_F(Sending, SendMessageFillsOnlyEmptySenderFields) {
  MessageObject m;
  m.sourceID = "someone";
  m.requestID = "r-9";
  // sendMessage works on the caller's object and fills in the sender there. Each field is decided
  // by itself: the given sourceID stays, while the empty version and instance ID take the
  // manager's values, so a mixed sender is possible.
  manager_.sendMessage(m);
  EXPECT_EQ(m.sourceID, "someone");
  EXPECT_EQ(m.sourceVersion, "4.0");
  EXPECT_EQ(m.sourceInstanceID, "me-1");
  auto sent = host_.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].sourceID, "someone");
  EXPECT_EQ(sent[0].requestID, "r-9");
}

TEST_F(Sending, CoreAndProcContainerSetTheCallersTargetType) {
  MessageObject m;
  m.targetType = "Applet";
  // Both operations write their target into the caller's object and override "Applet". A caller
  // that reuses the message afterwards sees the changed type.
  manager_.mExternalGateway.sendMessageToCore(m);
  EXPECT_EQ(m.targetType, "Core");
  manager_.mExternalGateway.sendMessageToProcContainer(m);
  EXPECT_EQ(m.targetType, "ProcessExe");
  auto sent = host_.Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].targetType, "Core");
  EXPECT_EQ(sent[1].targetType, "ProcessExe");
}

TEST_F(Sending, ParentRelationIsLookedUpOnceAndCached) {
  host_.SetResponder([](SentMessage const& s) -> std::optional<std::string> {
    if (s.message == "GetAppletRelation") {
      // The unrelated element between name and version checks that the two values are found by
      // element name and not by position.
      return "<relation><relative_name>ParentApp</relative_name><other/>"
             "<relative_version>2.0</relative_version></relation>";
    }
    return std::nullopt;
  });
  manager_.sendMessageToParent("Notify", "x", true);
  manager_.sendMessageToParent("Notify", "y", false);
  auto relation = host_.SentWithCommand("GetAppletRelation");
  // Two sends to the parent cause one lookup. The second takes ParentApp and 2.0 from what the
  // manager kept, so the host sees three messages in all.
  ASSERT_EQ(relation.size(), 1u);
  EXPECT_EQ(relation[0].targetType, "Core");
  // The lookup is synchronous even when the message that needs it is asynchronous, because the
  // target must be known before sending.
  EXPECT_EQ(relation[0].isAsync, 0);
  EXPECT_EQ(relation[0].xmlData, "");
  EXPECT_EQ(relation[0].sourceID, "me.id");
  auto notes = host_.SentWithCommand("Notify");
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].targetType, "Applet");
  EXPECT_EQ(notes[0].targetID, "ParentApp");
  EXPECT_EQ(notes[0].targetVersion, "2.0");
  EXPECT_EQ(notes[0].isAsync, 1);
  EXPECT_EQ(notes[0].xmlData, "x");
  EXPECT_EQ(notes[1].isAsync, 0);
}

TEST_F(Sending, ParentRelationWithoutNameIsAskedAgain) {
  int asked = 0;
  host_.SetResponder([&asked](SentMessage const& s) -> std::optional<std::string> {
    if (s.message != "GetAppletRelation")
      return std::nullopt;
    ++asked;
    // The first answer has no relative_name, so nothing is cached and the first "Hello" goes out
    // with an empty target. The second send asks again and learns "P", and the third uses the
    // cached name. That makes two questions for three sends.
    return asked == 1 ? std::string("garbage")
                      : std::string("<r><relative_name>P</relative_name></r>");
  });
  MessageObject m;
  m.targetType = "Applet";
  // The parent's ID and version replace those in the message, but the target instance ID is the
  // caller's and must survive.
  m.targetInstanceID = "kept";
  m.message = "Hello";
  manager_.sendMessageToParent(m);
  manager_.sendMessageToParent(m);
  manager_.sendMessageToParent(m);
  EXPECT_EQ(asked, 2);
  auto hello = host_.SentWithCommand("Hello");
  ASSERT_EQ(hello.size(), 3u);
  EXPECT_EQ(hello[0].targetID, "");
  EXPECT_EQ(hello[1].targetID, "P");
  // A relation that has a name but no version is accepted, and the version is sent empty.
  EXPECT_EQ(hello[1].targetVersion, "");
  EXPECT_EQ(hello[1].targetInstanceID, "kept");
  EXPECT_EQ(manager_.mRelativeName, "P");
}

TEST(ExternalGateway, ProcessWideInstance) {
  // This is a precondition: the single instance must not exist yet, or the checks below would
  // start from state left by another test.
  ASSERT_FALSE(ExternalGateway::FreeInstance());
  ExternalGateway* g = ExternalGateway::GetInstance();
  EXPECT_EQ(ExternalGateway::GetInstance(), g);
  MessageObject m;
  m.targetType = "Applet";
  // The instance has no host, so the reply is empty, yet the message was already redirected to
  // Core on the way.
  EXPECT_EQ(g->handleMessage(m), "");
  EXPECT_EQ(m.targetType, "Core");
  EXPECT_TRUE(ExternalGateway::FreeInstance());
  // Freeing must also clear the static pointer. Otherwise the next GetInstance would return a
  // deleted object and the second FreeInstance would delete it again.
  EXPECT_EQ(ExternalGateway::_instance, nullptr);
  EXPECT_FALSE(ExternalGateway::FreeInstance());
}

}  // namespace
