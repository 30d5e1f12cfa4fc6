// GtkThread — the one thread on which the presentation layer touches GTK.
//
// Started on first use of Get(): the thread calls gtk_init_check (a missing display does not end
// the host) and then runs the process's default GMainContext. Every GTK call of the library runs
// on it: other threads hand work over with invoke() (waits) or post() (does not). Desktop-
// notification signals subscribed from this thread, and pointer events, are dispatched here too;
// this thread stands in for the application's main thread.
//
// When the process exits (an atexit handler registered once GTK is up), the thread finishes the
// work already handed over and leaves its loop before the display libraries tear down, so that
// exiting with a panel up never races with drawing; from then on nothing more is run.
//
// Ownership: the object lives until the process ends (the library is never unloaded, see its link
// options); it is never destroyed and its thread is never joined.
//
// Threads: every member may be called from any thread. When GTK could not be initialized (no
// display) or the default main context is already run by the host, available() is false, the
// thread has ended, and invoke()/post() run nothing.
#pragma once

#include <condition_variable>
#include <functional>
#include <thread>

#include "utils/Mutex.h"
#include "utils/ThreadAnnotations.h"

namespace ondrel::internal {

class GtkThread {
 public:
  // The process-wide GTK thread, started (and its GTK initialization awaited) on the first call.
  static GtkThread& Get();

  GtkThread(GtkThread const&) = delete;
  GtkThread& operator=(GtkThread const&) = delete;

  // GTK is initialized and the thread runs.
  bool available() const;
  // The caller is the GTK thread.
  bool isCurrent() const;

  // Runs `work` on the GTK thread and returns once it has run; on the GTK thread itself it runs
  // at once. Returns false, without running it, when GTK is not available. `work` must not wait
  // for a thread that is itself waiting in invoke().
  bool invoke(std::function<void()> const& work);
  // Queues `work` for the GTK thread and returns at once; false when GTK is not available.
  bool post(std::function<void()> work);

 private:
  GtkThread();
  void run();
  static void StopAtExit();

  mutable Mutex mMutex;
  std::condition_variable mChanged;
  std::thread::id mThreadId GUARDED_BY(mMutex);
  bool mAvailable GUARDED_BY(mMutex) = false;  // cleared when the thread stops
  bool mRunning GUARDED_BY(mMutex) = false;    // the thread is inside its loop
};

}  // namespace ondrel::internal
