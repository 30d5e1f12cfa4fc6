/*
 * Passes messages to the host through callbacks copied by registerHost; the sending variants all
 * end in sendMessage, which turns the object into its boundary record and returns its own copy of
 * the reply.
 */
#include "extension/ExternalGatewayBase.h"

#include "extension/MessageObject.h"

bool ExternalGatewayBase::registerHost(InitializationStructure* init) {
  if (init == nullptr)
    return false;
  mSendMessageFnPtr = init->sendMessageFnPtr;
  mLogMessageFnPtr = init->logMessageFnPtr;
  mHostEntry3 = init->hostEntry3;
  mHostEntry4 = init->hostEntry4;
  return true;
}

std::string ExternalGatewayBase::sendMessage(MessageObject const& message) {
  SendMessageFnPtr send = mSendMessageFnPtr;
  if (send == nullptr)
    return {};
  ReleaseFnPtr release = nullptr;
  char const* reply = send(message.convertToMessageStruct(), &release);
  if (reply == nullptr)
    return {};
  // Copied first, because the reply may be gone once release has run.
  std::string copy(reply);
  if (release != nullptr)
    release(reply);
  return copy;
}

std::string ExternalGatewayBase::sendMessageToHost(MessageObject const& message) {
  return sendMessage(message);
}

std::string ExternalGatewayBase::sendMessageToCore(MessageObject& message) {
  // Stays changed in the caller's object after the send.
  message.targetType = "Core";
  return sendMessage(message);
}

std::string ExternalGatewayBase::sendMessageToProcContainer(MessageObject& message) {
  message.targetType = "ProcessExe";
  return sendMessage(message);
}
