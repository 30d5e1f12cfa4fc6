// SessionService — ondrel-host as the session service: one running host that every program of
// the session reaches on the session bus (docs/dbus-interface.md is the interface's reference).
//
// It owns the well-known name org.ondrel.Host and exports, at /org/ondrel/Host, the interface
// org.ondrel.Host1 (Host1, host/protocol/Host1.h), dispatching its methods from a table:
// ProcessMessage (one command document, answered as
// `session` answers it), Notify (the notify command's options as a{sv}), CloseNotification, and
// the signals Message and NotificationEnded, each sent only to the caller it concerns.
//
// Requesters. A requester is the bus connection that made a request (its unique name; one
// Requester object each). Every request that can lead to a click is a Delivery, with a
// receiver identity of the service's own making (a
// fresh receiver instance id in the notification record; for ProcessMessage the record's own
// receiver is kept and given back in the Message). Records the extension sends to such an
// identity go as a Message signal to that connection alone; a receiver the service does not
// know, or whose connection has gone, is dropped with a log line. A connection that leaves is
// forgotten at once, and the notifications shown for it offer no action any more.
//
// Threads. Method calls arrive on the loop of the container's context (the thread that calls
// run()); documents are read and delivered on a pool of workers, so no caller waits for
// another one's request. The queue is bounded, overall and per caller ("Busy" errors beyond).
// Deliveries that the extension's one click target depends on (notifications, clicks) are made
// one at a time, in order, so that the target is always the last shown notification's. Nothing
// waits on anything a caller controls; signals are sent without waiting.
//
// Lifetime: run() returns 0 after SIGTERM or SIGINT (the notifications still open are closed,
// their requesters told "closed"), or after idleExitSeconds with nothing showing, nothing queued
// and no requester connected (0: never); 1 when the name has an owner already, taking nothing
// over.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "host/protocol/Host1.h"
#include "host/runtime/InProcessHost.h"

namespace ondrel::host {

class SessionService {
 public:
  static constexpr char const* kBusName = Host1::kBusName;
  static constexpr char const* kObjectPath = Host1::kObjectPath;
  static constexpr char const* kInterface = Host1::kInterface;

  struct Settings {
    int idleExitSeconds = 300;
    int workers = 4;
    std::size_t maxQueued = 256;
    std::size_t maxQueuedPerCaller = 16;
  };

  // `host` is open and outlives the service.
  SessionService(InProcessHost& host, Settings settings);
  ~SessionService();
  SessionService(SessionService const&) = delete;
  SessionService& operator=(SessionService const&) = delete;

  // Takes the name and serves until the service leaves; the exit status.
  int run();

  // Whether the name has an owner on the session bus (`owned`); a failure when there is no
  // session bus.
  static Result NameHasOwner(bool& owned);

  class Impl;

 private:
  std::unique_ptr<Impl> mImpl;
};

}  // namespace ondrel::host
