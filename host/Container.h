// Container — the container component "ZelContainer_BL": shows notifications on the desktop and
// reports what becomes of each.
//
// show() puts one notification (a DesktopNotification) on the desktop and routes its outcome to
// callbacks of its own: a click on one of the actions it offered (with the action's name), or
// its closing without a click (with the reason). Any number may be open at once, for different
// requesters; that is the interface for a long-running service.
//
// forward() handles the extension's "SendMsgtoNotificationCenter" payload (root "data" with
// "title" and "message"): the description and outcome given to expect() before (the host's own
// request, whose desktop fields the payload does not carry) with the payload's texts, or, with
// nothing expected, a plain notification whose "default" click goes to the click handler. The
// extension keeps the click target of the notification it showed last only, so a forward first
// closes the notifications forwarded before it.
//
// On the desktop: org.freedesktop.Notifications on the session bus, through GDBus. The service
// must already own its name (GetNameOwner, which also gives the owner that signals must come
// from; no call ever auto-starts the service). ActionInvoked for an open notification and an
// action it offered, sent by the service's owner (other senders are ignored), runs onAction and
// closes the notification; NotificationClosed runs onClosed. Either ends the notification's
// outcome: nothing more is reported for it, and close() reports nothing.
// On the terminal (no session bus, no service, or terminal mode forced): the notification is
// written to the terminal stream with control characters made visible; click() stands for the
// user's answer; terminal notifications never expire.
//
// Signals are dispatched on context(), which the owner iterates; every call, and the callbacks,
// run on the thread that iterates it. Callbacks may call show() and close(). Not copyable.
#pragma once

#include <gio/gio.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/DesktopNotification.h"

namespace ondrel::host {

class Container {
 public:
  // Why a notification closed without a click: the service's NotificationClosed reasons.
  enum class CloseReason { Expired = 1, Dismissed = 2, Closed = 3, Undefined = 4 };
  struct Outcome {
    std::function<void(std::string const& action)> onAction;
    std::function<void(CloseReason)> onClosed;
  };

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
  // The service announced "body-markup".
  bool bodyMarkup() const { return mBodyMarkup; }

  // Shows one notification; its id (the service's, or a count on the terminal), 0 when it was
  // not shown (title and body both empty).
  uint32_t show(DesktopNotification const& notification, Outcome outcome);
  // Closes an open notification without reporting an outcome; false when it is not open.
  bool close(uint32_t id);

  // The next forward() shows `notification` with the payload's title and body.
  void expect(DesktopNotification notification, Outcome outcome);
  // Forgets an expect() that no forward() took.
  void cancelExpected() { mExpected.reset(); }
  // Handles one forwarded payload; false when it is not a data document or both texts are
  // empty.
  bool forward(std::string const& payload);
  // Id of the notification the last forward() showed (0: none).
  uint32_t lastForwarded() const { return mLastForwarded; }

  // Count of notifications shown since start().
  int shown() const { return mShown; }

  // Where the "default" click of a forward with nothing expected goes.
  void setClickHandler(std::function<void(std::string const& action)> handler) {
    mOnClick = std::move(handler);
  }
  // The user's answer to the newest open terminal notification: an empty line is its default
  // click, the name of one of its actions that action. Nothing on the desktop.
  void click(std::string const& answer = {});

  GMainContext* context() const { return mContext; }

  // Text safe to print on a terminal: C0/C1 controls except newline and tab become U+FFFD,
  // invalid UTF-8 is replaced, and line breaks are indented under the first line.
  static std::string TerminalSafe(std::string const& text);
  // A hint's value as a D-Bus value, a reference the caller releases; null for serialized text
  // that does not parse.
  static GVariant* HintValue(DesktopNotification::Hint const& hint);
  // A D-Bus value as a hint (the inverse of HintValue).
  static DesktopNotification::Hint ToHint(std::string const& name, GVariant* value);

 private:
  struct Open {
    std::vector<std::string> actions;  // names it offered
    Outcome outcome;
    bool forwarded = false;
  };
  static void OnSignal(GDBusConnection*, char const* sender, char const* path,
                       char const* interface, char const* signal, GVariant* parameters,
                       gpointer self);
  void fallBack(std::string reason);
  uint32_t showOnTerminal(DesktopNotification const& notification);
  std::string body(DesktopNotification const& notification) const;
  void requestClose(uint32_t id);

  FILE* mTerminal;
  bool mForceTerminal;
  GMainContext* mContext;
  GDBusConnection* mConnection = nullptr;
  std::string mOwner;
  bool mBodyMarkup = false;
  std::vector<guint> mSubscriptions;
  std::map<uint32_t, Open> mOpen;
  uint32_t mTerminalIds = 0;
  std::optional<std::pair<DesktopNotification, Outcome>> mExpected;
  uint32_t mLastForwarded = 0;
  std::string mFallbackReason;
  int mShown = 0;
  std::function<void(std::string const&)> mOnClick;
};

}  // namespace ondrel::host
