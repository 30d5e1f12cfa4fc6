// NotificationRoad — which notification service the desktop controller hands its notifications
// to: the desktop's notification daemon (DesktopNotificationService) or the notification portal
// (PortalNotificationService), as the setting and the sandbox decide.
//
// The setting, ONDREL_NOTIFICATION_ROAD:
//   portal                    the portal only;
//   daemon                    the daemon only;
//   auto, empty or unset      inside a sandbox the portal, and the daemon when the portal is not
//                             there (SandboxNotificationService); outside one the daemon only.
// Any other value counts as auto, with a log line. The host reads the same setting.
// A sandbox is detected as the portal detects one: /.flatpak-info can be read (Flatpak), or SNAP
// is set and not empty (Snap).
//
// Threads: any; connectSession() reads the environment and the file system when it is called.
#pragma once

#include <memory>
#include <string>

#include "presentation/NotificationService.h"

namespace ondrel::internal {

class NotificationRoad {
 public:
  enum class Road { kAuto, kPortal, kDaemon };

  static constexpr char const* kVariable = "ONDREL_NOTIFICATION_ROAD";
  static constexpr char const* kFlatpakInfo = "/.flatpak-info";

  // The road a value of the setting names (null: unset).
  static Road fromSetting(char const* value);
  // Inside a sandbox: the file `flatpakInfo` can be read, or `snap` (the value of SNAP, null when
  // unset) is not empty.
  static bool sandboxed(char const* flatpakInfo, char const* snap);
  // The service for `road` on the bus at `address` (empty: no bus, never running); kAuto is
  // decided by `sandboxed`.
  static std::unique_ptr<NotificationService> connect(std::string const& address, Road road,
                                                      bool sandboxed);
  // The service for this process: the session bus, the setting, and its own sandbox.
  static std::unique_ptr<NotificationService> connectSession();
};

}  // namespace ondrel::internal
