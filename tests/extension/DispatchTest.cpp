#include <gtest/gtest.h>

#include "extension/ProcessMessageManager.h"
#include "tests/extension/TestManager.h"
#include "tests/support/TestHost.h"

namespace {

using ondrel::testing::ArgumentsDocument;
using ondrel::testing::HandlerCleanup;
using ondrel::testing::TestHost;
using ondrel::testing::TestManager;

MessageObject Command(std::string const& name, std::string const& payload) {
  MessageObject m;
  m.message = name;
  m.xmlData = payload;
  return m;
}

TEST(Dispatch, ThreeAttemptsInOrder) {
  HandlerCleanup cleanup{"Unbound", "Bound", "Whole", "Both"};
  TestManager receiver, bound;
  auto& payloads = ProcessMessageManager::mFunctionMapper;
  auto& records = ProcessMessageManager::mFunctionMessageObjectMapper;
  payloads["Unbound"] = {TestManager::Payload(&TestManager::Echo), nullptr};
  payloads["Bound"] = {TestManager::Payload(&TestManager::Echo), &bound};
  records["Whole"] = {TestManager::Record(&TestManager::Whole), nullptr};
  payloads["Both"] = {TestManager::Payload(&TestManager::Echo), nullptr};
  records["Both"] = {TestManager::Record(&TestManager::Whole), nullptr};

  ProcessMessageOutput out;
  MessageObject m = Command("Unbound", "<p/>");
  EXPECT_TRUE(receiver.processMessage(m.message, m.xmlData, out, m));
  EXPECT_EQ(out.mOutputStr, "echo:<p/>");
  EXPECT_EQ(receiver.lastPayload, "<p/>");

  m = Command("Bound", "x");
  EXPECT_TRUE(receiver.processMessage(m.message, m.xmlData, out, m));
  EXPECT_EQ(bound.calls, 1);
  EXPECT_EQ(receiver.calls, 1);

  m = Command("Whole", "y");
  m.sourceID = "requester";
  EXPECT_TRUE(receiver.processMessage(m.message, m.xmlData, out, m));
  EXPECT_EQ(out.mOutputStr, "whole:Whole");
  EXPECT_EQ(receiver.lastMessage.sourceID, "requester");

  m = Command("Both", "z");
  EXPECT_TRUE(receiver.processMessage(m.message, m.xmlData, out, m));
  EXPECT_EQ(out.mOutputStr, "echo:z");
}

TEST(Dispatch, UnknownCommandLeavesOutputAndWarns) {
  TestHost host;
  InitializationStructure init = host.Record();
  HandlerCleanup cleanup{"Echo", "BoundRecord"};
  TestManager receiver, other;
  receiver.initialize("<CommandLineArguments/>", &init);
  ProcessMessageManager::mFunctionMapper["Echo"] = {TestManager::Payload(&TestManager::Echo),
                                                    nullptr};
  // A record handler bound to another object counts as not defined.
  ProcessMessageManager::mFunctionMessageObjectMapper["BoundRecord"] = {
      TestManager::Record(&TestManager::Whole), &other};
  kLogMessageFnPtr = init.logMessageFnPtr;

  for (char const* name : {"echo", "ECHO", "BoundRecord", "Nope"}) {
    host.Clear();
    ProcessMessageOutput out(std::string("unchanged"));
    MessageObject m = Command(name, "");
    EXPECT_FALSE(receiver.processMessage(m.message, m.xmlData, out, m)) << name;
    EXPECT_EQ(out.mOutputStr, "unchanged");
    auto logs = host.Logs();
    ASSERT_EQ(logs.size(), 1u) << name;
    EXPECT_EQ(logs[0].level, 20);
    EXPECT_EQ(logs[0].module, "Ondrel");
    EXPECT_EQ(logs[0].className, "ProcessMessageManager");
    EXPECT_EQ(logs[0].text1, "");
    EXPECT_EQ(logs[0].text2, "");
    EXPECT_EQ(logs[0].format, "MethodNotFound");
    EXPECT_EQ(logs[0].extra, std::string("WARN: ") + name + " message is not defined");
  }
  EXPECT_EQ(other.calls, 0);
  kLogMessageFnPtr = nullptr;
}

TEST(Dispatch, IdentityFromArgumentsDocument) {
  TestHost host;
  InitializationStructure init = host.Record();
  TestManager manager;
  EXPECT_TRUE(manager.initialize(
      ArgumentsDocument("app.id", "1.2", "inst-1", "/opt/ext", "1").c_str(), &init));
  EXPECT_EQ(manager.mAppletID, "app.id");
  EXPECT_EQ(manager.mAppletVersion, "1.2");
  EXPECT_EQ(manager.mAppletInstanceID, "inst-1");
  EXPECT_EQ(manager.mAppletDIR, "/opt/ext");
  EXPECT_TRUE(manager.mIsHighDPI);
  EXPECT_EQ(manager.mExternalGateway.mSendMessageFnPtr, init.sendMessageFnPtr);
  EXPECT_EQ(manager.mExternalGateway.mHostEntry4, init.hostEntry4);

  // A second document overwrites field by field; what it lacks stays.
  EXPECT_TRUE(manager.initialize(
      "<CommandLineArguments><appletID>other</appletID><isHighDPI>true</isHighDPI>"
      "</CommandLineArguments>",
      &init));
  EXPECT_EQ(manager.mAppletID, "other");
  EXPECT_EQ(manager.mAppletVersion, "1.2");
  EXPECT_FALSE(manager.mIsHighDPI);

  // An unreadable document keeps the identity and clears the flag.
  manager.mIsHighDPI = true;
  EXPECT_TRUE(manager.initialize("not xml", &init));
  EXPECT_EQ(manager.mAppletID, "other");
  EXPECT_FALSE(manager.mIsHighDPI);
}

TEST(Dispatch, HighDpiOnlyForExactlyOne) {
  struct Case {
    char const* xml;
    bool expected;
  } const cases[] = {
      {"<CommandLineArguments><isHighDPI>1</isHighDPI></CommandLineArguments>", true},
      {"<CommandLineArguments><isHighDPI>true</isHighDPI></CommandLineArguments>", false},
      {"<CommandLineArguments><isHighDPI>01</isHighDPI></CommandLineArguments>", false},
      {"<CommandLineArguments><isHighDPI> 1</isHighDPI></CommandLineArguments>", false},
      {"<CommandLineArguments/>", false},
  };
  TestHost host;
  InitializationStructure init = host.Record();
  for (auto const& c : cases) {
    TestManager manager;
    manager.initialize(c.xml, &init);
    EXPECT_EQ(manager.mIsHighDPI, c.expected) << c.xml;
  }
}

TEST(Dispatch, FinalizeDeletesRegisteredInstancesAndKeepsHandlers) {
  HandlerCleanup cleanup{"Echo"};
  bool destroyedA = false, destroyedB = false;
  ProcessMessageManager::mInstances["a"] = new TestManager(&destroyedA);
  ProcessMessageManager::mInstances["b"] = new TestManager(&destroyedB);
  ProcessMessageManager::mInstances["null"] = nullptr;
  ProcessMessageManager::mFunctionMapper["Echo"] = {TestManager::Payload(&TestManager::Echo),
                                                    nullptr};
  TestManager main;
  EXPECT_EQ(ProcessMessageManager::getInstance("a", false), ProcessMessageManager::mInstances["a"]);
  EXPECT_FALSE(main.finalize("bye"));
  EXPECT_TRUE(destroyedA);
  EXPECT_TRUE(destroyedB);
  EXPECT_TRUE(ProcessMessageManager::mInstances.empty());
  EXPECT_EQ(ProcessMessageManager::getInstance("a", false), nullptr);

  ProcessMessageOutput out;
  MessageObject m = Command("Echo", "still");
  EXPECT_TRUE(main.processMessage(m.message, m.xmlData, out, m));
  EXPECT_EQ(out.mOutputStr, "echo:still");
}

}  // namespace
