// NotificationController — the interface through which the presentation bridge drives the
// desktop notification controller on the older-platform road, and TrayNotificationDelegate,
// through which the controller reports clicks back.
//
// The bridge never names a concrete controller. The desktop code registers a factory with
// NotificationController::setFactory(); the bridge asks NotificationController::make() for a
// controller when it is constructed on a platform older than 10.8, and hands it what the
// controller needs of the library (NotificationControllerContext): the desktop layer reads no
// state of the library's own. Until a factory is registered (or when the factory cannot make one,
// e.g. there is no display), make() returns null and the bridge shows nothing on that road —
// quietly, without crashing.
//
// Ownership: make() hands the controller to the caller. The bridge keeps its controller for the
// life of the process and never destroys it while notifications can be shown; a controller's
// destructor must nevertheless be safe to run (tests destroy theirs).
//
// Threads: the bridge calls initWithName/setDelegate/showMessage from the request threads, one
// call at a time (it serializes them). The controller reports clicks on whichever thread it
// observes them (its own UI thread), calling TrayNotificationDelegate::notificationClicked;
// setDelegate may therefore race with a click, and the controller must read its delegate
// atomically. setFactory/make may be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

// Receives the clicks on a notification that was shown with reflectOnClick set.
// notificationClicked may be called on any thread; clickContext is the context the click carried
// (null for a click on the controller's own panel) and is only valid during the call.
class TrayNotificationDelegate {
 public:
  virtual void notificationClicked(char const* clickContext) = 0;

 protected:
  ~TrayNotificationDelegate() = default;
};

// What the library gives the controller it asks for. Both are called on whichever thread the
// controller configures on, for as long as the controller lives.
struct NotificationControllerContext {
  // The extension's resource folder (ProcessMessageManager::getResourceDir of the manager),
  // where the view styles are; asked at every configuration, since the host names the
  // extension's folder in initialize. Empty function or empty text: none.
  std::function<std::string()> resourceFolder;
  // -1 / 0 / 1: the platform older than, at or later than the given version
  // (GSProcessInfoAdditions::compareWithSystemVersion).
  std::function<int(std::string const&)> compareWithSystemVersion;
};

class NotificationController {
 public:
  // Presentation ways, combined into the mode of initWithName.
  static constexpr unsigned kTrayModePanel = 2;  // the own panel
  static constexpr unsigned kTrayModeMist = 4;   // the notification service's built-in display
  static constexpr unsigned kTrayModeGrowl = 8;  // the desktop notification service when running
  static constexpr unsigned kTrayModeNotificationCenter =
      16;  // the notification centre (10.8 and later)

  using Factory =
      std::function<std::unique_ptr<NotificationController>(NotificationControllerContext const&)>;

  virtual ~NotificationController() = default;

  // Configures (or reconfigures, for every notification) the controller: the application's
  // notification name, the mode bits above and the view style to load ("TrayNotificationView",
  // "TrayNotificationViewCorvaneStyle2"). Returns false when the style cannot be loaded or the
  // panel cannot be made; the controller then stays usable for a later call.
  [[nodiscard]] virtual bool initWithName(std::string const& name, unsigned mode,
                                          std::string const& nibName) = 0;

  // Sets the delegate that receives clicks; null clears it. Not owned: the delegate must stay
  // alive while it is set and while a click may still be reported to it.
  virtual void setDelegate(TrayNotificationDelegate* delegate) = 0;
  virtual TrayNotificationDelegate* delegate() const = 0;

  // Shows one notification, synchronously on the calling thread. A title or message of
  // std::nullopt stands for "no text" (a null title hides the title field; an empty one keeps it
  // visible and empty). icon: an icon-theme name or an absolute image path; empty for none.
  // sticky: stays until closed. reflectOnClick: clicks are reported to the delegate.
  virtual void showMessage(std::optional<std::string> const& message,
                           std::optional<std::string> const& title, std::string const& icon,
                           bool sticky, bool reflectOnClick) = 0;

  // Registers the factory that make() uses; an empty function unregisters it.
  static void setFactory(Factory factory);

  // A new controller from the registered factory, given `context`, or null when none is
  // registered or it made none.
  static std::unique_ptr<NotificationController> make(NotificationControllerContext const& context);
};
