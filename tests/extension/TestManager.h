// A manager of the tests' own, with handlers that record what they receive.
#pragma once

#include <stdexcept>
#include <string>

#include "extension/ProcessMessageManager.h"

namespace ondrel::testing {

// A test stores one of the handlers in the manager's static maps, sends a message through the
// entry point and then reads what was recorded here. The manager may be bound in the map entry or
// found through the instance registry.
class TestManager : public ProcessMessageManager {
 public:
  // The flag, if given, is written by the destructor and must therefore outlive the manager.
  explicit TestManager(bool* destroyed = nullptr) : mDestroyed(destroyed) {}
  ~TestManager() override {
    if (mDestroyed != nullptr)
      *mDestroyed = true;
  }

  // The result is built from a std::string, so the host gets a copy with a release function.
  ProcessMessageOutput Echo(std::string const& payload) {
    lastPayload = payload;
    ++calls;
    return ProcessMessageOutput("echo:" + payload);
  }
  // The result is built from a literal, so the host gets the constant itself and nothing to
  // release.
  ProcessMessageOutput Literal(std::string const& payload) {
    lastPayload = payload;
    ++calls;
    return ProcessMessageOutput("Success");
  }
  ProcessMessageOutput Whole(MessageObject const& message) {
    lastMessage = message;
    ++calls;
    return ProcessMessageOutput("whole:" + message.message);
  }
  // Stands for a handler that fails; the exception has to be caught before it reaches the host.
  ProcessMessageOutput Throws(std::string const&) { throw std::runtime_error("handler failed"); }

  // The maps hold handlers as pointers to members of the base class. static_cast may convert a
  // pointer to a member of the derived class to that type, but calling it is valid only on an
  // object that really is a TestManager.
  static PayloadMapper::Function Payload(
      ProcessMessageOutput (TestManager::*f)(std::string const&)) {
    return static_cast<PayloadMapper::Function>(f);
  }
  // Does the same for handlers that take the whole message instead of its payload.
  static MessageObjectMapper::Function Record(
      ProcessMessageOutput (TestManager::*f)(MessageObject const&)) {
    return static_cast<MessageObjectMapper::Function>(f);
  }

  std::string lastPayload;
  MessageObject lastMessage;
  int calls = 0;

 private:
  bool* mDestroyed;
};

// Removes the handler entries a test registered, whatever happens in the test.
class HandlerCleanup {
 public:
  explicit HandlerCleanup(std::initializer_list<std::string> names) : mNames(names) {}
  ~HandlerCleanup() {
    // The guard is not told which map a name was put in, so it erases from both; erasing an absent
    // name does nothing. Entries may point to a manager on the test's stack and must not stay
    // behind for later tests.
    for (auto const& n : mNames) {
      ProcessMessageManager::mFunctionMapper.erase(n);
      ProcessMessageManager::mFunctionMessageObjectMapper.erase(n);
    }
  }

 private:
  std::vector<std::string> mNames;
};

}  // namespace ondrel::testing
