// SignalWatch — SIGINT and SIGTERM as sources on a GMainContext, from construction to
// destruction: the first one received is kept, and the process goes on running. A waiting
// command installs one before its notification is shown, so that no signal can leave the
// notification on the screen. Use it on the thread that iterates the context.
#pragma once

#include <glib.h>

#include <vector>

namespace ondrel::host {

class SignalWatch {
 public:
  explicit SignalWatch(GMainContext* context);
  ~SignalWatch();
  SignalWatch(SignalWatch const&) = delete;
  SignalWatch& operator=(SignalWatch const&) = delete;

  // The first signal received, 0 for none.
  int received() const { return mReceived; }

 private:
  struct Entry {
    SignalWatch* watch;
    int signal;
  };
  static gboolean Received(gpointer data);

  std::vector<GSource*> mSources;
  int mReceived = 0;
};

}  // namespace ondrel::host
