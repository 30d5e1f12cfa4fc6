// Delivery — one notification that a requester asked for (Notify, or "ShowTrayNotification"
// through ProcessMessage), from its request to its ending: the receiver identity the service
// made for it (its token, the receiver instance id in the notification record), who asked and
// the receiver as the request named it, and what became of it.
//
// Records the extension sends to the token go to the requester alone; the desktop's id is
// known once the container has shown it; its ending (NotificationEnded, for Notify) goes to the
// requester while it is connected. The service keeps the newest deliveries only (the
// extension keeps one click target, so only those can still be clicked).
//
// Its first ending is kept for AwaitEnding, which answers the calls that wait for it then (or at
// once, after it): the ending a caller that the service cannot signal learns.
//
// Threads: the worker that delivers the request fills the request's half (before the loop
// sees the delivery); `invocation` is handed from that worker to the loop with the forward and
// answered once; `shownId` is the loop's; the ending and the calls awaiting it are guarded by
// the service's mutex (SessionService.cpp), and each awaiting call is answered once.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/service/Requester.h"

namespace ondrel::host {

struct Delivery {
  std::string token;  // empty: the requester had gone before the request was delivered
  std::shared_ptr<Requester> requester;
  std::string receiverID, receiverVersion, receiverInstance;  // as the request named it
  bool notify = false;     // made by Notify: its endings are reported
  bool localized = false;  // its click's payload is a notificationContext
  bool clickable = false;  // the request names a click command

  // Notify: answered with the desktop's id once the container has shown it (or with 0).
  GDBusMethodInvocation* invocation = nullptr;
  bool forwarded = false;  // the extension forwarded it to the container
  std::uint32_t shownId = 0;

  // Notify: its first ending (NotificationEnded's ending and details), and the AwaitEnding calls
  // waiting for it.
  bool ended = false;
  std::string ending;
  std::map<std::string, std::string> details;
  std::vector<GDBusMethodInvocation*> awaiting;
};

}  // namespace ondrel::host
