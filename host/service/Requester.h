// Requester — one bus connection that has called the session service, known by its unique
// name, from its first call until it leaves the bus: its process and user as the bus daemon
// names them (asked once, without waiting; its calls wait for the answer), whether it is still
// there, and the notifications it has open (each requester is an application of its own, whose
// next notification takes the place of its previous one).
// The loop thread owns `known`, `process`, `user` and `held`; the service's mutex guards
// `connected`, `open`, `ownTokens`, `deliveries` and `endings` (SessionService.cpp).
#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ondrel::host {

struct Requester {
  explicit Requester(std::string uniqueName) : name(std::move(uniqueName)) {}
  Requester(Requester const&) = delete;
  Requester& operator=(Requester const&) = delete;
  ~Requester() {
    for (Held const& call : held)
      g_variant_unref(call.parameters);
  }

  // A method call that waits for the bus daemon's answer about the caller.
  struct Held {
    int method;
    GVariant* parameters;  // a reference of its own
    GDBusMethodInvocation* invocation;
  };

  std::string const name;
  bool known = false;  // the bus daemon has answered about its process and user
  long process = -1;
  long user = -1;
  std::vector<Held> held;

  bool connected = true;  // false once it has left the bus
  // Its notifications forwarded to the desktop and not ended yet (one, for a moment two while
  // the next takes the previous one's place).
  std::size_t open = 0;
  // On the older roads, where the extension shows notifications itself and the service cannot
  // see which request showed one: the tokens of its newest requests.
  std::deque<std::string> ownTokens;

  // Its deliveries so far (each one's ordinal, in order).
  std::uint64_t deliveries = 0;
  // How one of its Notify notifications ended (NotificationEnded's ending and details), for an
  // AwaitEnding that comes after: its newest kKeptEndings, oldest first.
  struct Ending {
    std::uint64_t ordinal;  // its delivery's
    std::uint32_t id;       // the desktop's (0: none)
    std::string ending;
    std::map<std::string, std::string> details;
  };
  static constexpr std::size_t kKeptEndings = 8;
  std::deque<Ending> endings;
};

}  // namespace ondrel::host
