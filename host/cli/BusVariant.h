// BusVariant — a D-Bus message body as sd-bus carries it, to and from the GVariant values that
// the protocol (host/protocol/Host1.h) reads and writes, so that the command line's client can
// speak sd-bus without loading GIO.
//
// Every D-Bus type converts but Unix file descriptors; a GVariant type that D-Bus cannot carry
// (maybe types, `h`) fails the conversion, as GDBus refuses to send it. Stateless.
#pragma once

#include <glib.h>
#include <systemd/sd-bus.h>

namespace ondrel::host {

class BusVariant {
 public:
  // Appends the children of the tuple `body` to `message`; false when a value cannot be sent.
  [[nodiscard]] static bool Append(sd_bus_message* message, GVariant* body);
  // The body of `message` as a tuple (a new reference); null when it carries what GVariant
  // cannot hold (a descriptor) or does not read.
  [[nodiscard]] static GVariant* Read(sd_bus_message* message);
};

}  // namespace ondrel::host
