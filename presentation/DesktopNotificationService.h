// DesktopNotificationService — the desktop notification service (org.freedesktop.Notifications)
// on a D-Bus bus, through GDBus.
//
// Running means the service's bus name has an owner (NameHasOwner); nothing ever starts the
// service: every call carries G_DBUS_CALL_FLAGS_NO_AUTO_START. notify() sends Notify with the
// title as summary, the body, the icon (an image file as the "image-data" hint, an icon-theme
// name as app_icon), a "default" action when asked for, "sound-name" when given, and
// expire_timeout 0 for sticky notifications (-1, the server's default, otherwise).
// ActionInvoked and NotificationClosed are subscribed before the first Notify (the server sends
// them only to the connection that created the notification); an invoked default action runs
// the click handler once and then closes the notification. Both signals count only from the
// current owner of the service's name (NotificationBusClient). The body is plain text: for
// a service that announces "body-markup" it is sent escaped (& < > ' "), so it shows as written.
// The built-in display ("Mist") is reported disabled. Calls time out after a few seconds; no bus
// means every query answers no.
//
// Ownership: owns its private bus connection; the destructor waits for a click handler that is
// running, then closes it (so it must not run inside a click handler).
// Threads: every member may be called from any thread. Signals, and so click handlers, are
// dispatched on the thread-default main context of the thread that constructed the object — the
// process's default context (the GTK thread) for a thread without one.
#pragma once

#include <memory>
#include <string>

#include "presentation/NotificationBusClient.h"
#include "presentation/NotificationService.h"

namespace ondrel::internal {

class DesktopNotificationService final : public NotificationService {
 public:
  // The user's session bus; no session bus gives a service that is never running.
  static std::unique_ptr<DesktopNotificationService> connectSession();
  // The bus at `address` (a D-Bus address, e.g. of a private test bus).
  static std::unique_ptr<DesktopNotificationService> connectAddress(std::string const& address);

  // Takes over `connection` (may be null).
  explicit DesktopNotificationService(GDBusConnection* connection);
  DesktopNotificationService(DesktopNotificationService const&) = delete;
  DesktopNotificationService& operator=(DesktopNotificationService const&) = delete;

  bool isRunning() override;
  bool isMistEnabled() override { return false; }
  std::uint32_t notify(ServiceNotification const& notification, ClickHandler onClick) override;
  void closeAllDelivered() override;
  // Each one goes again as Notify with its id as replaces_id and no action.
  void withdrawClicks() override;

  bool connected() const { return mBus.connection() != nullptr; }

 private:
  NotificationBusClient mBus;
};

}  // namespace ondrel::internal
