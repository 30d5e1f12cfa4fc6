/*
 * Turns the setting and two sandbox signs into an ordered list of newly built, still unconnected
 * services; only Session() reads the environment, so the other functions depend on their arguments
 * and, in Sandboxed(), on one file check.
 */
#include "host/peers/container/NotificationRoad.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "host/peers/container/FreedesktopNotifications.h"
#include "host/peers/container/PortalNotifications.h"

namespace ondrel::host {

NotificationRoad::Road NotificationRoad::FromSetting(char const* value) {
  // The match is exact and case-sensitive: "Portal" ends up as Auto.
  if (value != nullptr && std::strcmp(value, "portal") == 0)
    return Road::Portal;
  if (value != nullptr && std::strcmp(value, "daemon") == 0)
    return Road::Daemon;
  return Road::Auto;
}

bool NotificationRoad::Sandboxed(char const* flatpakInfo, char const* snap) {
  return access(flatpakInfo, R_OK) == 0 || (snap != nullptr && *snap != '\0');
}

std::vector<std::unique_ptr<NotificationService>> NotificationRoad::Candidates(Road road,
                                                                               bool sandboxed) {
  std::vector<std::unique_ptr<NotificationService>> services;
  // Push order is the order of trying. Auto with sandboxed true passes both tests and gives
  // portal, daemon; each other case passes one, so the list is never empty.
  if (road == Road::Portal || (road == Road::Auto && sandboxed))
    services.push_back(std::make_unique<PortalNotifications>());
  if (road == Road::Daemon || road == Road::Auto)
    services.push_back(std::make_unique<FreedesktopNotifications>());
  return services;
}

std::vector<std::unique_ptr<NotificationService>> NotificationRoad::Session() {
  return Candidates(FromSetting(std::getenv(kVariable)),
                    Sandboxed(kFlatpakInfo, std::getenv("SNAP")));
}

}  // namespace ondrel::host
