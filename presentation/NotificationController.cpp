// The factory registry: one process-wide slot guarded by a mutex, so that the desktop code can
// register while a bridge asks for a controller. With the desktop build the slot starts out
// holding the desktop module's factory, which loads the module only when it is first called.
#include "presentation/NotificationController.h"

#include <utility>

#include "utils/Mutex.h"
#include "utils/MutexLock.h"
#include "utils/ThreadAnnotations.h"

#ifdef ONDREL_WITH_DESKTOP
#include "presentation/DesktopModule.h"
#endif

namespace {

NotificationController::Factory initialFactory() {
#ifdef ONDREL_WITH_DESKTOP
  return [](NotificationControllerContext const& context) {
    return ondrel::internal::DesktopModule::process().makeController(context);
  };
#else
  return {};
#endif
}

struct FactorySlot {
  ondrel::internal::Mutex mutex;
  NotificationController::Factory factory GUARDED_BY(mutex) = initialFactory();
};

FactorySlot& factorySlot() {
  static FactorySlot slot;
  return slot;
}

}  // namespace

void NotificationController::setFactory(Factory factory) {
  FactorySlot& slot = factorySlot();
  ondrel::internal::MutexLock lock(slot.mutex);
  slot.factory = std::move(factory);
}

std::unique_ptr<NotificationController> NotificationController::make(
    NotificationControllerContext const& context) {
  Factory factory;
  {
    FactorySlot& slot = factorySlot();
    ondrel::internal::MutexLock lock(slot.mutex);
    factory = slot.factory;
  }
  // Called outside the lock: a factory may take long (it may start a UI thread).
  if (!factory) {
    return nullptr;
  }
  return factory(context);
}
