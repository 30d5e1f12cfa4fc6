// PortalNotifications — the NotificationService of a container inside a Flatpak or Snap sandbox,
// whose bus lets it talk to the portals only: the notification portal
// (org.freedesktop.portal.Notification of org.freedesktop.portal.Desktop at
// /org/freedesktop/portal/desktop), on a private connection of its own (the portal signals a
// click only to the connection that added the notification). The portal takes the
// application's id from the sandbox and hands the notification to the desktop.
//
// connect() succeeds when the portal's name has an owner or the bus can start it (portals are
// started on demand: the first AddNotification may start it). Ids are this object's own, numbers
// from 1; the portal's id of notification N is "ondrel-host-<the connection's unique name>-N",
// unique on the bus. notify() sends AddNotification with:
//   title, body      the title and the body as the container gives it (plain text: the portal
//                    announces no body markup)
//   icon             appIcon: an icon name as a themed icon; a file (an absolute path or a
//                    file:// URI) as its
//                    bytes, as the sandbox's paths mean nothing to the portal — a file that
//                    cannot be read or holds more than kMaxIconBytes is left out
//   priority         urgency: low "low", normal "normal", critical "urgent"; none without one
//   default-action   "default" when defaultAction, with no target
//   buttons          each action as {label, action "button-<its index>"}
// The portal's action names are this object's own and never "app."-prefixed: a prefixed one
// would activate the application instead of coming back. What the portal cannot carry is left
// out of every call: the application name (the portal names the sandbox's application), the
// default action's label, expireTimeoutMs (the desktop decides), transient, category, imagePath
// and every other hint. replacesId counts only when it names an open notification of this
// object: that one is replaced in place (AddNotification with its portal id) and the answer is
// its id. Any other replacesId is ignored: the notification is a new one.
//
// ActionInvoked(s id, s action, av parameter) counts only from the portal's current owner, for
// an open notification and an action it offered; news.actionInvoked gets the notification's id
// and the action's own name ("default" for the notification itself). close() withdraws a
// notification (RemoveNotification, without waiting). The portal never says that a notification
// was dismissed, so it sends no closing; in its place, what is kept stays bounded: once more
// than kMostOpen notifications are open, the oldest is withdrawn and reported closed (reason 3),
// and when the portal's owner changes or goes, every open one is reported closed (reason 4), as
// its clicks went with that owner. Per open notification this object keeps its id, its action
// names and its age.
//
// Threads, and the order of answers and news: NotificationService's.
#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/peers/container/NotificationService.h"

namespace ondrel::host {

class PortalNotifications : public NotificationService {
 public:
  static constexpr std::size_t kMaxIconBytes = 1024 * 1024;
  static constexpr std::size_t kMostOpen = 64;

  // `address`: the bus's D-Bus address; empty: the session bus.
  explicit PortalNotifications(std::string address = {});
  ~PortalNotifications() override;
  PortalNotifications(PortalNotifications const&) = delete;
  PortalNotifications& operator=(PortalNotifications const&) = delete;

  Result connect(GMainContext* context, News news) override;
  void disconnect() override;
  [[nodiscard]] bool bodyMarkup() const override { return false; }
  void notify(DesktopNotification const& notification, std::string const& body,
              Answer answer) override;
  void close(uint32_t id) override;

  // The portal's id of notification `id` (known once connected).
  std::string portalId(uint32_t id) const { return mPrefix + std::to_string(id); }

 private:
  struct Call;  // one AddNotification on its way
  struct Open {
    bool offersDefault = false;
    std::vector<std::string> buttons;  // names, by the index in their portal action
    std::uint64_t age = 0;             // larger: shown later
    bool answered = false;
  };
  static void OnSignal(GDBusConnection*, char const* sender, char const* path,
                       char const* interface, char const* signal, GVariant* parameters,
                       gpointer self);
  static void OnAnswer(GObject* source, GAsyncResult* result, gpointer call);
  static void OnOwnerAppeared(GDBusConnection*, char const* name, char const* owner, gpointer self);
  static void OnOwnerVanished(GDBusConnection*, char const* name, gpointer self);
  void ownerIs(std::string owner);
  void clicked(char const* portalId, char const* action);
  void remove(uint32_t id);
  void withdrawOldest();

  std::string mAddress;
  GMainContext* mContext = nullptr;
  GDBusConnection* mConnection = nullptr;
  std::string mPrefix;
  std::string mOwner;  // the portal's unique name; empty while it has none
  guint mSubscription = 0;
  guint mOwnerWatch = 0;
  News mNews;
  uint32_t mLastId = 0;
  std::uint64_t mShows = 0;
  std::map<uint32_t, Open> mOpen;
  GCancellable* mOnTheirWay = g_cancellable_new();  // the AddNotification calls
};

}  // namespace ondrel::host
