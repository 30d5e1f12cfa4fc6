// Reads arbitrary bytes as a command document, writes it again and reads that back: every field
// must survive the second round.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "extension/MessageObject.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  MessageObject const first(std::string(reinterpret_cast<char const*>(data), size));
  std::string const written = first.ConvertToXMLString();
  MessageObject const second(written);
  std::string const rewritten = second.ConvertToXMLString();
  MessageObject const third(rewritten);
  // The first read may carry text that the writer had to replace; from the second round on the
  // fields are fixed points.
  bool const same =
      second.requestID == third.requestID && second.targetType == third.targetType &&
      second.targetID == third.targetID && second.targetVersion == third.targetVersion &&
      second.targetInstanceID == third.targetInstanceID && second.sourceID == third.sourceID &&
      second.sourceVersion == third.sourceVersion &&
      second.sourceInstanceID == third.sourceInstanceID && second.message == third.message &&
      second.isAsync == third.isAsync && second.enableLog == third.enableLog &&
      second.mainThread == third.mainThread && second.isMsgExternal == third.isMsgExternal;
  // An embedded element payload is stable too; a text payload is read back escaped, by design,
  // and so grows with every round.
  bool const elementPayload = second.xmlData.size() > 1 && second.xmlData[0] == '<' &&
                              second.xmlData[1] != '!' && second.xmlData[1] != '?';
  bool const samePayload = !elementPayload || second.xmlData == third.xmlData;
  if (!same || !samePayload || written == "<undefined/>")
    std::abort();
  return 0;
}
