/*
 * The setting's text and the sandbox test become a road, and the road becomes a service object
 * ready for use. connectSession() gathers the inputs from the process and hands them to connect(),
 * which makes the decision from its arguments alone. No state is kept, so each call judges the
 * environment afresh and opens new connections.
 */
#include "presentation/NotificationRoad.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "extension/ExtensionLog.h"
#include "presentation/DesktopNotificationService.h"
#include "presentation/NotificationBusClient.h"
#include "presentation/PortalNotificationService.h"
#include "presentation/SandboxNotificationService.h"

namespace ondrel::internal {

NotificationRoad::Road NotificationRoad::fromSetting(char const* value) {
  if (value == nullptr || *value == '\0' || std::strcmp(value, "auto") == 0) {
    return Road::kAuto;
  }
  if (std::strcmp(value, "portal") == 0) {
    return Road::kPortal;
  }
  if (std::strcmp(value, "daemon") == 0) {
    return Road::kDaemon;
  }
  ExtensionLog(30, "NotificationRoad", "%s: unknown road %s, taken as auto", kVariable, value);
  return Road::kAuto;
}

bool NotificationRoad::sandboxed(char const* flatpakInfo, char const* snap) {
  return access(flatpakInfo, R_OK) == 0 || (snap != nullptr && *snap != '\0');
}

std::unique_ptr<NotificationService> NotificationRoad::connect(std::string const& address,
                                                               Road road, bool sandboxed) {
  // Each service takes over the connection it is given, so the sandbox case calls this twice to
  // get two separate ones. An empty address gives null, which leaves the service built but without
  // a bus.
  auto connection = [&address] {
    return address.empty() ? nullptr : NotificationBusClient::connect(address);
  };
  if (road == Road::kAuto && sandboxed) {
    ExtensionLog(10, "NotificationRoad", "in a sandbox: the notification portal first");
    return std::make_unique<SandboxNotificationService>(
        std::make_unique<PortalNotificationService>(connection()),
        std::make_unique<DesktopNotificationService>(connection()));
  }
  if (road == Road::kPortal) {
    return std::make_unique<PortalNotificationService>(connection());
  }
  // Reached by kDaemon, and by kAuto outside a sandbox.
  return std::make_unique<DesktopNotificationService>(connection());
}

std::unique_ptr<NotificationService> NotificationRoad::connectSession() {
  return connect(NotificationBusClient::sessionAddress(), fromSetting(std::getenv(kVariable)),
                 sandboxed(kFlatpakInfo, std::getenv("SNAP")));
}

}  // namespace ondrel::internal
