// The three C entry points, driven as a host drives them.
#include <gtest/gtest.h>

#include "extension/HostInterface.h"
#include "extension/ProcessMessageManager.h"
#include "tests/extension/TestManager.h"
#include "tests/support/TestHost.h"

namespace {

using ondrel::testing::ArgumentsDocument;
using ondrel::testing::HandlerCleanup;
using ondrel::testing::IncomingRecord;
using ondrel::testing::TestHost;
using ondrel::testing::TestManager;

// Every test starts after a successful initialize, with the host's record in init_ and an empty
// log. The entry points work on process-wide state (the log callback, the handler map, the
// instance registry), so a test must undo what it adds there.
class EntryPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    init_ = host_.Record();
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a
    // half-initialized extension.
    ASSERT_TRUE(initialize(ArgumentsDocument("ext.id", "3.1", "main", "/tmp/ext").c_str(), &init_));
    // initialize itself logs, so its lines are dropped here. Later checks for an empty log then
    // count just what the test caused.
    host_.Clear();
  }
  // The log pointer is a global that refers to a callback of host_, and host_ is destroyed right
  // after this. Left set, it could be called by a later test that has no host.
  void TearDown() override { kLogMessageFnPtr = nullptr; }

  TestHost host_;
  InitializationStructure init_{};
};

TEST_F(EntryPoints, InitializeLogsAndFillsTheManager) {
  host_.Clear();
  std::string const args = ArgumentsDocument("ext.id", "3.2", "main", "/tmp/ext");
  EXPECT_TRUE(initialize(args.c_str(), &init_));
  ASSERT_FALSE(host_.Logs().empty());
  // The first line is picked instead of checking the count, because initialize may log more after
  // it.
  auto const first = host_.Logs().front();
  EXPECT_EQ(first.level, 30);
  EXPECT_EQ(first.module, "Ondrel");
  EXPECT_EQ(first.className, "");
  EXPECT_EQ(first.format, "Initialize called: %s");
  EXPECT_EQ(first.text, "Initialize called: " + args);
  EXPECT_EQ(GetMessageManager()->mAppletVersion, "3.2");
  EXPECT_EQ(std::string(kModuleName), "Ondrel");
}

TEST_F(EntryPoints, NullArgumentsAreRefusedSilently) {
  // Each required pointer is null in turn: the arguments, the host record, then finalize's text.
  // All three calls return false before anything is logged.
  EXPECT_FALSE(initialize(nullptr, &init_));
  EXPECT_FALSE(initialize("<CommandLineArguments/>", nullptr));
  EXPECT_FALSE(finalize(nullptr));
  EXPECT_TRUE(host_.Logs().empty());
  // A refused initialize must leave the callback from the earlier, successful one in place.
  EXPECT_EQ(kLogMessageFnPtr, init_.logMessageFnPtr);
}

TEST_F(EntryPoints, InitializeWithNullLogCallbackTurnsLoggingOff) {
  // This is a copy of the working record, so the log callback is the single difference from a
  // normal start.
  InitializationStructure quiet = init_;
  quiet.logMessageFnPtr = nullptr;
  EXPECT_TRUE(initialize("<CommandLineArguments/>", &quiet));
  EXPECT_EQ(kLogMessageFnPtr, nullptr);
  IncomingRecord in("NoSuchCommand", "");
  ReleaseFnPtr release = nullptr;
  // An unknown command normally logs a warning. With the callback null that warning has to be
  // dropped without a call through the null pointer, while the reply stays "".
  EXPECT_STREQ(processMessage(in.get(), &release), "");
  EXPECT_TRUE(host_.Logs().empty());
}

TEST_F(EntryPoints, InvalidRecordIsAnsweredWithoutDispatch) {
  // The handler map is static and shared by all tests. The guard erases the entry even if an
  // assertion leaves the test early.
  HandlerCleanup cleanup{"Ping"};
  TestManager bound;
  ProcessMessageManager::mFunctionMapper["Ping"] = {TestManager::Payload(&TestManager::Echo),
                                                    &bound};
  IncomingRecord in("Ping", "");
  MessageStruct* record = in.get();
  record->xmlData = nullptr;
  // The non-null start value shows that processMessage writes null itself, also on the refusing
  // path. A host that reads the pointer afterwards must not find an old value there.
  ReleaseFnPtr release = reinterpret_cast<ReleaseFnPtr>(1);
  EXPECT_STREQ(processMessage(record, &release), "InvalidArguments");
  EXPECT_EQ(release, nullptr);
  release = reinterpret_cast<ReleaseFnPtr>(1);
  EXPECT_STREQ(processMessage(nullptr, &release), "InvalidArguments");
  EXPECT_EQ(release, nullptr);
  EXPECT_EQ(bound.calls, 0);
  EXPECT_TRUE(host_.Logs().empty());
  // get() sets the fields afresh, so xmlData is valid again and the null release pointer is what
  // gets refused.
  EXPECT_STREQ(processMessage(in.get(), nullptr), "InvalidArguments");
}

TEST_F(EntryPoints, RepliesAndTheirReleaseFunctions) {
  // "Str" and "Lit" get handlers below, while "Empty" has none, so its message takes the path
  // without a handler.
  HandlerCleanup cleanup{"Str", "Lit", "Empty"};
  TestManager bound;
  auto& map = ProcessMessageManager::mFunctionMapper;
  map["Str"] = {TestManager::Payload(&TestManager::Echo), &bound};
  map["Lit"] = {TestManager::Payload(&TestManager::Literal), &bound};

  IncomingRecord str("Str", "abc");
  ReleaseFnPtr release = nullptr;
  // Echo builds a std::string, so the host receives a copy that it must give back through release.
  // The reply may not be read after that call.
  char const* reply = processMessage(str.get(), &release);
  EXPECT_STREQ(reply, "echo:abc");
  ASSERT_NE(release, nullptr);
  EXPECT_TRUE(release(reply));
  EXPECT_EQ(bound.lastPayload, "abc");

  IncomingRecord lit("Lit", "");
  char const* first = processMessage(lit.get(), &release);
  // release still holds the function from the "Str" call, so this also proves that it is reset for
  // a constant reply.
  EXPECT_EQ(release, nullptr);
  EXPECT_STREQ(first, "Success");
  // EXPECT_EQ compares the addresses here, not the text: the constant is passed through without
  // copying.
  EXPECT_EQ(processMessage(lit.get(), &release), first);  // the very same constant

  IncomingRecord none("Empty", "");
  release = reinterpret_cast<ReleaseFnPtr>(1);
  EXPECT_STREQ(processMessage(none.get(), &release), "");
  EXPECT_EQ(release, nullptr);
}

TEST_F(EntryPoints, RoutesToRegisteredInstanceByTargetInstanceID) {
  HandlerCleanup cleanup{"Echo"};
  // The registry holds a raw pointer and the test doesn't delete it. It has to come from new,
  // since removing an instance destroys it.
  auto* instance = new TestManager();
  ProcessMessageManager::mInstances["inst-A"] = instance;
  // A null manager in the entry leaves the choice to the message: the target instance ID "inst-A"
  // is looked up in mInstances and the handler runs on that object.
  ProcessMessageManager::mFunctionMapper["Echo"] = {TestManager::Payload(&TestManager::Echo),
                                                    nullptr};
  IncomingRecord in("Echo", "hi");
  in.target("Applet", "ext.id", "3.1", "inst-A");
  ReleaseFnPtr release = nullptr;
  char const* reply = processMessage(in.get(), &release);
  EXPECT_STREQ(reply, "echo:hi");
  if (release)
    release(reply);
  EXPECT_EQ(instance->calls, 1);
  // finalize returns false on this normal path as well as for a null argument, so its result does
  // not tell success from refusal. Its visible effect is the emptied registry.
  EXPECT_FALSE(finalize("done"));
  EXPECT_TRUE(ProcessMessageManager::mInstances.empty());
}

TEST_F(EntryPoints, ThrowingHandlerNeverReachesTheHost) {
  HandlerCleanup cleanup{"Boom"};
  TestManager bound;
  ProcessMessageManager::mFunctionMapper["Boom"] = {TestManager::Payload(&TestManager::Throws),
                                                    &bound};
  IncomingRecord in("Boom", "");
  ReleaseFnPtr release = reinterpret_cast<ReleaseFnPtr>(1);
  // An exception must not cross the C boundary. It is turned into the same answer as an unknown
  // command: an empty text with nothing to release.
  EXPECT_STREQ(processMessage(in.get(), &release), "");
  EXPECT_EQ(release, nullptr);
}

TEST_F(EntryPoints, FinalizeLogsItsArgument) {
  EXPECT_FALSE(finalize(""));
  auto logs = host_.Logs();
  // Exactly one line is expected, so finalize may log nothing besides its argument.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].level, 30);
  EXPECT_EQ(logs[0].text, "Finalize called: ");
  // Logging, handlers and the manager survive finalize.
  EXPECT_EQ(kLogMessageFnPtr, init_.logMessageFnPtr);
  // The ID still comes from the initialize call in SetUp.
  EXPECT_EQ(GetMessageManager()->mAppletID, "ext.id");
}

}  // namespace
