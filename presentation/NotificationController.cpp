// The factory registry: one process-wide slot guarded by a mutex, so that the desktop code can
// register while a bridge asks for a controller. With the desktop build the slot starts out
// holding the desktop module's factory, which loads the module only when it is first called.
#include "presentation/NotificationController.h"

#include <mutex>
#include <utility>

#ifdef ONDREL_WITH_DESKTOP
#include "presentation/DesktopModule.h"
#endif

namespace {

std::mutex& factoryMutex() {
  static std::mutex mutex;
  return mutex;
}

NotificationController::Factory initialFactory() {
#ifdef ONDREL_WITH_DESKTOP
  return [](NotificationControllerContext const& context) {
    return ondrel::internal::DesktopModule::process().makeController(context);
  };
#else
  return {};
#endif
}

NotificationController::Factory& factorySlot() {
  static NotificationController::Factory factory = initialFactory();
  return factory;
}

}  // namespace

void NotificationController::setFactory(Factory factory) {
  std::lock_guard<std::mutex> lock(factoryMutex());
  factorySlot() = std::move(factory);
}

std::unique_ptr<NotificationController> NotificationController::make(
    NotificationControllerContext const& context) {
  Factory factory;
  {
    std::lock_guard<std::mutex> lock(factoryMutex());
    factory = factorySlot();
  }
  // Called outside the lock: a factory may take long (it may start a UI thread).
  if (!factory) {
    return nullptr;
  }
  return factory(context);
}
