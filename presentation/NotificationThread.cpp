// The thread iterates its own GMainContext while mShouldKeepRunning is set. Timers from other
// threads are attached to that context under mMutex, which also guards the context's lifetime:
// the thread clears mContext under the lock before it destroys the context, so a late
// addTimer() finds no context and drops its timer instead of touching a dead one.
#include "presentation/NotificationThread.h"

#include <glib.h>

#include <cmath>
#include <utility>

#include "utils/MutexLock.h"

namespace ondrel::internal {

namespace {

struct TimerWork {
  std::function<void()> fire;
};

gboolean FireTimer(gpointer data) {
  static_cast<TimerWork*>(data)->fire();
  return G_SOURCE_REMOVE;
}

void DeleteTimer(gpointer data) {
  delete static_cast<TimerWork*>(data);
}

guint ToMilliseconds(double seconds) {
  if (!(seconds > 0.0)) {
    return 0;
  }
  double const ms = std::ceil(seconds * 1000.0);
  return ms >= 4.0e9 ? 4000000000u : static_cast<guint>(ms);
}

void Attach(GMainContext* context, double seconds, std::function<void()> fire) {
  GSource* source = g_timeout_source_new(ToMilliseconds(seconds));
  g_source_set_callback(source, FireTimer, new TimerWork{std::move(fire)}, DeleteTimer);
  g_source_attach(source, context);
  g_source_unref(source);
}

}  // namespace

NotificationThread::NotificationThread(double keepAliveSeconds)
    : mKeepAliveSeconds(keepAliveSeconds) {}

NotificationThread::~NotificationThread() {
  join();
}

void NotificationThread::start() {
  MutexLock lock(mMutex);
  if (mShouldKeepRunning.load()) {
    return;
  }
  // A thread asked to stop earlier may still be on its way out.
  if (mThread.joinable()) {
    std::thread previous = std::move(mThread);
    lock.unlock();
    previous.join();
    lock.lock();
  }
  mInitialized = false;
  mShouldKeepRunning.store(true);
  mThread = std::thread([this] { threadProc(); });
  while (!mInitialized) {
    lock.wait(mCondition);
  }
}

void NotificationThread::threadProc() {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  {
    MutexLock lock(mMutex);
    mContext = context;
    armKeepAlive();
    mInitialized = true;
    mCondition.notify_all();
  }
  while (mShouldKeepRunning.load()) {
    g_main_context_iteration(context, TRUE);
    mWakeCount.fetch_add(1);
  }
  {
    MutexLock lock(mMutex);
    mContext = nullptr;
  }
  g_main_context_pop_thread_default(context);
  // Pending timers are destroyed with the context, without firing.
  g_main_context_unref(context);
}

// Called with mContext set.
void NotificationThread::armKeepAlive() {
  Attach(mContext, mKeepAliveSeconds, [this] {
    mKeepAliveCount.fetch_add(1);
    MutexLock lock(mMutex);
    if (mShouldKeepRunning.load() && mContext != nullptr) {
      armKeepAlive();
    }
  });
}

void NotificationThread::stop() {
  MutexLock lock(mMutex);
  mShouldKeepRunning.store(false);
  mInitialized = false;
  if (mContext != nullptr) {
    g_main_context_wakeup(mContext);
  }
}

void NotificationThread::join() {
  stop();
  std::thread thread;
  {
    MutexLock lock(mMutex);
    thread = std::move(mThread);
  }
  if (thread.joinable()) {
    thread.join();
  }
}

bool NotificationThread::isRunning() const {
  return mShouldKeepRunning.load();
}

void NotificationThread::addTimer(double seconds, std::function<void()> fire) {
  MutexLock lock(mMutex);
  if (mContext == nullptr || !mShouldKeepRunning.load()) {
    return;
  }
  Attach(mContext, seconds, std::move(fire));
}

}  // namespace ondrel::internal
