/*
 * Both FieldsOf overloads flatten their record into the same aggregate, so records of either type
 * compare with one ==, and PrintTo writes that aggregate on a single line.
 */
#include "tests/support/MessageFields.h"

namespace ondrel::testing {

MessageFields FieldsOf(MessageObject const& m) {
  // Values reach MessageFields by position, so this order must follow its member declarations; two
  // swapped strings would still compile.
  return {m.targetType,    m.targetID,         m.targetVersion, m.targetInstanceID, m.sourceID,
          m.sourceVersion, m.sourceInstanceID, m.requestID,     m.message,          m.xmlData,
          m.isAsync,       m.enableLog,        m.mainThread,    m.isMsgExternal};
}

MessageFields FieldsOf(SentMessage const& m) {
  // Comparing with 0 yields the bool that brace initialization needs, since it rejects narrowing
  // an integer, and makes 2 equal to 1.
  return {m.targetType,    m.targetID,         m.targetVersion,   m.targetInstanceID,  m.sourceID,
          m.sourceVersion, m.sourceInstanceID, m.requestID,       m.message,           m.xmlData,
          m.isAsync != 0,  m.enableLog != 0,   m.mainThread != 0, m.isMsgExternal != 0};
}

void PrintTo(MessageFields const& f, std::ostream* out) {
  *out << "{targetType=\"" << f.targetType << "\" targetID=\"" << f.targetID
       << "\" targetVersion=\"" << f.targetVersion << "\" targetInstanceID=\"" << f.targetInstanceID
       << "\" sourceID=\"" << f.sourceID << "\" sourceVersion=\"" << f.sourceVersion
       << "\" sourceInstanceID=\"" << f.sourceInstanceID << "\" requestID=\"" << f.requestID
       << "\" message=\"" << f.message << "\" xmlData=\"" << f.xmlData << "\" isAsync=" << f.isAsync
       << " enableLog=" << f.enableLog << " mainThread=" << f.mainThread
       << " isMsgExternal=" << f.isMsgExternal << "}";
}

}  // namespace ondrel::testing
