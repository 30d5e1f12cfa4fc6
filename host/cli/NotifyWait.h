// NotifyWait — the one wait of `ondrel-host notify --wait`, on either host: it iterates the
// GMainContext that carries the notification's news until the caller's ended() holds, SIGINT or
// SIGTERM arrives, or the timeout passes. The signals are watched from construction on, so that
// it is made before the notification is shown and no signal can leave the notification on the
// screen. Use it on the thread that iterates the context.
#pragma once

#include <glib.h>

#include <functional>

#include "host/cli/NotifyOutcome.h"
#include "host/cli/SignalWatch.h"

namespace ondrel::host {

class NotifyWait {
 public:
  explicit NotifyWait(GMainContext* context) : mContext(context), mSignals(context) {}

  // Why the wait stopped: Ended (ended() held), Signalled (signal() says which) or TimedOut
  // (after timeoutSeconds when that is positive).
  NotifyOutcome::Stop until(std::function<bool()> const& ended, int timeoutSeconds);
  // The first signal received, 0 for none.
  int signal() const { return mSignals.received(); }

 private:
  GMainContext* mContext;
  SignalWatch mSignals;
};

}  // namespace ondrel::host
