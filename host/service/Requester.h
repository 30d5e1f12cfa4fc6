// Requester — one bus connection that has called the session service, known by its unique
// name, from its first call until it leaves the bus: whether it is still there, and how many of
// its requests wait in the service's queue (bounded per requester). Its deliveries point at it.
// The service's mutex guards `connected`, its queue's mutex `queued` (SessionService.cpp).
#pragma once

#include <cstddef>
#include <string>

namespace ondrel::host {

struct Requester {
  explicit Requester(std::string uniqueName) : name(std::move(uniqueName)) {}

  std::string const name;
  bool connected = true;  // false once it has left the bus
  std::size_t queued = 0;
};

}  // namespace ondrel::host
