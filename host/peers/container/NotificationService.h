// NotificationService — the desktop's notification service as the container talks to it, so
// that a second backend (the notification portal, for a container inside a sandbox) can take
// the place of the one on the session bus (FreedesktopNotifications): connect, send one
// notification, close one, and the service's news of an action invoked or a notification
// closed, counted only from the service itself.
//
// Answers to notify() come on the context given to connect(), in the order of the calls and in
// order with the news, so that news sent before an answer is never taken for the new
// notification (an answer from a service that news has said was replaced is a failure). The
// container awaits each answer for a while of its own, so a backend need not time its calls
// out sooner than GDBus does. After disconnect() nothing more is sent and no news comes, but
// answers to what was sent still do; once the object is destroyed nothing more comes. Every call,
// and the callbacks, on the thread that iterates that context.
#pragma once

#include <glib.h>

#include <cstdint>
#include <functional>
#include <string>

#include "host/model/DesktopNotification.h"
#include "host/model/Result.h"

namespace ondrel::host {

class NotificationService {
 public:
  struct News {
    std::function<void(uint32_t id, std::string const& action)> actionInvoked;
    // The service's reasons: 1 expired, 2 dismissed, 3 closed by a call, 4 undefined.
    std::function<void(uint32_t id, uint32_t reason)> closed;
    // The service left or another one took its place: what it showed is gone, and its ids
    // mean nothing any more. May stay unset, and a backend whose service cannot change need
    // never call it.
    std::function<void()> replaced;
  };
  // The service's id for the notification, or a failure (the container then uses the terminal).
  using Answer = std::function<void(uint32_t id, Result const& result)>;

  virtual ~NotificationService() = default;

  // Connects; a failure says why there is no service to talk to.
  virtual Result connect(GMainContext* context, News news) = 0;
  virtual void disconnect() = 0;
  // The service shows body markup (it announced "body-markup").
  [[nodiscard]] virtual bool bodyMarkup() const = 0;
  // Sends one notification; `body` is its text as it is to go out.
  virtual void notify(DesktopNotification const& notification, std::string const& body,
                      Answer answer) = 0;
  // Closes a notification, without waiting for an answer.
  virtual void close(uint32_t id) = 0;
};

}  // namespace ondrel::host
