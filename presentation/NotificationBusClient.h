// NotificationBusClient — what the clients of a notification service on a D-Bus bus share (the
// desktop's notification daemon, DesktopNotificationService; the notification portal,
// PortalNotificationService): a private connection, the owner of the service's well-known name
// followed through its changes, the service's signals counted only from that owner, and the
// notifications delivered and still open, each with its click handler.
//
// A signal counts only when its sender is the owner at that moment: any other client of the bus
// can send the same signal, broadcast or straight to this connection. When the owner changes,
// what the former one showed is forgotten (neither clicked nor closed any more). A click runs
// its handler once, outside the client's lock (the handler may show the next notification), and
// then the closer withdraws the notification if it is still open. withdrawClicks() takes the
// click from every open notification that has one: its handler goes, and its withdrawer shows
// it again without the action.
//
// Ownership: owns the connection. The destructor waits for a click handler that is running,
// then unsubscribes and closes the connection (so it must not run inside a click handler).
// Threads: every member may be called from any thread. Signals, and so readers, click handlers
// and the closer, are dispatched on the thread-default main context of the thread that
// constructed the object (for one without: the process's default context).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "presentation/NotificationService.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace ondrel::internal {

class NotificationBusClient {
 public:
  // What one signal of the service says about one of the notifications delivered.
  struct Event {
    enum class Kind { kNone, kClicked, kClosed };
    Kind kind = Kind::kNone;
    std::uint32_t id = 0;
  };
  // Reads a signal's parameters, of any type (the reader checks it), into an event.
  using SignalReader = std::function<Event(GVariant* parameters)>;
  // Withdraws the notification `id`, still open after its click.
  using Closer = std::function<void(GDBusConnection* connection, std::uint32_t id)>;
  // Shows the open notification `id` again in its place without its click.
  using Withdrawer = std::function<void(GDBusConnection* connection, std::uint32_t id)>;

  // A private connection to the bus at `address` (a D-Bus address); null, with a log line, when
  // it cannot be made.
  static GDBusConnection* connect(std::string const& address);
  // The session bus's address; empty, with a log line, when there is none.
  static std::string sessionAddress();
  // connect() to the session bus; null when there is none.
  static GDBusConnection* connectSession();
  // The list of texts that `method` of `interface` at `path` of `destination` answers holds
  // `item`; false when the call fails. Starts nothing.
  [[nodiscard]] static bool listHas(GDBusConnection* connection, char const* destination,
                                    char const* path, char const* interface, char const* method,
                                    char const* item);

  // Takes over `connection` (may be null: then nothing is ever delivered), which from then on
  // does not end the process when the bus goes away, and follows the owner of `busName`.
  // `closer` may be empty.
  NotificationBusClient(GDBusConnection* connection, std::string busName, Closer closer);
  ~NotificationBusClient();
  NotificationBusClient(NotificationBusClient const&) = delete;
  NotificationBusClient& operator=(NotificationBusClient const&) = delete;

  // Counts the signal `member` of `interface` at `path` from the service's owner through
  // `reader`. Call before the first delivery.
  void subscribe(char const* interface, char const* member, char const* path, SignalReader reader);

  GDBusConnection* connection() const { return mConnection; }
  // The service's name has an owner (NameHasOwner, which starts nothing); with `orActivatable`,
  // or the bus can start it (ListActivatableNames).
  [[nodiscard]] bool hasOwner(bool orActivatable = false) const;

  // Calls `send`, which delivers one notification and returns its id (0: not delivered), with
  // the client's lock held, so that a signal about the new id waits until it is recorded; then
  // records it as open with `onClick` (may be empty) and, for a notification with a click,
  // `withdrawer`. Returns the id.
  std::uint32_t deliver(std::function<std::uint32_t()> const& send,
                        NotificationService::ClickHandler onClick, Withdrawer withdrawer = {});
  // Every open notification with a click loses it: its handler is dropped, and its withdrawer
  // runs (outside the lock, on the calling thread).
  void withdrawClicks();
  // Forgets every open notification and returns their ids, for the caller to close.
  std::vector<std::uint32_t> takeOpen();
  // Forgets the open notifications but the `kept` with the highest ids (for a client whose ids
  // grow with each delivery: the newest) and returns their ids, for the caller to close.
  std::vector<std::uint32_t> takeAllBut(std::size_t kept);

  struct State;

 private:
  GDBusConnection* mConnection = nullptr;
  std::string const mBusName;
  std::shared_ptr<State> mState;
  unsigned mOwnerWatch = 0;
  std::vector<unsigned> mSubscriptions;
};

}  // namespace ondrel::internal
