// The GTK thread is a detached std::thread that owns the default GMainContext. Work from other
// threads arrives as idle sources on that context; invoke() waits for its own completion flag.
// Stopping (at exit) clears `available` under the lock, so nothing new is queued, then quits the
// loop; the thread runs what was queued before and reports that it has left.
#include "presentation/GtkThread.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "extension/ExtensionLog.h"
#include "utils/MutexLock.h"

namespace ondrel::internal {

namespace {

struct PostedWork {
  std::function<void()> work;
};

gboolean RunPosted(gpointer data) {
  static_cast<PostedWork*>(data)->work();
  return G_SOURCE_REMOVE;
}

void DeletePosted(gpointer data) {
  delete static_cast<PostedWork*>(data);
}

GtkThread* gInstance = nullptr;
GMainLoop* gLoop = nullptr;  // the thread's loop; lives as long as the process

gboolean QuitLoop(gpointer) {
  g_main_loop_quit(gLoop);
  return G_SOURCE_REMOVE;
}

}  // namespace

GtkThread& GtkThread::Get() {
  // Never destroyed: static destructors of the process may still hand work over.
  static GtkThread* const instance = new GtkThread();
  return *instance;
}

GtkThread::GtkThread() {
  gInstance = this;
  bool started = false;
  std::thread thread([this, &started] {
    GMainContext* context = g_main_context_default();
    bool const owned = g_main_context_acquire(context);
    bool const initialized = owned && gtk_init_check(nullptr, nullptr);
    if (initialized) {
      gLoop = g_main_loop_new(context, FALSE);
    }
    {
      MutexLock lock(mMutex);
      mThreadId = std::this_thread::get_id();
      mAvailable = initialized;
      mRunning = initialized;
      started = true;
      // Notified under the lock: the constructor's `started` ends as soon as it sees it set.
      mChanged.notify_all();
    }
    if (!owned) {
      ExtensionLog(30, "GtkThread", "the default main context is run by another thread");
      return;
    }
    if (!initialized) {
      ExtensionLog(30, "GtkThread", "GTK could not be initialized (no display)");
      g_main_context_release(context);
      return;
    }
    run();
  });
  MutexLock lock(mMutex);
  while (!started) {
    lock.wait(mChanged);
  }
  if (mAvailable) {
    std::atexit(&GtkThread::StopAtExit);
  }
  thread.detach();
}

void GtkThread::run() {
  g_main_loop_run(gLoop);
  // Run what was queued before the stop; nothing new can be queued now.
  while (g_main_context_iteration(g_main_context_default(), FALSE)) {
  }
  MutexLock lock(mMutex);
  mRunning = false;
  mChanged.notify_all();
}

void GtkThread::StopAtExit() {
  GtkThread& self = *gInstance;
  MutexLock lock(self.mMutex);
  if (!self.mAvailable) {
    return;
  }
  self.mAvailable = false;
  if (std::this_thread::get_id() == self.mThreadId) {
    return;  // exit() called on the GTK thread itself: its loop is not running below us
  }
  g_idle_add_full(G_PRIORITY_LOW, QuitLoop, nullptr, nullptr);
  // Bounded, so that a GTK thread stuck in someone's work cannot hang the exit.
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (self.mRunning && lock.waitUntil(self.mChanged, deadline)) {
  }
}

bool GtkThread::available() const {
  MutexLock lock(mMutex);
  return mAvailable;
}

bool GtkThread::isCurrent() const {
  MutexLock lock(mMutex);
  return std::this_thread::get_id() == mThreadId;
}

bool GtkThread::invoke(std::function<void()> const& work) {
  if (isCurrent()) {
    if (!available()) {
      return false;
    }
    work();
    return true;
  }
  struct Completion {
    Mutex mutex;
    std::condition_variable done;
    bool finished GUARDED_BY(mutex) = false;
  };
  auto completion = std::make_shared<Completion>();
  bool const queued = post([completion, &work] {
    work();
    MutexLock lock(completion->mutex);
    completion->finished = true;
    completion->done.notify_one();
  });
  if (!queued) {
    return false;
  }
  MutexLock lock(completion->mutex);
  while (!completion->finished) {
    lock.wait(completion->done);
  }
  return true;
}

bool GtkThread::post(std::function<void()> work) {
  MutexLock lock(mMutex);
  if (!mAvailable) {
    return false;
  }
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_HIGH_IDLE);
  g_source_set_callback(source, RunPosted, new PostedWork{std::move(work)}, DeletePosted);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
  return true;
}

}  // namespace ondrel::internal
