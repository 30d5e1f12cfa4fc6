// NotificationThread — the controller's notification thread: a std::thread running its own
// GMainContext, on which the panel's timers are GSources.
//
// start() returns only after the new thread's context is ready (a handshake on a condition
// variable), so timers added right after start() are never lost. While it runs, a keep-alive
// timer fires every `keepAliveSeconds` (1.0 s by default) and re-arms itself; besides that the
// thread sleeps. stop() wakes the thread, which then ends without running pending timers;
// join() waits for that (well under a second).
//
// Ownership: the object owns its thread; the destructor joins it.
// Threads: as NotificationRunLoop says. keepAliveCount() may be read from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <thread>

#include "presentation/NotificationRunLoop.h"
#include "utils/Mutex.h"
#include "utils/ThreadAnnotations.h"

typedef struct _GMainContext GMainContext;

namespace ondrel::internal {

class NotificationThread final : public NotificationRunLoop {
 public:
  explicit NotificationThread(double keepAliveSeconds = 1.0);
  ~NotificationThread() override;
  NotificationThread(NotificationThread const&) = delete;
  NotificationThread& operator=(NotificationThread const&) = delete;

  void start() override;
  void stop() override;
  void join() override;
  bool isRunning() const override;
  void addTimer(double seconds, std::function<void()> fire) override;

  // How often the keep-alive timer has fired since construction (for idle-cost checks).
  unsigned long keepAliveCount() const { return mKeepAliveCount.load(); }
  // How often the thread's loop has woken up since construction.
  unsigned long wakeCount() const { return mWakeCount.load(); }

 private:
  void threadProc();
  void armKeepAlive() REQUIRES(mMutex);

  double const mKeepAliveSeconds;
  mutable Mutex mMutex;
  std::condition_variable mCondition;
  std::thread mThread GUARDED_BY(mMutex);
  GMainContext* mContext GUARDED_BY(mMutex) = nullptr;  // set while the thread runs
  std::atomic<bool> mShouldKeepRunning{false};
  bool mInitialized GUARDED_BY(mMutex) = false;
  std::atomic<unsigned long> mKeepAliveCount{0};
  std::atomic<unsigned long> mWakeCount{0};
};

}  // namespace ondrel::internal
