// PortalNotificationService — the notification portal (org.freedesktop.portal.Notification of
// org.freedesktop.portal.Desktop at /org/freedesktop/portal/desktop): the way out for an
// application inside a Flatpak or Snap sandbox, whose bus reaches the portals only. The portal
// takes the application's id from the sandbox and hands the notification to the desktop.
//
// Running means the portal's name has an owner or the bus can start it (portals are started on
// demand, so the calls may start it). notify() sends AddNotification with an id of its own,
// "ondrel-<the connection's unique name without its colon>-<n>", unique on the bus, and:
//   "title", "body"      the title and the body, as plain text;
//   "icon"               an icon-theme name as a themed icon; an image file (an absolute path)
//                        as its bytes, since the sandbox's paths mean nothing to the portal —
//                        a file that cannot be read or is larger than kMaxIconBytes is left out;
//   "default-action"     "default" when a click is to be reported. Unprefixed: the portal
//                        signals it back (an "app."-prefixed action would activate the
//                        application instead), with no target.
// What the portal cannot carry is left out of every call: the application name (the portal
// names the sandbox's application), the action's label (its default action has none), sticky
// and any expiry (the desktop decides), the sound and every other hint. Ids are never reused
// for a new notification, so nothing is replaced but by withdrawClicks. The portal's backend may
// hand the body to a daemon that reads markup; the portal's body is plain text and is sent as it
// is.
//
// ActionInvoked(id, action, parameter) counts only from the portal's current owner
// (NotificationBusClient), for an id of this client's and the action "default": the click
// handler runs once, then the notification is withdrawn (RemoveNotification). The portal says
// nothing when a notification is dismissed or closed on the desktop, so a notification stays
// open here until it is clicked, withdrawn by closeAllDelivered, the portal's owner changes, or
// kMostOpen newer ones are open: then it is withdrawn and its click forgotten, so that what is
// kept stays bounded.
//
// Ownership: owns its private bus connection; the destructor waits for a click handler that is
// running, then closes it (so it must not run inside a click handler).
// Threads: every member may be called from any thread. Signals, and so click handlers, are
// dispatched on the thread-default main context of the thread that constructed the object — the
// process's default context (the GTK thread) for a thread without one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "presentation/NotificationBusClient.h"
#include "presentation/NotificationService.h"

namespace ondrel::internal {

class PortalNotificationService final : public NotificationService {
 public:
  static constexpr std::size_t kMaxIconBytes = 1024 * 1024;
  static constexpr std::size_t kMostOpen = 64;

  // The user's session bus; no session bus gives a service that is never running.
  static std::unique_ptr<PortalNotificationService> connectSession();
  // The bus at `address` (a D-Bus address, e.g. of a private test bus).
  static std::unique_ptr<PortalNotificationService> connectAddress(std::string const& address);

  // Takes over `connection` (may be null).
  explicit PortalNotificationService(GDBusConnection* connection);
  PortalNotificationService(PortalNotificationService const&) = delete;
  PortalNotificationService& operator=(PortalNotificationService const&) = delete;

  bool isRunning() override;
  bool isMistEnabled() override { return false; }
  std::uint32_t notify(ServiceNotification const& notification, ClickHandler onClick) override;
  void closeAllDelivered() override;
  // Each one is added again under its id without "default-action" (the portal replaces it).
  void withdrawClicks() override;

  bool connected() const { return mBus.connection() != nullptr; }
  // The portal's id of this client's notification `id`.
  std::string portalId(std::uint32_t id) const;

 private:
  NotificationBusClient mBus;
  std::atomic<std::uint32_t> mLastId{0};
};

}  // namespace ondrel::internal
