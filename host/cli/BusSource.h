// BusSource — an sd-bus connection dispatched by a GMainContext: while it is attached, the
// context's iterations read and write the connection and run its callbacks (replies, filters,
// matches), so that a wait on the context (NotifyWait) also hears the bus. Owns a reference to
// the connection; attach, iterate and destroy on one thread.
#pragma once

#include <glib.h>
#include <systemd/sd-bus.h>

namespace ondrel::host {

class BusSource {
 public:
  BusSource(sd_bus* bus, GMainContext* context);
  ~BusSource();
  BusSource(BusSource const&) = delete;
  BusSource& operator=(BusSource const&) = delete;

 private:
  GSource* mSource;
};

}  // namespace ondrel::host
