#include "tests/support/TestHost.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ondrel::testing {
namespace {

std::atomic<TestHost*> gCurrent{nullptr};

std::string Text(char const* p) {
  return p ? std::string(p) : std::string();
}

std::string Format(char const* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int const n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0)
    return {};
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

IncomingRecord::IncomingRecord(std::string message, std::string xmlData) {
  mTexts[7] = std::move(message);
  mTexts[8] = std::move(xmlData);
}

IncomingRecord& IncomingRecord::target(std::string type, std::string id, std::string version,
                                       std::string instance) {
  mTexts[0] = std::move(type);
  mTexts[1] = std::move(id);
  mTexts[2] = std::move(version);
  mTexts[3] = std::move(instance);
  return *this;
}

IncomingRecord& IncomingRecord::source(std::string id, std::string version, std::string instance) {
  mTexts[4] = std::move(id);
  mTexts[5] = std::move(version);
  mTexts[6] = std::move(instance);
  return *this;
}

IncomingRecord& IncomingRecord::requestID(std::string id, int32_t structVersion) {
  mTexts[9] = std::move(id);
  mVersion = structVersion;
  return *this;
}

MessageStruct* IncomingRecord::get() {
  mRecord = MessageStruct{};
  mRecord.structVersion = mVersion;
  mRecord.targetType = mTexts[0].c_str();
  mRecord.targetID = mTexts[1].c_str();
  mRecord.targetVersion = mTexts[2].c_str();
  mRecord.targetInstanceID = mTexts[3].c_str();
  mRecord.sourceID = mTexts[4].c_str();
  mRecord.sourceVersion = mTexts[5].c_str();
  mRecord.sourceInstanceID = mTexts[6].c_str();
  mRecord.message = mTexts[7].c_str();
  mRecord.xmlData = mTexts[8].c_str();
  mRecord.requestID = mTexts[9].c_str();
  return &mRecord;
}

TestHost::TestHost() {
  gCurrent.store(this);
}

TestHost::~TestHost() {
  TestHost* self = this;
  gCurrent.compare_exchange_strong(self, nullptr);
  for (void const* p : mOutstanding)
    std::free(const_cast<void*>(p));
}

TestHost* TestHost::Current() {
  return gCurrent.load();
}

InitializationStructure TestHost::Record() const {
  InitializationStructure init{};
  init.header = 0x4f4e4452u;
  init.sendMessageFnPtr = &TestHost::Send;
  init.logMessageFnPtr = &TestHost::Log;
  init.hostEntry3 = reinterpret_cast<void*>(uintptr_t{3});
  init.hostEntry4 = reinterpret_cast<void*>(uintptr_t{4});
  return init;
}

void TestHost::SetResponder(Responder responder) {
  std::lock_guard lock(mMutex);
  mResponder = std::move(responder);
}

void TestHost::SetUseRelease(bool useRelease) {
  std::lock_guard lock(mMutex);
  mUseRelease = useRelease;
}

std::vector<SentMessage> TestHost::Sent() const {
  std::lock_guard lock(mMutex);
  return mSent;
}

std::vector<SentMessage> TestHost::SentWithCommand(std::string const& command) const {
  std::lock_guard lock(mMutex);
  std::vector<SentMessage> out;
  for (auto const& m : mSent) {
    if (m.message == command)
      out.push_back(m);
  }
  return out;
}

std::vector<LogLine> TestHost::Logs() const {
  std::lock_guard lock(mMutex);
  return mLogs;
}

bool TestHost::HasLogLine(std::string const& text) const {
  std::lock_guard lock(mMutex);
  for (auto const& l : mLogs) {
    if (l.text == text)
      return true;
  }
  return false;
}

int TestHost::ReleaseCalls() const {
  std::lock_guard lock(mMutex);
  return mReleaseCalls;
}

int TestHost::OutstandingReplies() const {
  std::lock_guard lock(mMutex);
  return static_cast<int>(mOutstanding.size());
}

void TestHost::Clear() {
  std::lock_guard lock(mMutex);
  mSent.clear();
  mLogs.clear();
  mReleaseCalls = 0;
}

char const* TestHost::Send(MessageStruct* record, ReleaseFnPtr* release) {
  TestHost* host = Current();
  if (host == nullptr || record == nullptr || release == nullptr)
    return nullptr;
  SentMessage m;
  m.structVersion = record->structVersion;
  m.targetType = Text(record->targetType);
  m.targetID = Text(record->targetID);
  m.targetVersion = Text(record->targetVersion);
  m.targetInstanceID = Text(record->targetInstanceID);
  m.sourceID = Text(record->sourceID);
  m.sourceVersion = Text(record->sourceVersion);
  m.sourceInstanceID = Text(record->sourceInstanceID);
  m.message = Text(record->message);
  m.xmlData = Text(record->xmlData);
  m.requestID = Text(record->requestID);
  m.requestIDNull = record->requestID == nullptr;
  m.isAsync = record->isAsync;
  m.enableLog = record->enableLog;
  m.mainThread = record->mainThread;
  m.isMsgExternal = record->isMsgExternal;
  m.paddingZero = record->padding1 == 0 && record->padding2[0] == 0 && record->padding2[1] == 0 &&
                  record->padding2[2] == 0;

  Responder responder;
  bool useRelease;
  {
    std::lock_guard lock(host->mMutex);
    host->mSent.push_back(m);
    responder = host->mResponder;
    useRelease = host->mUseRelease;
  }
  std::optional<std::string> reply = responder ? responder(m) : std::nullopt;
  if (!reply)
    return nullptr;
  if (!useRelease) {
    // Without a release function the host keeps the text alive itself.
    thread_local std::string kept;
    kept = *reply;
    return kept.c_str();
  }
  char* copy = static_cast<char*>(std::malloc(reply->size() + 1));
  std::memcpy(copy, reply->c_str(), reply->size() + 1);
  {
    std::lock_guard lock(host->mMutex);
    host->mOutstanding.insert(copy);
  }
  *release = &TestHost::Release;
  return copy;
}

bool TestHost::Release(void const* text) {
  TestHost* host = Current();
  if (host == nullptr)
    return true;
  std::lock_guard lock(host->mMutex);
  ++host->mReleaseCalls;
  if (host->mOutstanding.erase(text) == 1)
    std::free(const_cast<void*>(text));
  return true;
}

void TestHost::Log(int level, char const* module, char const* className, char const* text1,
                   char const* text2, char const* format, ...) {
  TestHost* host = Current();
  if (host == nullptr)
    return;
  LogLine line;
  line.level = level;
  line.module = Text(module);
  line.className = Text(className);
  line.text1 = Text(text1);
  line.text2 = Text(text2);
  line.format = Text(format);
  va_list args;
  va_start(args, format);
  if (format != nullptr && std::strcmp(format, "MethodNotFound") == 0) {
    line.text = line.format;
    char const* realFormat = va_arg(args, char const*);
    char const* command = va_arg(args, char const*);
    if (realFormat != nullptr) {
      std::string f = realFormat;
      auto pos = f.find("%s");
      if (pos != std::string::npos)
        f.replace(pos, 2, Text(command));
      line.extra = f;
    }
  } else if (format != nullptr) {
    line.text = Format(format, args);
  }
  va_end(args);
  std::lock_guard lock(host->mMutex);
  host->mLogs.push_back(std::move(line));
}

std::string ArgumentsDocument(std::string const& appletID, std::string const& version,
                              std::string const& instanceID, std::string const& dir,
                              std::string const& highDPI) {
  return "<CommandLineArguments><appletID>" + appletID + "</appletID><appletVersion>" + version +
         "</appletVersion><appletInstanceID>" + instanceID + "</appletInstanceID><appletDIR>" +
         dir + "</appletDIR><isHighDPI>" + highDPI + "</isHighDPI></CommandLineArguments>";
}

}  // namespace ondrel::testing
