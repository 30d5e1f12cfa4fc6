/*
 * Carries messages across a C boundary in both directions. FromRecord() copies borrowed texts into
 * owned strings, ReplyTo() builds an answer from such a copy, and record() lends the strings out
 * again without copying. HandOverReply() gives ownership away instead: its copy lives until the
 * receiver calls the release function.
 */
#include "host/model/HostMessage.h"

#include <cstdlib>
#include <cstring>

namespace ondrel::host {
namespace {
// Building a std::string from a null pointer is undefined, so null is handled first.
std::string Text(char const* text) {
  return text == nullptr ? std::string() : std::string(text);
}

// Must stay the counterpart of the malloc in HandOverReply(); changing one allocator means
// changing both.
bool FreeReply(void const* text) {
  std::free(const_cast<void*>(text));
  return true;
}
}  // namespace

HostMessage HostMessage::FromRecord(MessageStruct const& record) {
  HostMessage m;
  m.targetType = Text(record.targetType);
  m.targetID = Text(record.targetID);
  m.targetVersion = Text(record.targetVersion);
  m.targetInstanceID = Text(record.targetInstanceID);
  m.sourceID = Text(record.sourceID);
  m.sourceVersion = Text(record.sourceVersion);
  m.sourceInstanceID = Text(record.sourceInstanceID);
  m.message = Text(record.message);
  m.xmlData = Text(record.xmlData);
  m.isAsync = record.isAsync != 0;
  m.enableLog = record.enableLog != 0;
  m.mainThread = record.mainThread != 0;
  // The last two fields are read only from version 2 on; for an earlier record they keep their
  // defaults, empty and false.
  if (record.structVersion >= 2) {
    m.requestID = Text(record.requestID);
    m.isMsgExternal = record.isMsgExternal != 0;
  }
  return m;
}

HostMessage HostMessage::ReplyTo(HostMessage const& request, std::string payload) {
  // A request from A to B gives a reply from B to A. The flags are not copied: isAsync, enableLog,
  // mainThread and isMsgExternal keep their defaults.
  HostMessage answer;
  answer.requestID = request.requestID;
  answer.targetType = "Reply";
  answer.targetID = request.sourceID;
  answer.targetVersion = request.sourceVersion;
  answer.targetInstanceID = request.sourceInstanceID;
  answer.sourceID = request.targetID;
  answer.sourceVersion = request.targetVersion;
  answer.sourceInstanceID = request.targetInstanceID;
  answer.message = request.message;
  answer.xmlData = std::move(payload);
  return answer;
}

MessageStruct HostMessage::record() const {
  // Calling this on a temporary HostMessage leaves the pointers dangling once the statement ends.
  MessageStruct r{};
  r.structVersion = 2;
  r.targetType = targetType.c_str();
  r.targetID = targetID.c_str();
  r.targetVersion = targetVersion.c_str();
  r.targetInstanceID = targetInstanceID.c_str();
  r.sourceID = sourceID.c_str();
  r.sourceVersion = sourceVersion.c_str();
  r.sourceInstanceID = sourceInstanceID.c_str();
  r.message = message.c_str();
  r.xmlData = xmlData.c_str();
  r.isAsync = isAsync ? 1 : 0;
  r.enableLog = enableLog ? 1 : 0;
  r.mainThread = mainThread ? 1 : 0;
  r.requestID = requestID.c_str();
  r.isMsgExternal = isMsgExternal ? 1 : 0;
  return r;
}

char const* HandOverReply(std::string const& reply, ReleaseFnPtr* release) {
  // The extra byte holds the terminator, so even an empty reply allocates one byte.
  char* copy = static_cast<char*>(std::malloc(reply.size() + 1));
  if (copy == nullptr)
    return nullptr;
  std::memcpy(copy, reply.c_str(), reply.size() + 1);
  if (release != nullptr)
    *release = &FreeReply;
  return copy;
}

}  // namespace ondrel::host
