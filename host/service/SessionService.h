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
// Requester each), and each is an application of its own: its notifications stay on the desktop
// beside every other requester's, and its next one takes the place of its own previous one.
// Every request that can lead to a click is a Delivery, with a receiver token of the service's
// own making (128 random bits, the receiver instance id in the notification record; for
// ProcessMessage the record's own receiver is kept and given back in the Message; a record
// with more than one receiver is refused). Records the extension sends to a token go as a
// Message signal to that connection alone; a token the service does not know, or whose
// connection has gone, is dropped with a log line. A token lives as long as its notification,
// or its requester; a record that shows nothing keeps none. A connection that leaves is
// forgotten at once, and the notifications shown for it offer no action any more.
//
// Clicks. The extension keeps one click target, the last shown notification's. So a click on
// another open notification first delivers that notification's record to the extension again,
// in the lane, and the container swallows the forward that comes of it; then the click goes to
// the extension as "handleOSClick" and its click command reaches the notification's own
// requester. A record that shows nothing any more (notifications switched off since) drops the
// click with a log line. On the older roads the extension shows notifications itself and takes
// the click from those shown before when it shows the next (its own hand-off).
//
// Threads. Method calls arrive on the loop of the container's context (the thread that calls
// run()); documents are read and delivered by a few workers (WorkQueue): served in turn by
// connection (in proportion to the bytes each asks), bounded per connection, per process, per user
// (as the bus daemon names them), overall and in bytes ("Busy" beyond), and the deliveries to the
// extension in one lane, one at a time, that no worker waits for. The open notifications are
// bounded too (per process and overall, in count and bytes). Nothing waits on anything a caller
// controls; signals are sent without waiting.
//
// The desktop's notification service is followed by the container: when its owner leaves or
// changes, the open notifications end "closed" (their requesters told); a service that is only
// activatable is started; while none can be had, Notify answers NoNotificationService. The
// service never prints a notification itself.
//
// Lifetime: run() returns 0 after SIGTERM or SIGINT (the notifications still open are closed,
// their requesters told "closed"), or after idleExitSeconds with nothing showing, nothing queued
// and no requester connected (0: never); 1 when the name has an owner already, taking nothing
// over.
#pragma once

#include <chrono>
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
    // One for the lane, one for everything else; more measure no faster (bench/README.md).
    int workers = 2;
    std::size_t maxQueued = 256;
    std::size_t maxQueuedPerCaller = 16;
    std::size_t maxQueuedPerProcess = 32;
    std::size_t maxQueuedPerUser = 192;
    std::size_t maxQueuedBytes = std::size_t{64} << 20;
    // Requesters with a notification open (each has one: its next takes its place).
    std::size_t maxOpen = 1024;
    std::size_t maxOpenPerProcess = 64;
    std::size_t maxOpenBytes = std::size_t{64} << 20;
    // How long the desktop's notification service has to answer a Notify.
    std::chrono::milliseconds answerTimeout{5000};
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
