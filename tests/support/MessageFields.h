// MessageFields — the fourteen fields of a message record as one value that compares and prints
// whole, so that a test compares two records in one expectation and a failure names the fields
// that differ. Made from a MessageObject or from what the test host received (SentMessage: the
// flag bytes count as true when not zero; the record's other bookkeeping stays out).
#pragma once

#include <ostream>
#include <string>

#include "extension/MessageObject.h"
#include "tests/support/TestHost.h"

namespace ondrel::testing {

struct MessageFields {
  std::string targetType, targetID, targetVersion, targetInstanceID;
  std::string sourceID, sourceVersion, sourceInstanceID;
  std::string requestID, message, xmlData;
  bool isAsync = false, enableLog = false, mainThread = false, isMsgExternal = false;

  bool operator==(MessageFields const&) const = default;
};

MessageFields FieldsOf(MessageObject const& message);
MessageFields FieldsOf(SentMessage const& message);

// gtest's printer: every field by name.
void PrintTo(MessageFields const& fields, std::ostream* out);

}  // namespace ondrel::testing
