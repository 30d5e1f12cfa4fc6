// The entry point of libondrel-desktop.so. The layer's code asks Nimbrel::GetInstance() for the
// manager's resource folder; inside the module that call answers the manager libondrel.so
// handed over here, so the module never makes a manager of its own.
#include <atomic>
#include <exception>

#include "extension/Export.h"
#include "extension/ExtensionLog.h"
#include "notification/Nimbrel.h"
#include "presentation/TrayNotificationController.h"

namespace {

std::atomic<Nimbrel*> gManager{nullptr};

}  // namespace

Nimbrel& Nimbrel::GetInstance() {
  return *gManager.load();
}

extern "C" ONDREL_EXPORT NotificationController* ondrel_desktop_make_controller(Nimbrel* manager) {
  if (manager == nullptr) {
    return nullptr;
  }
  gManager.store(manager);
  try {
    return TrayNotificationController::makeDesktop().release();
  } catch (std::exception const& error) {
    ondrel::internal::ExtensionLog(30, "TrayNotificationController",
                                   "no notification controller: %s", error.what());
  } catch (...) {
    ondrel::internal::ExtensionLog(30, "TrayNotificationController", "no notification controller");
  }
  return nullptr;
}
