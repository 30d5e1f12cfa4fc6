// The factory registry: one process-wide slot guarded by a mutex, so that the desktop code can
// register while a bridge asks for a controller.
#include "presentation/NotificationController.h"

#include <mutex>
#include <utility>

namespace {

std::mutex& factoryMutex() {
  static std::mutex mutex;
  return mutex;
}

NotificationController::Factory& factorySlot() {
  static NotificationController::Factory factory;
  return factory;
}

}  // namespace

void NotificationController::setFactory(Factory factory) {
  std::lock_guard<std::mutex> lock(factoryMutex());
  factorySlot() = std::move(factory);
}

std::unique_ptr<NotificationController> NotificationController::make() {
  Factory factory;
  {
    std::lock_guard<std::mutex> lock(factoryMutex());
    factory = factorySlot();
  }
  // Called outside the lock: a factory may take long (it may start a UI thread).
  if (!factory) {
    return nullptr;
  }
  return factory();
}
