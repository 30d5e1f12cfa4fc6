// For programs that link the desktop layer in (tests and benchmarks, through ondrel_testing):
// the desktop controller is registered at start, in the place of the module that libondrel.so
// loads.
#include "presentation/TrayNotificationController.h"

namespace {

bool const kFactoryRegistered = [] {
  NotificationController::setFactory(&TrayNotificationController::makeDesktop);
  return true;
}();

}  // namespace
