// TrayNotificationEventHandler — the notification controller's delegate: turns a click that the
// controller reports into TrayMessageContract::onTrayAction of its contract.
//
// Ownership: the contract is not owned. The bridge makes one handler that lives as long as the
// process. Threads: the contract is held atomically, so initWithParent/setContract (request
// threads) may race with notificationClicked (the controller's UI thread); a click goes to the
// contract set before or after, never to a torn value.
#pragma once

#include <atomic>

#include "presentation/NotificationController.h"

class TrayMessageContract;

class TrayNotificationEventHandler final : public TrayNotificationDelegate {
 public:
  TrayNotificationEventHandler() = default;

  // Stores `parent` as the contract (may be null) and returns this handler.
  TrayNotificationEventHandler* initWithParent(TrayMessageContract* parent);

  // Ignores the click context and calls onTrayAction of the contract; nothing without one.
  void notificationClicked(char const* clickContext) override;

  TrayMessageContract* contract() const;
  void setContract(TrayMessageContract* contract);

 private:
  std::atomic<TrayMessageContract*> mContract{nullptr};
};
