// FreedesktopNotifications — the NotificationService on the session bus:
// org.freedesktop.Notifications through GDBus, on the process's shared connection.
//
// The service must already own its name (GetNameOwner, which also gives the owner that news
// must come from; no call ever auto-starts the service). Notify calls go out without blocking,
// a few at once (the container bounds them); CloseNotification expects no answer. How a
// DesktopNotification becomes Notify's arguments is written in DesktopNotification.h. The
// threads of NotificationService.
#pragma once

#include <gio/gio.h>

#include <memory>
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
  [[nodiscard]] bool bodyMarkup() const override { return mBodyMarkup; }
  void notify(DesktopNotification const& notification, std::string const& body,
              Answer answer) override;
  void close(uint32_t id) override;

 private:
  struct Call;  // one Notify on its way; outlives this object if need be
  static void OnSignal(GDBusConnection*, char const* sender, char const* path,
                       char const* interface, char const* signal, GVariant* parameters,
                       gpointer self);
  static void OnAnswer(GObject* source, GAsyncResult* result, gpointer call);

  GMainContext* mContext = nullptr;
  GDBusConnection* mConnection = nullptr;
  std::string mOwner;
  bool mBodyMarkup = false;
  std::vector<guint> mSubscriptions;
  News mNews;
  std::vector<std::shared_ptr<Call>> mCalls;  // on their way
};

}  // namespace ondrel::host
