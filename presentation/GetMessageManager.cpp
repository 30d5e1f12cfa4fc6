// The library's message manager, assembled: the notification manager, with the presentation
// bridge as the presenter of its notifications. This is the one place that knows both layers;
// the frame (extension/ProcessMessageManager.h) declares GetMessageManager and calls it without
// naming the manager, and the manager (notification/) knows only its presenter interface. The
// bridge itself is still made on the first notification.
#include "extension/ProcessMessageManager.h"
#include "notification/Nimbrel.h"
#include "notification/TrayNotificationPresenter.h"
#include "presentation/NimbrelUtils.h"

namespace {

class BridgePresenter final : public TrayNotificationPresenter {
 public:
  void showTrayNotificationOS(TrayNotificationData& record) override {
    NimbrelUtils::GetInstance()->showTrayNotificationOS(record);
  }
};

// Trivially destructible: it stays usable during static destruction, however late a request
// thread still shows something.
constinit BridgePresenter gBridgePresenter;

}  // namespace

ProcessMessageManager* GetMessageManager() {
  static Nimbrel* const manager = [] {
    Nimbrel& nimbrel = Nimbrel::GetInstance();
    nimbrel.setPresenter(&gBridgePresenter);
    return &nimbrel;
  }();
  return manager;
}
