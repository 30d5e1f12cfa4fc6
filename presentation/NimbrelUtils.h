// The presentation bridge: puts a prepared notification on the desktop and routes clicks on it
// back to the service.
//
// TrayMessageContract — the one operation through which clicks reach the service.
// NimbrelUtilsMac     — the contract that forwards to Nimbrel::triggerClickAction() (the
//                       class keeps the name it has in the interface on every platform).
// NimbrelUtils        — the bridge. On platform version 10.8 and later it hands title and
//                       message to the container ("SendMsgtoNotificationCenter"); on older
//                       versions it drives a NotificationController (presentation/
//                       NotificationController.h) made by the registered factory, whose clicks
//                       come back through a TrayNotificationEventHandler and the contract.
//
// The platform version is read once, when the bridge is constructed. Without a controller
// (no factory registered, or it could make none) the older road shows nothing, quietly.
//
// Ownership: the bridge is a process-wide singleton. The controller, the event handler and the
// contract live as long as the process and are kept when the bridge is freed.
//
// Threads: GetInstance and showTrayNotificationOS may be called on many threads at once; the
// bridge drives its controller one call sequence at a time. onTrayAction may be called on any
// thread. FreeInstance must not overlap any other use of the bridge.
#pragma once

#include "notification/TrayNotificationData.h"

class TrayMessageContract {
 public:
  virtual void onTrayAction() = 0;

 protected:
  ~TrayMessageContract() = default;
};

class NimbrelUtilsMac final : public TrayMessageContract {
 public:
  // Calls Nimbrel::GetInstance().triggerClickAction().
  void onTrayAction() override;
};

class NimbrelUtils final {
 public:
  // The one bridge, created on the first call.
  static NimbrelUtils* GetInstance();
  // Deletes the bridge; false when there was none. The controller and its delegate stay until a
  // new bridge is constructed.
  static bool FreeInstance();

  NimbrelUtils(NimbrelUtils const&) = delete;
  NimbrelUtils& operator=(NimbrelUtils const&) = delete;

  // Shows one notification from the record's title and message; the record is not changed.
  // Title and message both empty: nothing happens.
  void showTrayNotificationOS(TrayNotificationData& record);

  // Calls Nimbrel::GetInstance().triggerClickAction().
  virtual void onTrayAction();

  // The contract handed to the event handler on the older road; null on 10.8 and later.
  TrayMessageContract* contract() const { return mContract; }

 private:
  NimbrelUtils();
  ~NimbrelUtils() = default;

  void forwardToContainer(TrayNotificationData const& record);
  void showWithController(TrayNotificationData const& record);

  TrayMessageContract* mContract = nullptr;
  bool mUseController = false;
};
