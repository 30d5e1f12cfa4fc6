/*
 * Keeps one lazily created gateway for the whole process; after FreeInstance the next GetInstance
 * builds a new one, which has no callbacks until registerHost is called.
 */
#include "extension/ExternalGateway.h"

#include "extension/MessageObject.h"

ExternalGateway* ExternalGateway::_instance = nullptr;

ExternalGateway* ExternalGateway::GetInstance() {
  if (_instance == nullptr)
    _instance = new ExternalGateway();
  return _instance;
}

bool ExternalGateway::FreeInstance() {
  if (_instance == nullptr)
    return false;
  delete _instance;
  _instance = nullptr;
  return true;
}

std::string ExternalGateway::handleMessage(MessageObject& message) {
  return sendMessageToCore(message);
}
