#include "presentation/SandboxNotificationService.h"

#include <utility>

namespace ondrel::internal {

SandboxNotificationService::SandboxNotificationService(std::unique_ptr<NotificationService> portal,
                                                       std::unique_ptr<NotificationService> daemon)
    : mPortal(std::move(portal)), mDaemon(std::move(daemon)) {}

bool SandboxNotificationService::isRunning() {
  return mPortal->isRunning() || mDaemon->isRunning();
}

std::uint32_t SandboxNotificationService::notify(ServiceNotification const& notification,
                                                 ClickHandler onClick) {
  NotificationService& service = mPortal->isRunning() ? *mPortal : *mDaemon;
  return service.notify(notification, std::move(onClick));
}

void SandboxNotificationService::closeAllDelivered() {
  mPortal->closeAllDelivered();
  mDaemon->closeAllDelivered();
}

void SandboxNotificationService::withdrawClicks() {
  mPortal->withdrawClicks();
  mDaemon->withdrawClicks();
}

}  // namespace ondrel::internal
