// HostMessage — one message record as the host handles it: the owned-string form of the
// boundary record MessageStruct (extension/HostInterface.h), with a view that borrows its texts.
// A plain value; one thread at a time per object.
#pragma once

#include <string>

#include "extension/HostInterface.h"

namespace ondrel::host {

struct HostMessage {
  std::string requestID;
  std::string targetType;
  std::string targetID;
  std::string targetVersion;
  std::string targetInstanceID;
  std::string sourceID;
  std::string sourceVersion;
  std::string sourceInstanceID;
  std::string message;
  std::string xmlData;
  bool isAsync = false;
  bool enableLog = true;
  bool mainThread = false;
  bool isMsgExternal = false;

  // Copies a boundary record; null texts become empty.
  static HostMessage FromRecord(MessageStruct const& record);
  // The reply record to `request` (targetType "Reply", source and target swapped, the same
  // requestID and command) carrying `payload`.
  static HostMessage ReplyTo(HostMessage const& request, std::string payload);
  // A boundary record (structVersion 2) that points into this object's strings: valid while
  // the object lives and its strings are unchanged.
  MessageStruct record() const;
};

// A reply handed back through the boundary: a malloc'd copy of `reply` with *release set to the
// function that frees it; null (and *release untouched) when no memory is left.
char const* HandOverReply(std::string const& reply, ReleaseFnPtr* release);

}  // namespace ondrel::host
