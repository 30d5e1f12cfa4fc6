// NotificationRunLoop — the notification thread as the controller sees it: a thread that can be
// started and stopped and that runs one-shot timers.
//
// TrayNotificationController drives its panel's timers (close, retry, keep-alive) through this
// interface, so tests can put a run loop in its place whose timers fire on command.
//
// Threads: every member may be called from any thread except that join() must not be called
// from the loop's own thread. Timer callbacks run on the loop's thread.
#pragma once

#include <functional>

namespace ondrel::internal {

class NotificationRunLoop {
 public:
  virtual ~NotificationRunLoop() = default;

  // Starts the thread unless it runs; returns once its loop is ready to run timers.
  virtual void start() = 0;
  // Asks the thread to end; it ends soon after (without waiting for pending timers).
  virtual void stop() = 0;
  // stop(), then waits until the thread has ended.
  virtual void join() = 0;
  // The thread has been started and not asked to stop.
  virtual bool isRunning() const = 0;
  // Runs `fire` once, `seconds` from now, on the loop's thread. Dropped when the loop is not
  // running or stops first.
  virtual void addTimer(double seconds, std::function<void()> fire) = 0;
};

}  // namespace ondrel::internal
