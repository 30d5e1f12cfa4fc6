// The source polls the connection's descriptor for what sd-bus asks (sd_bus_get_events) until
// its next timeout (sd_bus_get_timeout, CLOCK_MONOTONIC like g_get_monotonic_time; zero when
// messages wait in its queue), and dispatches with sd_bus_process until nothing is left. A
// broken connection ends the source once sd-bus has delivered its Disconnected signal.
#include "host/cli/BusSource.h"

#include <poll.h>

#include <cstdint>

namespace ondrel::host {
namespace {

struct Source {
  GSource base;
  sd_bus* bus;
  gpointer tag;
};

gboolean Due(Source* source, gint* timeout) {
  *timeout = -1;
  uint64_t until = 0;
  if (sd_bus_get_timeout(source->bus, &until) <= 0 || until == UINT64_MAX)
    return FALSE;
  auto const now = static_cast<uint64_t>(g_get_monotonic_time());
  if (until <= now) {
    *timeout = 0;
    return TRUE;
  }
  *timeout = static_cast<gint>((until - now + 999) / 1000);
  return FALSE;
}

gboolean Prepare(GSource* base, gint* timeout) {
  auto* source = reinterpret_cast<Source*>(base);
  int const events = sd_bus_get_events(source->bus);
  unsigned condition = 0;
  if (events > 0 && (events & POLLIN) != 0)
    condition |= G_IO_IN;
  if (events > 0 && (events & POLLOUT) != 0)
    condition |= G_IO_OUT;
  g_source_modify_unix_fd(base, source->tag, static_cast<GIOCondition>(condition));
  return Due(source, timeout);
}

gboolean Check(GSource* base) {
  auto* source = reinterpret_cast<Source*>(base);
  gint timeout = 0;
  return g_source_query_unix_fd(base, source->tag) != 0 || Due(source, &timeout);
}

gboolean Dispatch(GSource* base, GSourceFunc, gpointer) {
  auto* source = reinterpret_cast<Source*>(base);
  int processed = 0;
  while ((processed = sd_bus_process(source->bus, nullptr)) > 0) {
  }
  return processed < 0 ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

void Finalize(GSource* base) {
  sd_bus_unref(reinterpret_cast<Source*>(base)->bus);
}

GSourceFuncs const kFuncs = {&Prepare, &Check, &Dispatch, &Finalize, nullptr, nullptr};

}  // namespace

BusSource::BusSource(sd_bus* bus, GMainContext* context)
    : mSource(g_source_new(const_cast<GSourceFuncs*>(&kFuncs), sizeof(Source))) {
  auto* source = reinterpret_cast<Source*>(mSource);
  source->bus = sd_bus_ref(bus);
  source->tag = g_source_add_unix_fd(mSource, sd_bus_get_fd(bus), G_IO_IN);
  g_source_attach(mSource, context);
}

BusSource::~BusSource() {
  g_source_destroy(mSource);
  g_source_unref(mSource);
}

}  // namespace ondrel::host
