// ExternalGatewayBase — the host gateway: copies of the host's callbacks and the operations that
// send a MessageObject through the host's send callback.
//
// A plain value type that owns nothing; each manager holds one. Sends run synchronously on the
// caller's thread; the gateway itself keeps no mutable state while sending, so one gateway may
// send on several threads at once once registered. registerHost must not race with sends.
#pragma once

#include <string>

#include "extension/Export.h"
#include "extension/HostInterface.h"

class MessageObject;

class ONDREL_EXPORT ExternalGatewayBase {
 public:
  ExternalGatewayBase() = default;

  // Copies the record's fields 2 to 5. False (and nothing changed) for null.
  bool registerHost(InitializationStructure* init);

  // Sends through the host and returns a copy of the reply text; empty without a host or for a
  // null reply. A release function set by the host is called once, after the copy, and never
  // for a null reply.
  std::string sendMessage(MessageObject const& message);
  std::string sendMessageToHost(MessageObject const& message);
  // Set message.targetType to "Core" / "ProcessExe" in the caller's object, then send.
  std::string sendMessageToCore(MessageObject& message);
  std::string sendMessageToProcContainer(MessageObject& message);

  SendMessageFnPtr mSendMessageFnPtr = nullptr;
  LogMessageFnPtr mLogMessageFnPtr = nullptr;
  void* mHostEntry3 = nullptr;
  void* mHostEntry4 = nullptr;
};
