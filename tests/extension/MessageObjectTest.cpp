/*
 * Checks the conversion between MessageObject, which owns its strings, and MessageStruct, the
 * plain record exchanged with the host. Outgoing, an object fills a record of its own whose
 * pointers lead into its strings, so the record is good just as long as the object lives and stays
 * unchanged. Incoming, IsValidMessageStruct checks the pointers first, and the constructor then
 * reads the record, taking the request ID according to structVersion. Filled supplies an object
 * with distinctive values for the copy and conversion tests.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "extension/MessageObject.h"
#include "tests/support/MessageFields.h"
#include "tests/support/TestHost.h"

namespace {

using ondrel::testing::FieldsOf;

using ondrel::testing::IncomingRecord;

// No field keeps its default and no two strings are equal, so a member that is forgotten or mixed
// up while copying changes the comparison. The flags are the opposite of their defaults too:
// enableLog is false and the other three are true.
MessageObject Filled() {
  MessageObject m;
  m.targetType = "Applet";
  m.targetID = "tid";
  m.targetVersion = "tv";
  m.targetInstanceID = "ti";
  m.sourceID = "sid";
  m.sourceVersion = "sv";
  m.sourceInstanceID = "si";
  m.requestID = "r-7";
  m.message = "Ping";
  m.xmlData = "<a/>";
  m.isAsync = true;
  m.enableLog = false;
  m.mainThread = true;
  m.isMsgExternal = true;
  return m;
}

TEST(MessageObject, Defaults) {
  MessageObject m;
  // A new message has no usable target until the type is set, and logging is the one flag that
  // starts switched on.
  EXPECT_EQ(m.targetType, "Invalid");
  EXPECT_TRUE(m.enableLog);
  EXPECT_FALSE(m.isAsync || m.mainThread || m.isMsgExternal);
  for (std::string const* s :
       {&m.targetID, &m.targetVersion, &m.targetInstanceID, &m.sourceID, &m.sourceVersion,
        &m.sourceInstanceID, &m.requestID, &m.message, &m.xmlData}) {
    EXPECT_TRUE(s->empty());
  }
}

TEST(MessageObject, CopyAndAssignmentKeepTheirOwnRecord) {
  MessageObject const source = Filled();
  MessageObject copy(source);
  MessageObject assigned;
  // The address is taken before the assignment, so the later comparison shows that assigning
  // copies the fields but leaves the object its own record. Copying the record's pointer would tie
  // two objects to one record.
  MessageStruct* assignedRecord = assigned.convertToMessageStruct();
  assigned = source;
  EXPECT_EQ(FieldsOf(copy), FieldsOf(source));
  EXPECT_EQ(FieldsOf(assigned), FieldsOf(source));
  EXPECT_NE(copy.convertToMessageStruct(), source.convertToMessageStruct());
  EXPECT_EQ(assigned.convertToMessageStruct(), assignedRecord);
  // Each record points into its own object's strings.
  EXPECT_EQ(copy.convertToMessageStruct()->message, copy.message.c_str());
  // The reference lets the object be assigned to itself without the plain form that compilers warn
  // about.
  MessageObject const& self = assigned;
  assigned = self;  // self-assignment keeps everything
  EXPECT_EQ(FieldsOf(assigned), FieldsOf(source));
}

TEST(MessageObject, ConvertToMessageStructPointsIntoTheObject) {
  MessageObject m = Filled();
  MessageStruct* r = m.convertToMessageStruct();
  EXPECT_EQ(r->structVersion, 2);
  EXPECT_STREQ(r->message, "Ping");
  // These comparisons are between addresses: the record borrows the object's text and copies
  // nothing.
  EXPECT_EQ(r->requestID, m.requestID.c_str());
  EXPECT_EQ(r->targetType, m.targetType.c_str());
  EXPECT_EQ(r->xmlData, m.xmlData.c_str());
  EXPECT_EQ(r->isAsync, 1);
  EXPECT_EQ(r->enableLog, 0);
  EXPECT_EQ(r->mainThread, 1);
  EXPECT_EQ(r->isMsgExternal, 1);
  EXPECT_EQ(r->padding1, 0);
  // The three bytes are combined with OR, so the result is zero exactly when all of them are.
  EXPECT_EQ(r->padding2[0] | r->padding2[1] | r->padding2[2], 0);
  // Repeated calls return the same record, so a second conversion overwrites what an earlier
  // pointer shows.
  EXPECT_EQ(m.convertToMessageStruct(), r);
  // After a change the record has to be converted again. An empty request ID is passed as "" and
  // not as null.
  m.requestID.clear();
  EXPECT_STREQ(m.convertToMessageStruct()->requestID, "");
}

TEST(MessageObject, FromRecordHonoursStructVersionForRequestID) {
  // The request ID is read from version 2 on: 2 and 3 give "r-1", while 1, 0 and -5 give an empty
  // string. The negative row makes sure that the version is compared as a signed number. The other
  // fields are read for every version.
  struct Case {
    int32_t version;
    char const* expected;
  } const cases[] = {{2, "r-1"}, {3, "r-1"}, {1, ""}, {0, ""}, {-5, ""}};
  for (auto const& c : cases) {
    IncomingRecord in("Ping", "payload");
    in.target("Applet", "t", "1.0", "inst").source("s", "2.0", "si").requestID("r-1", c.version);
    MessageObject m(*in.get());
    EXPECT_EQ(m.requestID, c.expected) << "structVersion " << c.version;
    EXPECT_EQ(m.targetInstanceID, "inst");
    EXPECT_EQ(m.sourceVersion, "2.0");
    EXPECT_EQ(m.xmlData, "payload");
  }
}

TEST(MessageObject, FromRecordFlagsAndNullRequestID) {
  IncomingRecord in("Ping", "");
  MessageStruct* r = in.get();
  // In contrast to the request ID, isMsgExternal is honoured for version 1 too.
  r->structVersion = 1;
  r->isMsgExternal = 1;
  r->isAsync = 7;  // any non-zero byte is true
  r->enableLog = 0;
  MessageObject v1(*r);
  EXPECT_TRUE(v1.isMsgExternal);
  EXPECT_TRUE(v1.isAsync);
  EXPECT_FALSE(v1.enableLog);
  EXPECT_FALSE(v1.mainThread);
  r->structVersion = 2;
  // The version promises a request ID but the pointer is null. This must yield an empty string,
  // since building a std::string from null is undefined.
  r->requestID = nullptr;
  MessageObject v2(*r);
  EXPECT_EQ(v2.requestID, "");
}

TEST(MessageObject, IsValidMessageStruct) {
  EXPECT_FALSE(MessageObject::IsValidMessageStruct(nullptr));
  // Empty texts are valid; it is null that makes a record invalid.
  IncomingRecord in("", "");
  EXPECT_TRUE(MessageObject::IsValidMessageStruct(in.get()));
  // Pointers to members let one loop null the nine required texts one after another.
  char const* MessageStruct::*const texts[] = {
      &MessageStruct::targetType,       &MessageStruct::targetID, &MessageStruct::targetVersion,
      &MessageStruct::targetInstanceID, &MessageStruct::sourceID, &MessageStruct::sourceVersion,
      &MessageStruct::sourceInstanceID, &MessageStruct::message,  &MessageStruct::xmlData};
  for (auto field : texts) {
    // get() restores all fields, so in each round exactly one pointer is null. The final check
    // relies on this as well.
    MessageStruct* r = in.get();
    r->*field = nullptr;
    EXPECT_FALSE(MessageObject::IsValidMessageStruct(r));
  }
  MessageStruct* r = in.get();
  // requestID is not among the required texts, so null is accepted here together with version 1.
  r->requestID = nullptr;
  r->structVersion = 1;
  EXPECT_TRUE(MessageObject::IsValidMessageStruct(r));
}

}  // namespace
