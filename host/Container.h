// Container — the container component "ZelContainer_BL": shows the title and message of a
// "SendMsgtoNotificationCenter" payload (root "data" with "title" and "message") and reports a
// click on it.
//
// On the desktop: org.freedesktop.Notifications on the session bus, through GDBus. The service
// must already own its name (GetNameOwner, which also gives the owner that signals must come
// from; no call ever auto-starts the service). Each notification carries
// a "default" action; the ones shown before are closed first. ActionInvoked for one of ours,
// sent by the service's owner (other senders are ignored), is a click: the click handler runs
// and the notification is closed. NotificationClosed marks it closed.
// On the terminal (no session bus, no service, or terminal mode forced): the notification is
// written to the terminal stream with control characters made visible; click() stands for
// pressing Enter.
//
// Signals are dispatched on context(), which the owner iterates; every call, and the handler,
// run on the thread that iterates it. Not copyable.
#pragma once

#include <gio/gio.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace ondrel::host {

class Container {
 public:
  // terminal: where terminal notifications go. forceTerminal: never use the bus.
  Container(FILE* terminal, bool forceTerminal);
  ~Container();
  Container(Container const&) = delete;
  Container& operator=(Container const&) = delete;

  // Connects and checks the service; falls back to the terminal. Call once, before show().
  void start();
  bool onDesktop() const { return mConnection != nullptr; }
  // Why the terminal is used (empty on the desktop).
  std::string const& fallbackReason() const { return mFallbackReason; }

  // Handles one forwarded payload; false when it is not a data document or both texts are empty.
  bool forward(std::string const& payload);
  bool show(std::string const& title, std::string const& message);

  // Counts of notifications shown and closed without a click since start().
  int shown() const { return mShown; }
  bool lastClosed() const { return mLastClosed; }

  void setClickHandler(std::function<void()> handler) { mOnClick = std::move(handler); }
  // A terminal click (Enter): runs the handler when a terminal notification was shown.
  void click();

  GMainContext* context() const { return mContext; }

  // Text safe to print on a terminal: C0/C1 controls except newline and tab become U+FFFD,
  // invalid UTF-8 is replaced, and line breaks are indented under the first line.
  static std::string TerminalSafe(std::string const& text);

 private:
  static void OnSignal(GDBusConnection*, char const* sender, char const* path,
                       char const* interface, char const* signal, GVariant* parameters,
                       gpointer self);
  void fallBack(std::string reason);

  FILE* mTerminal;
  bool mForceTerminal;
  GMainContext* mContext;
  GDBusConnection* mConnection = nullptr;
  std::string mOwner;
  bool mBodyMarkup = false;
  std::vector<guint> mSubscriptions;
  std::vector<uint32_t> mDelivered;
  std::string mFallbackReason;
  int mShown = 0;
  bool mLastClosed = false;
  std::function<void()> mOnClick;
};

}  // namespace ondrel::host
