// The GTK thread is a detached std::thread that owns the default GMainContext. Work from other
// threads arrives as idle sources on that context; invoke() waits for its own completion flag.
#include "presentation/GtkThread.h"

#include <gtk/gtk.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "extension/ExtensionLog.h"

namespace ondrel::internal {

namespace {

struct PostedWork {
  std::function<void()> work;
};

gboolean RunPosted(gpointer data) {
  auto* posted = static_cast<PostedWork*>(data);
  posted->work();
  return G_SOURCE_REMOVE;
}

void DeletePosted(gpointer data) {
  delete static_cast<PostedWork*>(data);
}

}  // namespace

GtkThread& GtkThread::Get() {
  // Never destroyed: the thread keeps running while static destructors of the process run.
  static GtkThread* const instance = new GtkThread();
  return *instance;
}

GtkThread::GtkThread() {
  std::mutex mutex;
  std::condition_variable ready;
  bool started = false;
  std::thread thread([&] {
    GMainContext* context = g_main_context_default();
    bool const owned = g_main_context_acquire(context);
    bool const initialized = owned && gtk_init_check(nullptr, nullptr);
    {
      std::lock_guard<std::mutex> lock(mutex);
      mThreadId = std::this_thread::get_id();
      mAvailable = initialized;
      started = true;
      // Notified under the lock: the constructor's locals end as soon as it sees `started`.
      ready.notify_one();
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
  std::unique_lock<std::mutex> lock(mutex);
  ready.wait(lock, [&] { return started; });
  thread.detach();
}

void GtkThread::run() {
  GMainLoop* loop = g_main_loop_new(g_main_context_default(), FALSE);
  g_main_loop_run(loop);
}

bool GtkThread::isCurrent() const {
  return std::this_thread::get_id() == mThreadId;
}

bool GtkThread::invoke(std::function<void()> const& work) {
  if (!mAvailable) {
    return false;
  }
  if (isCurrent()) {
    work();
    return true;
  }
  struct Completion {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
  };
  auto completion = std::make_shared<Completion>();
  post([completion, &work] {
    work();
    {
      std::lock_guard<std::mutex> lock(completion->mutex);
      completion->finished = true;
    }
    completion->done.notify_one();
  });
  std::unique_lock<std::mutex> lock(completion->mutex);
  completion->done.wait(lock, [&] { return completion->finished; });
  return true;
}

bool GtkThread::post(std::function<void()> work) {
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
