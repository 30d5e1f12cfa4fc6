// TrayNotificationController — the desktop notification controller: shows one notification at a
// time through the desktop notification service (in the place of the third-party framework and
// of the notification centre) or in its own panel, as its mode and the platform version decide.
//
// A message travels as a TrayNotificationUserInfo posted as "TrayNotification" to the
// controller's TrayNotificationCenter, which delivers it synchronously to showMessage(info):
//   - on exactly 10.5 the panel is used when the mode has TrayModePanel or TrayModeMist, and the
//     service is never consulted;
//   - with TrayModeGrowl and the service running, the service shows it (clicks come back to
//     growlNotificationWasClicked);
//   - with TrayModeMist (unless TrayModeGrowl and the notification centre both apply) and the
//     service's own display enabled, the service shows it;
//   - otherwise the panel shows it when the mode allows (with TrayModePanel and TrayModeGrowl:
//     only when the service is not running; never with TrayModeGrowl and the notification
//     centre), and on 10.8 and later with TrayModeNotificationCenter a non-sticky notification
//     is delivered to the notification centre too (closing the ones delivered before).
// A shown panel closes 5.0 s later (not when sticky); while the pointer is over it the close is
// retried every 0.2 s. Those timers run on the notification thread (a NotificationRunLoop),
// which runs while the mode has TrayModePanel; its 1.0 s keep-alive is its only periodic work.
// Each timer belongs to the panel it was made for, so a timer left from an earlier notification
// never closes a later one.
//
// Configuring loads the named view style into a new panel (the previous one goes away: one
// notification at a time); when the style cannot be loaded the controller is left unconfigured
// and shows nothing until a later configuration succeeds. Configuring also takes the click from
// every notification the service showed before (NotificationService::withdrawClicks): the
// library keeps one click target, which the next notification takes, so an earlier one stays
// on the desktop without its action rather than sending the later one's command. The bridge
// configures for every notification with its delegate cleared.
//
// Every platform part is injected (Parts), so the decisions can be tested with fakes;
// makeDesktop() assembles the real ones (GTK panel, the service NotificationRoad chooses — the
// desktop's notification daemon, or inside a sandbox the notification portal —, GLib
// notification thread) from the context the library gives (resource folder, platform version)
// and is the factory registered with NotificationController.
//
// Ownership: owns its panel, service and run loop; the delegate is not owned. The destructor
// calls invalidate() and tears the panel down.
// Threads: initWithName, setMode, showMessage and invalidate are called by one thread at a time
// (the bridge serializes them); showMessage returns after the panel is up. closeWindow runs on
// the notification thread (timers) or the GTK thread (close button); clicks arrive on the GTK
// thread. The delegate is read atomically. invalidate() must not be called on the GTK thread or
// the notification thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "presentation/NotificationController.h"
#include "presentation/NotificationRunLoop.h"
#include "presentation/NotificationService.h"
#include "presentation/TrayNotificationCenter.h"
#include "presentation/TrayNotificationUserInfo.h"
#include "presentation/TrayPanel.h"
#include "utils/Mutex.h"
#include "utils/ThreadAnnotations.h"

class TrayNotificationController final : public NotificationController {
 public:
  static constexpr char const* kPostName = "TrayNotification";
  static constexpr double kCloseSeconds = 5.0;
  static constexpr double kRetrySeconds = 0.2;

  struct Parts {
    // -1 / 0 / 1 as GSProcessInfoAdditions::compareWithSystemVersion; null: every version
    // counts as later than the platform's (-1).
    std::function<int(std::string const&)> compareWithSystemVersion;
    // Growl's and the notification centre's place; null: never running.
    std::unique_ptr<ondrel::internal::NotificationService> service;
    // Loads a view style into a new panel; null when it cannot be loaded.
    std::function<std::unique_ptr<ondrel::internal::TrayPanel>(std::string const& style)> loadPanel;
    std::unique_ptr<ondrel::internal::NotificationRunLoop> runLoop;
    // Where "TrayNotification" is posted; null: the process's default centre.
    ondrel::internal::TrayNotificationCenter* center = nullptr;
  };

  explicit TrayNotificationController(Parts parts);
  ~TrayNotificationController() override;
  TrayNotificationController(TrayNotificationController const&) = delete;
  TrayNotificationController& operator=(TrayNotificationController const&) = delete;

  // The real controller; null when there is no display (GTK cannot be initialized).
  static std::unique_ptr<NotificationController> makeDesktop(
      NotificationControllerContext const& context);
  // Where view styles are looked up, in order: $ONDREL_RESOURCE_DIR when set, `resourceFolder`
  // (the extension's, from the context, asked at each configuration) unless it is empty, and the
  // "resources" folder beside the running executable. The first that has the style is used.
  static std::vector<std::string> resourceDirs(std::string const& resourceFolder);

  // NotificationController
  [[nodiscard]] bool initWithName(std::string const& name, unsigned mode,
                                  std::string const& nibName) override;
  void setDelegate(TrayNotificationDelegate* delegate) override;
  TrayNotificationDelegate* delegate() const override;
  void showMessage(std::optional<std::string> const& message,
                   std::optional<std::string> const& title, std::string const& icon, bool sticky,
                   bool reflectOnClick) override;

  // The long form: the notification-centre fields are passed on when given (the parameter
  // keeps the documented spelling "actionButonTitle").
  void showMessage(std::optional<std::string> const& message,
                   std::optional<std::string> const& title, std::string const& icon, bool sticky,
                   bool reflectOnClick, std::optional<std::string> const& actionButonTitle,
                   std::optional<std::string> const& otherButtonTitle,
                   std::optional<std::string> const& deliveryDate,
                   std::optional<std::string> const& soundName);
  // Presents one posted message (the decision described above).
  void showMessage(ondrel::internal::TrayNotificationUserInfo const& info);

  // Stores the mode; starts the notification thread with TrayModePanel, stops it otherwise.
  void setMode(unsigned mode);
  unsigned mode() const { return mMode.load(); }
  std::string notificationName() const;
  bool reflectOnClick() const { return mReflectOnClick.load(); }

  // Closes the current panel, or retries in 0.2 s while the pointer is over it.
  void closeWindow();
  // A click on a service notification (its context) or on the panel (null): reported to the
  // delegate when reflect-on-click is set, then the panel closes.
  void growlNotificationWasClicked(char const* clickContext);
  // Stops the notification thread and waits for it, ends the "TrayNotification" registration
  // and stops reporting service clicks.
  void invalidate();

  ondrel::internal::NotificationRunLoop& runLoop() { return *mRunLoop; }

 private:
  void closeWindow(std::weak_ptr<ondrel::internal::TrayPanel> const& panel,
                   unsigned long generation);
  void showPanel(ondrel::internal::TrayNotificationUserInfo const& info);
  void handToService(ondrel::internal::TrayNotificationUserInfo const& info);
  void deliverToNotificationCenter(ondrel::internal::TrayNotificationUserInfo const& info);
  std::shared_ptr<ondrel::internal::TrayPanel> currentPanel() const;
  int compare(char const* version) const;

  Parts mParts;
  std::unique_ptr<ondrel::internal::NotificationRunLoop> mRunLoop;
  std::unique_ptr<ondrel::internal::NotificationService> mService;
  ondrel::internal::TrayNotificationCenter* mCenter;

  mutable ondrel::internal::Mutex mMutex;
  std::shared_ptr<ondrel::internal::TrayPanel> mPanel GUARDED_BY(mMutex);
  std::string mName GUARDED_BY(mMutex);
  bool mConfigured GUARDED_BY(mMutex) = false;
  std::optional<ondrel::internal::TrayNotificationCenter::Token> mRegistration;

  std::atomic<unsigned> mMode{0};
  std::atomic<bool> mReflectOnClick{false};
  std::atomic<bool> mReportServiceClicks{false};
  std::atomic<unsigned long> mShowGeneration{0};
  std::atomic<TrayNotificationDelegate*> mDelegate{nullptr};
};
