// A stand-in for libondrel-desktop.so: its entry point makes controllers that only count what
// is done to them, and reports the resource folder of the context it was handed. Built without the
// entry point too (FAKE_DESKTOP_MODULE_WITHOUT_ENTRY), as a module that loads but cannot make
// anything.
#include <optional>
#include <string>

#include "presentation/NotificationController.h"

namespace {

std::string gResourceFolder;
int gMade = 0;
int gDestroyed = 0;

class CountingController final : public NotificationController {
 public:
  ~CountingController() override { ++gDestroyed; }
  bool initWithName(std::string const&, unsigned, std::string const& nibName) override {
    return nibName == "TrayNotificationView";
  }
  void setDelegate(TrayNotificationDelegate* delegate) override { mDelegate = delegate; }
  TrayNotificationDelegate* delegate() const override { return mDelegate; }
  void showMessage(std::optional<std::string> const&, std::optional<std::string> const&,
                   std::string const&, bool, bool) override {}

 private:
  TrayNotificationDelegate* mDelegate = nullptr;
};

}  // namespace

extern "C" {

#ifndef FAKE_DESKTOP_MODULE_WITHOUT_ENTRY
__attribute__((visibility("default"))) NotificationController* ondrel_desktop_make_controller(
    NotificationControllerContext const* context) {
  gResourceFolder = context->resourceFolder();
  ++gMade;
  return new CountingController;
}
#endif

__attribute__((visibility("default"))) char const* fake_desktop_module_resource_folder() {
  return gResourceFolder.c_str();
}
__attribute__((visibility("default"))) int fake_desktop_module_made() {
  return gMade;
}
__attribute__((visibility("default"))) int fake_desktop_module_destroyed() {
  return gDestroyed;
}
}
