// CommandDocument — the XML form of a message record that the host's session speaks on its
// standard input and output: root "command" with the children requestID, targetType, targetID,
// targetVersion, targetInstanceID, sourceID, sourceVersion, sourceInstanceID, message, isAsync,
// enableLog, mainThread, isMsgExternal and xmlData. A payload that is a well-formed document is
// embedded as its root element; any other payload is escaped text.
//
// Reading accepts the children in any order; a missing targetType reads as "Invalid", flags are
// true exactly when their text is "true" (enableLog: false exactly when "false"). Stateless.
#pragma once

#include <string>

#include "host/model/HostMessage.h"

namespace ondrel::host {

class CommandDocument {
 public:
  // False when text is not a well-formed document with root element "command".
  [[nodiscard]] static bool Read(std::string const& text, HostMessage& out);
  // The document on one line (no line breaks are added), without XML declaration.
  static std::string Write(HostMessage const& message);
};

}  // namespace ondrel::host
