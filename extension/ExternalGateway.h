// ExternalGateway — a process-wide gateway object offered to callers that have no manager.
// Nothing registers it with the host: until a caller calls registerHost on it, everything sent
// through it returns the empty text. GetInstance and FreeInstance are not synchronized; call
// them from one thread.
#pragma once

#include "extension/ExternalGatewayBase.h"

class ONDREL_EXPORT ExternalGateway : public ExternalGatewayBase {
 public:
  // Created without callbacks on first use.
  static ExternalGateway* GetInstance();
  // Deletes the process-wide gateway; false when there is none.
  static bool FreeInstance();

  // sendMessageToCore(message).
  std::string handleMessage(MessageObject& message);

  static ExternalGateway* _instance;
};
