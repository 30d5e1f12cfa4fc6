// NotificationRoad — which NotificationService the container shows its notifications through:
// the desktop's notification daemon (FreedesktopNotifications) or the notification portal
// (PortalNotifications), as the setting and the sandbox decide. The library's older road reads
// the same setting and detects a sandbox the same way, so the host and the extension it loads
// always take the same road.
//
// The setting, ONDREL_NOTIFICATION_ROAD:
//   portal                  the portal only;
//   daemon                  the daemon only;
//   auto, empty or unset    inside a sandbox the portal, and the daemon when no portal is there;
//                           outside one the daemon only.
// Any other value counts as auto. A sandbox is detected as the portal detects one: /.flatpak-info
// can be read (Flatpak), or SNAP is set and not empty (Snap).
//
// Stateless; any thread. Session() reads the environment and the file system when called.
#pragma once

#include <memory>
#include <vector>

#include "host/peers/container/NotificationService.h"

namespace ondrel::host {

class NotificationRoad {
 public:
  enum class Road { Auto, Portal, Daemon };

  static constexpr char const* kVariable = "ONDREL_NOTIFICATION_ROAD";
  static constexpr char const* kFlatpakInfo = "/.flatpak-info";

  // The road a value of the setting names (null: unset).
  static Road FromSetting(char const* value);
  // Inside a sandbox: the file `flatpakInfo` can be read, or `snap` (SNAP's value, null when
  // unset) is not empty.
  [[nodiscard]] static bool Sandboxed(char const* flatpakInfo, char const* snap);
  // The services to try, in order, until one connects: the portal and then the daemon for Auto
  // inside a sandbox, the portal alone for Portal, the daemon alone otherwise.
  static std::vector<std::unique_ptr<NotificationService>> Candidates(Road road, bool sandboxed);
  // Candidates() for this process: its setting and its own sandbox.
  static std::vector<std::unique_ptr<NotificationService>> Session();
};

}  // namespace ondrel::host
