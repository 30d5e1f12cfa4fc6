// TestHost — plays the host through the C boundary in tests.
//
// It hands out an InitializationStructure whose send and log callbacks record everything the
// extension sends and logs, answers each sent record through a responder the test sets (with or
// without a release function), and counts release calls. Exactly one TestHost is current at a
// time (the last one constructed); the callbacks are plain C functions that reach it.
// All members may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "extension/HostInterface.h"

namespace ondrel::testing {

// A copy of one record the extension sent, taken during the send call.
struct SentMessage {
  int32_t structVersion = 0;
  std::string targetType, targetID, targetVersion, targetInstanceID;
  std::string sourceID, sourceVersion, sourceInstanceID;
  std::string message, xmlData, requestID;
  bool requestIDNull = false;
  uint8_t isAsync = 0, enableLog = 0, mainThread = 0, isMsgExternal = 0;
  bool paddingZero = false;
};

struct LogLine {
  int level = 0;
  std::string module, className, text1, text2;
  std::string format;  // the format as passed
  std::string text;    // the format applied to its arguments
  // For a line whose format is "MethodNotFound", the host reads the real format and its one
  // text argument from the further arguments.
  std::string extra;
};

// An incoming record together with the texts it points to.
class IncomingRecord {
 public:
  IncomingRecord(std::string message, std::string xmlData);
  IncomingRecord& target(std::string type, std::string id, std::string version = "",
                         std::string instance = "");
  IncomingRecord& source(std::string id, std::string version = "", std::string instance = "");
  IncomingRecord& requestID(std::string id, int32_t structVersion = 2);
  MessageStruct* get();

 private:
  std::string mTexts[10];
  int32_t mVersion = 2;
  MessageStruct mRecord{};
};

class TestHost {
 public:
  // Given a copy of the record, returns the reply text, or nullopt for a null reply.
  using Responder = std::function<std::optional<std::string>(SentMessage const&)>;

  TestHost();
  ~TestHost();
  TestHost(TestHost const&) = delete;
  TestHost& operator=(TestHost const&) = delete;

  // The record to pass to initialize(): send and log callbacks set, the other fields marked.
  InitializationStructure Record() const;

  void SetResponder(Responder responder);
  // When true (the default) replies come with a release function the host counts.
  void SetUseRelease(bool useRelease);

  std::vector<SentMessage> Sent() const;
  std::vector<SentMessage> SentWithCommand(std::string const& command) const;
  std::vector<LogLine> Logs() const;
  bool HasLogLine(std::string const& text) const;
  int ReleaseCalls() const;
  // Replies handed out whose release function has not been called yet.
  int OutstandingReplies() const;
  void Clear();

  static TestHost* Current();

 private:
  static char const* Send(MessageStruct* record, ReleaseFnPtr* release);
  static void Log(int level, char const* module, char const* className, char const* text1,
                  char const* text2, char const* format, ...);
  static bool Release(void const* text);

  mutable std::mutex mMutex;
  Responder mResponder;
  bool mUseRelease = true;
  std::vector<SentMessage> mSent;
  std::vector<LogLine> mLogs;
  std::set<void const*> mOutstanding;
  int mReleaseCalls = 0;
};

// Builds a CommandLineArguments document.
std::string ArgumentsDocument(std::string const& appletID, std::string const& version,
                              std::string const& instanceID, std::string const& dir,
                              std::string const& highDPI = "0");

}  // namespace ondrel::testing
