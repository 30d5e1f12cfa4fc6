// TrayNotificationPresenter — where the notification manager hands a prepared notification to be
// put on the desktop. The manager's layer owns this interface so that it never names the layer
// above it: the presentation bridge implements it and registers it with Nimbrel::setPresenter
// when the library assembles its manager (GetMessageManager, presentation/GetMessageManager.cpp).
// Clicks travel the other way, downwards, as plain calls of Nimbrel::triggerClickAction.
//
// Ownership: not owned by the manager; a registered presenter must stay alive while it is
// registered. Threads: showTrayNotificationOS runs on the request thread that prepared the
// notification, on many threads at once; the record is valid only for the call.
#pragma once

#include "notification/TrayNotificationData.h"

class TrayNotificationPresenter {
 public:
  // Shows the prepared `record` (title and message); nothing is reported back. The name is the
  // presentation bridge's operation that it stands for, NimbrelUtils::showTrayNotificationOS.
  virtual void showTrayNotificationOS(TrayNotificationData& record) = 0;

 protected:
  ~TrayNotificationPresenter() = default;
};
