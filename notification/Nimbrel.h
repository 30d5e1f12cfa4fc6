// Nimbrel — the extension's message manager: the one concrete ProcessMessageManager.
//
// initialize takes over the host's callbacks and identity (through the base) and registers the
// notification commands. The single instance is created on first use by a thread-safe one-time
// construction and destroyed by static destruction when the library is unloaded.
#pragma once

#include "extension/ProcessMessageManager.h"

class Nimbrel : public ProcessMessageManager {
 public:
  static Nimbrel* GetInstance();

  ~Nimbrel() override;
  bool initialize(char const* argumentsXml, InitializationStructure* init) override;

 private:
  Nimbrel();
};
