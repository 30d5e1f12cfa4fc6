/*
 * Iterates the context until ended() holds, a signal arrives or the timeout fires, tested in that
 * order.
 */
#include "host/cli/NotifyWait.h"

namespace ondrel::host {

NotifyOutcome::Stop NotifyWait::until(std::function<bool()> const& ended, int timeoutSeconds) {
  bool timedOut = false;
  GSource* timeout = nullptr;
  if (timeoutSeconds > 0) {
    timeout = g_timeout_source_new_seconds(static_cast<guint>(timeoutSeconds));
    g_source_set_callback(
        timeout,
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &timedOut, nullptr);
    g_source_attach(timeout, mContext);
  }
  NotifyOutcome::Stop stop = NotifyOutcome::Stop::Ended;
  for (;;) {
    // Tested before the others, so a click dispatched in the same iteration as the timeout still
    // counts as Ended.
    if (ended())
      break;
    if (signal() != 0) {
      stop = NotifyOutcome::Stop::Signalled;
      break;
    }
    if (timedOut) {
      stop = NotifyOutcome::Stop::TimedOut;
      break;
    }
    g_main_context_iteration(mContext, TRUE);
  }
  if (timeout != nullptr) {
    // The callback writes to the local timedOut, so the source must leave the context before this
    // returns.
    g_source_destroy(timeout);
    g_source_unref(timeout);
  }
  return stop;
}

}  // namespace ondrel::host
