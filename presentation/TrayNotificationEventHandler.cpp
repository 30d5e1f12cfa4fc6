#include "presentation/TrayNotificationEventHandler.h"

#include "presentation/NimbrelUtils.h"

TrayNotificationEventHandler* TrayNotificationEventHandler::initWithParent(
    TrayMessageContract* parent) {
  setContract(parent);
  return this;
}

void TrayNotificationEventHandler::notificationClicked(char const* /*clickContext*/) {
  if (TrayMessageContract* target = contract()) {
    target->onTrayAction();
  }
}

TrayMessageContract* TrayNotificationEventHandler::contract() const {
  return mContract.load();
}

void TrayNotificationEventHandler::setContract(TrayMessageContract* contract) {
  mContract.store(contract);
}
