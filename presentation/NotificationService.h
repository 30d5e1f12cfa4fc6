// NotificationService — the desktop notification service as the controller uses it, in the
// place of the third-party notification framework and of the platform's notification centre.
//
// The real one is DesktopNotificationService (GDBus, org.freedesktop.Notifications); tests put
// a recording fake in its place.
//
// Threads: every member may be called from any thread. A click handler runs on the thread that
// receives the service's signals (the GTK thread for the real service), at most once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ondrel::internal {

struct ServiceNotification {
  std::string appName;
  std::string title;
  std::string body;
  std::string icon;  // icon-theme name or absolute image path; empty for none
  bool sticky = false;
  // Offer a "default" action (a click on the notification) labelled `actionLabel`.
  bool defaultAction = false;
  std::string actionLabel;
  std::optional<std::string> soundName;
};

class NotificationService {
 public:
  using ClickHandler = std::function<void()>;

  virtual ~NotificationService() = default;

  // The service is there: its bus name has an owner. Never starts it.
  virtual bool isRunning() = 0;
  // The service's own built-in display may be used for what it shows by itself.
  virtual bool isMistEnabled() = 0;
  // Hands one notification over; `onClick` (may be empty) runs when its default action is
  // invoked. Returns the service's id, 0 when it could not be delivered.
  virtual std::uint32_t notify(ServiceNotification const& notification, ClickHandler onClick) = 0;
  // Closes every notification that notify() delivered and that is still open.
  virtual void closeAllDelivered() = 0;
  // Takes the click from every notification that notify() delivered with a click handler and
  // that is still open: the handler is dropped and the notification is shown again in its
  // place without its action. The library keeps one click target, the newest notification's;
  // once another takes it, a click on an older one would send the newer one's command.
  virtual void withdrawClicks() = 0;
};

}  // namespace ondrel::internal
