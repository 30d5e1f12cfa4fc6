/*
 * Moves messages between the host's C record and an object that owns its texts. Incoming records
 * are checked with IsValidMessageStruct, then copied field by field; outgoing ones are built by
 * convertToMessageStruct, which lends pointers into the object's strings. The record is allocated
 * on the first conversion, reused by later ones and freed with the object.
 */
#include "extension/MessageObject.h"

#include <cstdlib>
#include <new>

namespace {

MessageStruct* NewZeroedRecord() {
  // Zeroing matters because convertToMessageStruct never writes the padding bytes; calloc pairs
  // with the free in the destructor.
  auto* record = static_cast<MessageStruct*>(std::calloc(1, sizeof(MessageStruct)));
  if (record == nullptr)
    throw std::bad_alloc();
  return record;
}

}  // namespace

MessageObject::MessageObject() : mRecord(nullptr) {}

// mRecord starts null rather than copied: a shared record would be freed twice and would point
// into the other object's strings.
MessageObject::MessageObject(MessageObject const& other)
    : targetType(other.targetType),
      targetID(other.targetID),
      targetVersion(other.targetVersion),
      targetInstanceID(other.targetInstanceID),
      sourceID(other.sourceID),
      sourceVersion(other.sourceVersion),
      sourceInstanceID(other.sourceInstanceID),
      requestID(other.requestID),
      message(other.message),
      xmlData(other.xmlData),
      isAsync(other.isAsync),
      enableLog(other.enableLog),
      mainThread(other.mainThread),
      isMsgExternal(other.isMsgExternal),
      mRecord(nullptr) {}

MessageObject::MessageObject(MessageStruct const& record)
    : targetType(record.targetType),
      targetID(record.targetID),
      targetVersion(record.targetVersion),
      targetInstanceID(record.targetInstanceID),
      sourceID(record.sourceID),
      sourceVersion(record.sourceVersion),
      sourceInstanceID(record.sourceInstanceID),
      message(record.message),
      xmlData(record.xmlData),
      isAsync(record.isAsync != 0),
      enableLog(record.enableLog != 0),
      mainThread(record.mainThread != 0),
      isMsgExternal(record.isMsgExternal != 0),
      mRecord(nullptr) {
  // A version 1 record leaves requestID empty even if its field holds something, and so does a
  // null field in version 2.
  if (record.structVersion >= 2 && record.requestID != nullptr)
    requestID = record.requestID;
}

MessageObject::~MessageObject() {
  std::free(mRecord);
}

// Leaves mRecord alone. If it was already filled, its pointers may refer to replaced text, so
// convert again before using it.
MessageObject& MessageObject::operator=(MessageObject const& other) {
  if (this == &other)
    return *this;
  requestID = other.requestID;
  targetType = other.targetType;
  targetID = other.targetID;
  targetVersion = other.targetVersion;
  targetInstanceID = other.targetInstanceID;
  sourceID = other.sourceID;
  sourceVersion = other.sourceVersion;
  sourceInstanceID = other.sourceInstanceID;
  message = other.message;
  xmlData = other.xmlData;
  isAsync = other.isAsync;
  enableLog = other.enableLog;
  mainThread = other.mainThread;
  isMsgExternal = other.isMsgExternal;
  return *this;
}

MessageStruct* MessageObject::convertToMessageStruct() const {
  if (mRecord == nullptr)
    mRecord = NewZeroedRecord();
  MessageStruct* r = mRecord;
  // The fields are refreshed on each call, since changing a string may have moved its buffer.
  r->structVersion = 2;
  r->targetType = targetType.c_str();
  r->targetID = targetID.c_str();
  r->targetVersion = targetVersion.c_str();
  r->targetInstanceID = targetInstanceID.c_str();
  r->sourceID = sourceID.c_str();
  r->sourceVersion = sourceVersion.c_str();
  r->sourceInstanceID = sourceInstanceID.c_str();
  r->message = message.c_str();
  r->xmlData = xmlData.c_str();
  r->requestID = requestID.c_str();
  r->isAsync = isAsync ? 1 : 0;
  r->enableLog = enableLog ? 1 : 0;
  r->mainThread = mainThread ? 1 : 0;
  r->isMsgExternal = isMsgExternal ? 1 : 0;
  return r;
}

// requestID is not tested, as the constructor accepts null there; empty texts pass.
bool MessageObject::IsValidMessageStruct(MessageStruct const* record) {
  return record != nullptr && record->targetType != nullptr && record->targetID != nullptr &&
         record->targetVersion != nullptr && record->targetInstanceID != nullptr &&
         record->sourceID != nullptr && record->sourceVersion != nullptr &&
         record->sourceInstanceID != nullptr && record->message != nullptr &&
         record->xmlData != nullptr;
}
