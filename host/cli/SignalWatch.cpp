/*
 * Each signal has its own GLib source, whose callback fills the shared mReceived only while the
 * context is iterated.
 */
#include "host/cli/SignalWatch.h"

#include <glib-unix.h>
#include <signal.h>

namespace ondrel::host {

SignalWatch::SignalWatch(GMainContext* context) {
  for (int signal : {SIGINT, SIGTERM}) {
    GSource* source = g_unix_signal_source_new(signal);
    g_source_set_callback(source, &SignalWatch::Received, new Entry{this, signal},
                          [](gpointer entry) { delete static_cast<Entry*>(entry); });
    g_source_attach(source, context);
    mSources.push_back(source);
  }
}

SignalWatch::~SignalWatch() {
  for (GSource* source : mSources) {
    // Unref alone would leave the source attached to the context, calling into a dead watch.
    g_source_destroy(source);
    g_source_unref(source);
  }
}

gboolean SignalWatch::Received(gpointer data) {
  auto* entry = static_cast<Entry*>(data);
  if (entry->watch->mReceived == 0)
    entry->watch->mReceived = entry->signal;
  // Keeps the source attached, so a second signal is caught too.
  return G_SOURCE_CONTINUE;
}

}  // namespace ondrel::host
