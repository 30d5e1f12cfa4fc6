// Delivery — one notification that a requester asked for (Notify, or "ShowTrayNotification"
// through ProcessMessage), from its request to its ending: the receiver token the service made
// for it (the receiver instance id in its notification record), who asked and the receiver as
// the request named it, the record as it was delivered to the extension (delivered again, in
// order, before a click on it, so that the extension's one click target is this notification's
// when the click reaches it), and what became of it.
//
// Records the extension sends to the token go to the requester alone; the desktop's id is
// known once the container has shown it; its ending (NotificationEnded, for Notify) goes to the
// requester while it is connected. The token lives exactly as long as the notification on the
// desktop, or until its requester leaves; a record that shows nothing keeps none.
//
// Its first ending is kept for AwaitEnding, which answers the calls that wait for it then (or at
// once, after it): the ending a caller that the service cannot signal learns.
//
// Threads: the lane fills the request's half and `forwarded` before the loop sees the
// delivery; `invocation` is answered once, on the loop or by the lane; `shownId` is the loop's;
// `ended`, `ordinal`, `settled`, the calls awaiting it (each answered once) and the accounting
// are behind the service's mutex.
#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/model/HostMessage.h"
#include "host/service/Requester.h"

namespace ondrel::host {

struct Delivery {
  std::string token;  // empty: the requester had gone before the request was delivered
  std::shared_ptr<Requester> requester;
  std::string receiverID, receiverVersion, receiverInstance;  // as the request named it
  bool notify = false;                 // made by Notify: its endings are reported
  bool localized = false;              // its click's payload is a notificationContext
  bool clickable = false;              // the request names a click command
  HostMessage record;                  // as delivered, with the token
  std::vector<std::string> languages;  // Notify's own, for delivering it again
  std::size_t bytes = 0;               // of its request, held while it is open

  // Notify: answered with the desktop's id once the container has shown it (or with 0).
  GDBusMethodInvocation* invocation = nullptr;
  bool forwarded = false;  // the extension forwarded it to the container
  std::uint32_t shownId = 0;

  bool ended = false;         // its token and what it held are given back
  std::uint64_t ordinal = 0;  // its place among its requester's deliveries

  // Notify: its first ending is known (and kept in its requester), and the AwaitEnding calls
  // waiting for it.
  bool settled = false;
  std::vector<GDBusMethodInvocation*> awaiting;
};

}  // namespace ondrel::host
