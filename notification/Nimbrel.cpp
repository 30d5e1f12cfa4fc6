#include "notification/Nimbrel.h"

Nimbrel* Nimbrel::GetInstance() {
  static Nimbrel instance;
  return &instance;
}

Nimbrel::Nimbrel() = default;
Nimbrel::~Nimbrel() = default;

bool Nimbrel::initialize(char const* argumentsXml, InitializationStructure* init) {
  return ProcessMessageManager::initialize(argumentsXml, init);
}

ProcessMessageManager* GetMessageManager() { return Nimbrel::GetInstance(); }
