// Container — the container component "ZelContainer_BL": shows notifications on the desktop and
// reports what becomes of each.
//
// show() puts one notification (a DesktopNotification) on the desktop and routes its outcome to
// callbacks of its own: a click on one of the actions it offered (with the action's name), or
// its closing without a click (with the reason). Any number may be open at once, for different
// requesters; that is the interface for a long-running service.
//
// An application's notifications. The extension keeps the click target of the notification it
// showed last only, so within one application a notification takes the place of the one shown
// before it: as that one's replacement (replaces_id, one call) when it names no replaces_id of
// its own, else that one is closed; the one so put aside reports onClosed(Closed). Other
// applications' notifications stay beside it. showAs() shows one notification of a named
// application (the session service names each requester an application); forward() handles the
// extension's "SendMsgtoNotificationCenter" payload (root "data" with "title" and "message") as
// the host's own application's: the description and outcome given to expect() before (the
// host's own request, whose desktop fields the payload does not carry) with the payload's texts,
// or, with nothing expected, a plain notification whose "default" click goes to the click
// handler; forwardAs() does the same for a named application with the description given. For a
// description with summaryOnly (its requester gave no message) the extension's own title over
// the text ("Plenora", the extension's rule for a title alone) is undone: the text is the
// summary, and there is no body.
//
// On the desktop: the NotificationService given at construction, or else the one NotificationRoad
// chooses: org.freedesktop.Notifications on the session bus (FreedesktopNotifications), or
// inside a Flatpak or Snap sandbox the notification portal (PortalNotifications), which never
// reports a dismissal and bounds what it keeps (its header says how). Notifications go
// out in the order of show(), a few on their way at once, without blocking: each answer arrives
// on context() in order with the service's news, so a closing sent before the answer is never
// taken for the new notification; onShown reports the id. A notification of an application
// whose earlier one still waits for its id waits too, the others pass it. An action invoked for
// an open notification and an action it offered runs onAction and closes the notification; its
// closing runs onClosed. Either ends the notification's outcome: nothing more is reported for
// it, and close() reports nothing. When the service's owner leaves or changes, what it showed is
// gone: every open notification reports onClosed(Closed).
//
// Answers are awaited answerTimeout() (5 s) from show() on: a notification still unanswered
// then counts as refused, and should its answer come later, what it shows is closed at once.
// A refused notification goes to the terminal, with every one after it; without a terminal
// (setTerminal(nullptr), the session service, which never prints one) it reports onShown(0)
// alone and the container stays on the desktop, connecting again when a service has come.
// Every string goes to the desktop as VisibleText makes it (valid UTF-8, controls as visible
// pictures), whoever asked: the same text rules as the command line's (host/model/VisibleText.h).
// On the terminal (no session bus, no service, or terminal mode forced): the notification is
// written to the terminal stream with control characters made visible; click() stands for the
// user's answer; terminal notifications never expire.
//
// Signals are dispatched on context(), which the owner iterates; every call, and the callbacks,
// run on the thread that iterates it. Callbacks may call show() and close(). Not copyable.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/model/DesktopNotification.h"
#include "host/model/NotificationEnding.h"
#include "host/peers/container/NotificationService.h"

namespace ondrel::host {

class Container {
 public:
  // Why a notification closed without a click: the service's NotificationClosed reasons.
  enum class CloseReason { Expired = 1, Dismissed = 2, Closed = 3, Undefined = 4 };
  // How the host names such an ending to its requesters: expired, dismissed, or closed (by a
  // program, or for a reason the service did not say).
  static NotificationEnding::Kind EndingOf(CloseReason reason);
  struct Outcome {
    // Once the notification is on the desktop or the terminal: its id; 0 when the service
    // refused it and the terminal is not used either (never for a shown one).
    std::function<void(uint32_t id)> onShown;
    std::function<void(std::string const& action)> onAction;
    std::function<void(CloseReason)> onClosed;
  };

  // terminal: where terminal notifications go (null: nowhere, see setTerminal). forceTerminal:
  // never use the desktop. service: the desktop's notification service (null: NotificationRoad's
  // choice at each start()).
  Container(FILE* terminal, bool forceTerminal,
            std::unique_ptr<NotificationService> service = nullptr);
  ~Container();
  Container(Container const&) = delete;
  Container& operator=(Container const&) = delete;

  // Connects and checks the service (with NotificationRoad's choice: the first of its
  // candidates that connects, chosen again unless calls are on their way); falls back to the
  // terminal, with every candidate's reason. Call before show(), and again to retry.
  void start();
  bool onDesktop() const { return mOnDesktop; }
  // On the desktop, or, without a terminal, connected now to a service that has come (or
  // could be started) since.
  [[nodiscard]] bool reachDesktop();
  // Why the terminal is used (empty on the desktop).
  std::string const& fallbackReason() const { return mFallbackReason; }
  // The service announced "body-markup".
  bool bodyMarkup() const { return mService && mService->bodyMarkup(); }
  // Where terminal notifications go from now on; null: nowhere, what the desktop does not take
  // is refused.
  void setTerminal(FILE* terminal) { mTerminal = terminal; }
  // How long an answer is awaited.
  void setAnswerTimeout(std::chrono::milliseconds timeout) { mAnswerTimeout = timeout; }
  std::chrono::milliseconds answerTimeout() const { return mAnswerTimeout; }

  // Shows one notification: at once on the terminal, on the desktop once the calls before it
  // are answered. False when there is nothing to show (title and body both empty).
  [[nodiscard]] bool show(DesktopNotification const& notification, Outcome outcome);
  // Shows one notification of `application`, which takes the place of that application's one
  // before it. False as show().
  [[nodiscard]] bool showAs(std::string const& application, DesktopNotification const& notification,
                            Outcome outcome);
  // A Notify call is on its way or waiting for its turn.
  bool showing() const { return !mInFlight.empty() || !mQueue.empty(); }
  // Closes an open notification without reporting an outcome; false when it is not open.
  [[nodiscard]] bool close(uint32_t id);
  // Shows an open notification again in its place without its actions (nothing would hear
  // them); it belongs to no application any more. False when it is not open or offers none.
  [[nodiscard]] bool withdrawActions(uint32_t id);
  // Notifications on the desktop or the terminal that have not ended.
  size_t openCount() const { return mOpen.size(); }
  // Ids of the open notifications.
  std::vector<uint32_t> openIds() const;

  // The next forward() shows `notification` with the payload's title and body.
  void expect(DesktopNotification notification, Outcome outcome);
  // Forgets an expect() that no forward() took.
  void cancelExpected() { mExpected.reset(); }
  // Handles one forwarded payload as the host's own application's; false when it is not a data
  // document or both texts are empty.
  [[nodiscard]] bool forward(std::string const& payload);
  // Handles one forwarded payload as `application`'s, shown as `notification` with the
  // payload's title and body; false as forward().
  [[nodiscard]] bool forwardAs(std::string const& application, std::string const& payload,
                               DesktopNotification notification, Outcome outcome);
  // Id of the notification the last forward() showed (0: none); on the desktop known once
  // showing() is over.
  uint32_t lastForwarded() const { return mLastForwarded; }

  // Count of notifications shown since start().
  int shown() const { return mShown; }
  // Count of forwards taken since start(): shown at once on the terminal, on the desktop once
  // the calls before them are answered.
  int forwards() const { return mForwards; }

  // Where the "default" click of a forward with nothing expected goes.
  void setClickHandler(std::function<void(std::string const& action)> handler) {
    mOnClick = std::move(handler);
  }
  // The user's answer to the newest open terminal notification: an empty line is its default
  // click, the name of one of its actions that action. Nothing on the desktop.
  void click(std::string const& answer = {});

  GMainContext* context() const { return mContext; }

  // Notify calls on their way at once.
  static constexpr std::size_t kMostInFlight = 8;
  static constexpr std::chrono::milliseconds kDefaultAnswerTimeout{5000};

 private:
  struct Open {
    std::vector<std::string> actions;  // names it offered
    Outcome outcome;
    std::optional<std::string> application;  // one application's (showAs, forward)
    DesktopNotification shown;               // as it went out (kept for withdrawActions)
  };
  struct Pending {
    DesktopNotification notification;
    Open open;
    GSource* deadline = nullptr;
    // Its answer is no longer awaited: what it shows, should it answer, is closed.
    bool abandoned = false;
  };
  using PendingPtr = std::shared_ptr<Pending>;

  [[nodiscard]] bool enqueue(DesktopNotification const& notification, Outcome outcome,
                             std::optional<std::string> application);
  static bool ReadPayload(std::string const& payload, DesktopNotification& notification);
  void fallBack(std::string reason);
  uint32_t showOnTerminal(DesktopNotification const& notification);
  std::string body(DesktopNotification const& notification) const;
  void requestClose(uint32_t id);
  void sendNext();
  void sendWhatMayGo();
  void answered(PendingPtr const& sent, uint32_t id, Result const& result);
  void refused(Pending& pending, std::string const& reason);
  void awaitAnswer(PendingPtr const& pending);
  void stopAwaiting(Pending& pending);
  void answerOverdue(PendingPtr const& pending);
  void actionInvoked(uint32_t id, std::string const& action);
  void closedByService(uint32_t id, uint32_t reason);
  void serviceReplaced();
  void putAside(std::string const& application, DesktopNotification& next);
  void shown(Pending pending, uint32_t id);

  FILE* mTerminal;
  bool mForceTerminal;
  GMainContext* mContext;
  bool mChooses;  // the service is NotificationRoad's choice
  std::unique_ptr<NotificationService> mService;
  bool mOnDesktop = false;
  std::map<uint32_t, Open> mOpen;
  std::deque<PendingPtr> mQueue;
  // On their way, in the order they were sent, which is the answers' order.
  std::deque<PendingPtr> mInFlight;
  bool mSending = false;
  bool mSendAgain = false;
  bool mClosing = false;
  std::chrono::milliseconds mAnswerTimeout = kDefaultAnswerTimeout;
  uint32_t mTerminalIds = 0;
  std::optional<std::pair<DesktopNotification, Outcome>> mExpected;
  uint32_t mLastForwarded = 0;
  std::string mFallbackReason;
  int mShown = 0;
  int mForwards = 0;
  std::function<void(std::string const&)> mOnClick;
};

}  // namespace ondrel::host
