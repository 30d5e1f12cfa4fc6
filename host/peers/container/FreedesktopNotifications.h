// FreedesktopNotifications — the NotificationService on the session bus:
// org.freedesktop.Notifications through GDBus, on the process's shared connection.
//
// The service is the name's owner, followed through its changes (a name watch): news counts
// only from the owner at that moment, and when the owner leaves or another takes the name,
// News::replaced says so. connect() needs an owner; a service that is only activatable is
// started first (StartServiceByName), as notify-send starts it. Notify calls go out without
// blocking, a few at once (the container bounds them) and without NO_AUTO_START, so a daemon
// that left is started again by the next one where the bus can; an answer from a connection
// that no longer owns the name is a failure, and what it showed there is closed.
// CloseNotification expects no answer. How a DesktopNotification becomes Notify's arguments is
// written in DesktopNotification.h. The threads of NotificationService.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/peers/container/NotificationService.h"

namespace ondrel::host {

class FreedesktopNotifications : public NotificationService {
 public:
  FreedesktopNotifications() = default;
  ~FreedesktopNotifications() override;
  FreedesktopNotifications(FreedesktopNotifications const&) = delete;
  FreedesktopNotifications& operator=(FreedesktopNotifications const&) = delete;

  Result connect(GMainContext* context, News news) override;
  void disconnect() override;
  // Asks the daemon's capabilities at the first call (not at connect(): a body that markup
  // would read the same either way never needs them), then as its owner changes.
  [[nodiscard]] bool bodyMarkup() const override;
  void notify(DesktopNotification const& notification, std::string const& body,
              Answer answer) override;
  void close(uint32_t id) override;

 private:
  struct Call;  // one Notify on its way; outlives this object if need be
  static void OnSignal(GDBusConnection*, char const* sender, char const* path,
                       char const* interface, char const* signal, GVariant* parameters,
                       gpointer self);
  static void OnAnswer(GObject* source, GAsyncResult* result, gpointer call);
  static void OnOwner(GDBusConnection*, char const* name, char const* owner, gpointer self);
  static void OnNoOwner(GDBusConnection*, char const* name, gpointer self);
  void ownerIs(std::string const& owner);
  void askCapabilities();

  GMainContext* mContext = nullptr;
  GDBusConnection* mConnection = nullptr;
  std::string mOwner;                       // empty while the name has none
  mutable std::optional<bool> mBodyMarkup;  // unknown until asked
  std::vector<guint> mSubscriptions;
  guint mOwnerWatch = 0;
  News mNews;
  std::vector<std::shared_ptr<Call>> mCalls;  // on their way
  std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

}  // namespace ondrel::host
