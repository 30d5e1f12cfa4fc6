// SandboxNotificationService — the notification service of an application inside a Flatpak or
// Snap sandbox: the notification portal while it is there, the desktop's notification daemon
// otherwise (a sandbox whose bus lets it talk to the daemon).
//
// Each notification goes to the portal when the portal is running (or can be started), to the
// daemon when only the daemon is; each one's click comes back through the service that showed
// it. Running: either is. closeAllDelivered closes what either delivered, withdrawClicks takes
// the click from what either delivered. The built-in display
// ("Mist") is reported disabled.
//
// Ownership: owns both services.
// Threads: as the two services: every member may be called from any thread.
#pragma once

#include <memory>

#include "presentation/NotificationService.h"

namespace ondrel::internal {

class SandboxNotificationService final : public NotificationService {
 public:
  SandboxNotificationService(std::unique_ptr<NotificationService> portal,
                             std::unique_ptr<NotificationService> daemon);

  bool isRunning() override;
  bool isMistEnabled() override { return false; }
  std::uint32_t notify(ServiceNotification const& notification, ClickHandler onClick) override;
  void closeAllDelivered() override;
  void withdrawClicks() override;

 private:
  std::unique_ptr<NotificationService> mPortal;
  std::unique_ptr<NotificationService> mDaemon;
};

}  // namespace ondrel::internal
