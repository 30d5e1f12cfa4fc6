// The entry point of libondrel-desktop.so: the desktop controller, made from the context that
// the library's bridge hands over. No exception leaves it.
#include <exception>

#include "extension/Export.h"
#include "extension/ExtensionLog.h"
#include "presentation/TrayNotificationController.h"

extern "C" ONDREL_EXPORT NotificationController* ondrel_desktop_make_controller(
    NotificationControllerContext const* context) {
  if (context == nullptr) {
    return nullptr;
  }
  try {
    return TrayNotificationController::makeDesktop(*context).release();
  } catch (std::exception const& error) {
    ondrel::internal::ExtensionLog(30, "TrayNotificationController",
                                   "no notification controller: %s", error.what());
  } catch (...) {
    ondrel::internal::ExtensionLog(30, "TrayNotificationController", "no notification controller");
  }
  return nullptr;
}
