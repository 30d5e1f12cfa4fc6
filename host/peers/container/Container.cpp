/*
 * Shows notifications through a desktop service or as text on a terminal, and tells each one's
 * Outcome what became of it. A request becomes a Pending that waits in mQueue, moves to mInFlight
 * when it is sent, and once its id is known leaves its Open part in mOpen, where clicks and
 * closings look it up. Under one application name a newer notification replaces the older.
 * Deadlines fire while mContext is iterated. Callbacks may call back in, so they run once mOpen is
 * up to date.
 */
#include "host/peers/container/Container.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "host/model/BodyMarkup.h"
#include "host/model/TerminalText.h"
#include "host/peers/container/NotificationRoad.h"
#include "host/xml/XmlDocument.h"

namespace ondrel::host {
namespace {

// The title the extension's forward carries over a title that came without a message.
char const kExtensionTitle[] = "Plenora";

}  // namespace

namespace {

// The host's own application: forward() without a name.
char const kOwnApplication[] = "";

}  // namespace

// mChooses has to test service before mService takes it over. Members are initialised in the order
// the class declares them, so that order must not be swapped.
Container::Container(FILE* terminal, bool forceTerminal,
                     std::unique_ptr<NotificationService> service)
    : mTerminal(terminal),
      mForceTerminal(forceTerminal),
      mContext(g_main_context_new()),
      mChooses(!service),
      mService(std::move(service)) {}

Container::~Container() {
  // What was asked to be shown still goes out (or is given up on once its answer is overdue);
  // nothing is reported any more.
  mClosing = true;
  mOpen.clear();
  mExpected.reset();
  mOnClick = nullptr;
  // Abandoned ones do not count, as their answer may never come. Everything else has a deadline
  // that takes it out of the queue or marks it abandoned, so the loop below ends even with a
  // silent service.
  auto waiting = [this] {
    for (PendingPtr const& sent : mInFlight) {
      if (!sent->abandoned)
        return true;
    }
    return !mQueue.empty();
  };
  while (mOnDesktop && waiting())
    g_main_context_iteration(mContext, TRUE);
  // The deadlines hold a plain pointer to this container, so none may be left in the context when
  // it is drained below.
  for (auto const* list : {&mQueue, &mInFlight}) {
    for (PendingPtr const& pending : *list)
      stopAwaiting(*pending);
  }
  mService.reset();
  // Let GDBus drop its references to our context before it goes.
  while (g_main_context_iteration(mContext, FALSE)) {
  }
  g_main_context_unref(mContext);
}

NotificationEnding::Kind Container::EndingOf(CloseReason reason) {
  switch (reason) {
    case CloseReason::Expired:
      return NotificationEnding::Kind::Expired;
    case CloseReason::Dismissed:
      return NotificationEnding::Kind::Dismissed;
    case CloseReason::Closed:
    case CloseReason::Undefined:
      break;
  }
  return NotificationEnding::Kind::Closed;
}

// The service is disconnected but not dropped. With mOnDesktop false, sends and close requests
// stop.
void Container::fallBack(std::string reason) {
  mFallbackReason = std::move(reason);
  mOnDesktop = false;
  if (mService)
    mService->disconnect();
}

void Container::start() {
  if (mForceTerminal) {
    fallBack("terminal requested");
    return;
  }
  // A service with calls on their way is kept: their answers come through it.
  std::vector<std::unique_ptr<NotificationService>> candidates;
  if (mChooses && mInFlight.empty())
    candidates = NotificationRoad::Session();
  else
    candidates.push_back(std::move(mService));
  std::string reasons;
  for (auto& candidate : candidates) {
    NotificationService::News news;
    news.actionInvoked = [this](uint32_t id, std::string const& action) {
      actionInvoked(id, action);
    };
    news.closed = [this](uint32_t id, uint32_t reason) { closedByService(id, reason); };
    news.replaced = [this] { serviceReplaced(); };
    Result const connected = candidate->connect(mContext, std::move(news));
    if (connected) {
      mService = std::move(candidate);
      mOnDesktop = true;
      mFallbackReason.clear();
      return;
    }
    reasons += (reasons.empty() ? "" : "; ") + connected.error();
  }
  // The last one tried stays as mService, so that a later start() has one to offer; back() needs
  // at least one candidate.
  mService = std::move(candidates.back());
  fallBack(reasons);
}

bool Container::reachDesktop() {
  // Without a terminal each new notification tries the service again. With one, a fallback lasts
  // until start() is called from outside.
  if (!mOnDesktop && mTerminal == nullptr && !mForceTerminal)
    start();
  return mOnDesktop;
}

bool Container::show(DesktopNotification const& n, Outcome outcome) {
  return enqueue(n, std::move(outcome), std::nullopt);
}

bool Container::showAs(std::string const& application, DesktopNotification const& n,
                       Outcome outcome) {
  return enqueue(n, std::move(outcome), application);
}

// False means there was nothing to show, and no callback will come. True means accepted: the
// result arrives through the Outcome, possibly before this returns, and a refusal without a
// terminal is onShown(0).
bool Container::enqueue(DesktopNotification const& given, Outcome outcome,
                        std::optional<std::string> application) {
  if (given.title.empty() && given.body.empty())
    return false;
  DesktopNotification n = given;
  n.makeVisible();
  auto pending = std::make_shared<Pending>();
  pending->notification = n;
  pending->open = {{}, std::move(outcome), std::move(application), n};
  // Later answers are held against these names: click() and actionInvoked() ignore an action that
  // is not listed here.
  if (n.defaultAction)
    pending->open.actions.push_back("default");
  for (auto const& action : n.actions)
    pending->open.actions.push_back(action.name);
  if (!reachDesktop()) {
    if (mTerminal == nullptr) {
      refused(*pending, mFallbackReason);
      return true;
    }
    if (pending->open.application)
      putAside(*pending->open.application, pending->notification);
    uint32_t const id = showOnTerminal(pending->notification);
    shown(std::move(*pending), id);
    return true;
  }
  // The clock starts on queuing, not on sending, so time spent waiting for a place counts toward
  // the deadline.
  awaitAnswer(pending);
  mQueue.push_back(std::move(pending));
  sendNext();
  return true;
}

// Called again from within a send (an answer that comes at once), it only asks the send under
// way to look once more.
void Container::sendNext() {
  if (mSending) {
    mSendAgain = true;
    return;
  }
  mSending = true;
  // An answer that came during the pass may have freed a place or supplied the id a skipped entry
  // waits for, so passes repeat until none came.
  do {
    mSendAgain = false;
    sendWhatMayGo();
  } while (mSendAgain);
  mSending = false;
}

// Goes through the queue oldest first while places are free. One application's notifications keep
// their order, but others may overtake them. With A1, A2 and B1 queued, A1 goes without an id to
// replace, A2 stays, and B1 goes if there is room. When A1 is answered with 7, the next pass finds
// 7 in mOpen and sends A2 as its replacement.
void Container::sendWhatMayGo() {
  std::vector<std::string> waiting;  // applications whose earlier one waits for its id
  auto waits = [&waiting](std::string const& application) {
    return std::find(waiting.begin(), waiting.end(), application) != waiting.end();
  };
  for (auto it = mQueue.begin();
       it != mQueue.end() && mInFlight.size() < kMostInFlight && mOnDesktop;) {
    Pending& next = **it;
    if (next.open.application) {
      std::string const& application = *next.open.application;
      if (waits(application)) {
        ++it;
        continue;
      }
      Pending const* chain = nullptr;  // the application's newest one on its way
      for (PendingPtr const& sent : mInFlight) {
        if (!sent->abandoned && sent->open.application == application)
          chain = sent.get();
      }
      if (chain == nullptr) {
        putAside(application, next.notification);
      } else {
        // A replacement answers with the id it replaced, so the next one can replace that id
        // at once; otherwise it waits for the id.
        uint32_t const id = chain->notification.replacesId;
        // If the one on its way replaces 7, a next one that asks for 0 or 7 goes at once with 7,
        // and one that asks for 9 waits.
        if (id == 0 || (next.notification.replacesId != 0 && next.notification.replacesId != id)) {
          waiting.push_back(application);
          ++it;
          continue;
        }
        next.notification.replacesId = id;
      }
    }
    PendingPtr const sent = *it;
    it = mQueue.erase(it);
    // Listed before notify() is called, because an answer may come from inside it and answered()
    // looks for the entry here.
    mInFlight.push_back(sent);
    mService->notify(
        sent->notification, body(sent->notification),
        [this, sent](uint32_t id, Result const& result) { answered(sent, id, result); });
  }
}

// The timer holds a weak reference, so a running deadline does not keep a finished notification
// alive. The source itself is referenced by pending.deadline until stopAwaiting().
void Container::awaitAnswer(PendingPtr const& pending) {
  struct Overdue {
    Container* self;
    std::weak_ptr<Pending> pending;
  };
  pending->deadline = g_timeout_source_new(static_cast<guint>(mAnswerTimeout.count()));
  g_source_set_callback(
      pending->deadline,
      [](gpointer data) -> gboolean {
        auto const* overdue = static_cast<Overdue*>(data);
        if (PendingPtr const late = overdue->pending.lock())
          overdue->self->answerOverdue(late);
        return G_SOURCE_REMOVE;
      },
      new Overdue{this, pending}, [](gpointer data) { delete static_cast<Overdue*>(data); });
  g_source_attach(pending->deadline, mContext);
}

// Destroying the source takes it off the context; the unref drops our own reference. Null makes a
// repeated call do nothing, as when answered() is followed by refused().
void Container::stopAwaiting(Pending& pending) {
  if (pending.deadline == nullptr)
    return;
  g_source_destroy(pending.deadline);
  g_source_unref(pending.deadline);
  pending.deadline = nullptr;
}

void Container::answerOverdue(PendingPtr const& pending) {
  stopAwaiting(*pending);
  std::string const reason = "the notification service did not answer in " +
                             std::to_string(mAnswerTimeout.count()) + " ms";
  auto const queued = std::find(mQueue.begin(), mQueue.end(), pending);
  if (queued != mQueue.end()) {
    mQueue.erase(queued);
  } else {
    // Still on its way: it keeps its place until the answer, which is then closed.
    pending->abandoned = true;
  }
  if (mClosing)
    return;
  refused(*pending, reason);
  sendNext();
}

void Container::answered(PendingPtr const& sent, uint32_t id, Result const& result) {
  // The sole place where an entry leaves mInFlight, which frees a slot for sendNext(). A service
  // must answer a call once at most: for a second answer find() would give end(), which erase()
  // cannot take.
  mInFlight.erase(std::find(mInFlight.begin(), mInFlight.end(), sent));
  stopAwaiting(*sent);
  if (sent->abandoned) {
    // Given up on: nobody is told of it, so nothing of it may stay on the desktop.
    if (result && id != 0)
      requestClose(id);
    sendNext();
    return;
  }
  if (!result) {
    refused(*sent, result.error());
    sendNext();
    return;
  }
  ++mShown;
  shown(std::move(*sent), id);
  sendNext();
}

// Without a terminal the one refused reports it alone; with one, the container falls back, and
// this one and every one after it go to the terminal.
void Container::refused(Pending& pending, std::string const& reason) {
  stopAwaiting(pending);
  if (mClosing)
    return;
  if (mTerminal == nullptr) {
    std::function<void(uint32_t)> const onShown = std::move(pending.open.outcome.onShown);
    pending.open = {};
    if (onShown)
      onShown(0);
    return;
  }
  fallBack(reason);
  std::deque<PendingPtr> rest = std::move(mQueue);
  mQueue.clear();
  for (PendingPtr const& queued : rest)
    stopAwaiting(*queued);
  // What an abandoned one keeps on its way is no more than its place.
  Pending first = std::exchange(pending, Pending{});
  uint32_t const firstId = showOnTerminal(first.notification);
  shown(std::move(first), firstId);
  for (PendingPtr const& queued : rest) {
    if (mClosing)
      break;
    uint32_t const shownId = showOnTerminal(queued->notification);
    shown(std::move(*queued), shownId);
  }
}

// Ends what the application still has open, to make way for next. On the desktop the lowest id is
// replaced if next names none, and the rest are asked to close: with 4 and 9 open, next gets 4 and
// 9 is closed. If next already names 9, 4 is closed instead.
void Container::putAside(std::string const& application, DesktopNotification& next) {
  std::vector<Outcome> putAside;
  for (auto it = mOpen.begin(); it != mOpen.end();) {
    if (it->second.application != application) {
      ++it;
      continue;
    }
    if (next.replacesId == 0 && mOnDesktop)
      next.replacesId = it->first;
    else if (it->first != next.replacesId)
      requestClose(it->first);
    putAside.push_back(std::move(it->second.outcome));
    it = mOpen.erase(it);
  }
  // Told only after the loop, since a callback may change mOpen and spoil the iterator.
  for (Outcome const& outcome : putAside) {
    if (outcome.onClosed)
      outcome.onClosed(CloseReason::Closed);
  }
}

void Container::shown(Pending pending, uint32_t id) {
  if (mClosing)
    return;
  stopAwaiting(pending);
  std::function<void(uint32_t)> const onShown = std::move(pending.open.outcome.onShown);
  pending.open.outcome.onShown = nullptr;
  if (pending.open.application == kOwnApplication)
    mLastForwarded = id;
  // The id is already open when this one replaced a notification that putAside() did not take out,
  // say one of another application. Its requester hears Closed once the new entry stands.
  auto const replaced = mOpen.find(id);
  std::function<void(CloseReason)> replacedClosed;
  if (replaced != mOpen.end())
    replacedClosed = std::move(replaced->second.outcome.onClosed);
  mOpen[id] = std::move(pending.open);
  if (replacedClosed)
    replacedClosed(CloseReason::Closed);
  if (onShown)
    onShown(id);
}

// The ids rise by one, which lets click() take the greatest as the newest. Markup that fails the
// check is printed as it was written.
uint32_t Container::showOnTerminal(DesktopNotification const& n) {
  std::string const text =
      n.markup && BodyMarkup::Check(n.body) ? BodyMarkup::Text(n.body) : n.body;
  std::fprintf(mTerminal, "[notification] %s\n", TerminalText::Safe(n.title).c_str());
  if (!text.empty())
    std::fprintf(mTerminal, "  %s\n", TerminalText::Safe(text).c_str());
  if (!n.actions.empty()) {
    std::string line;
    for (auto const& action : n.actions)
      line += (line.empty() ? "" : ", ") + action.name + " = " + action.label;
    std::fprintf(mTerminal, "  actions: %s\n", TerminalText::Safe(line).c_str());
  }
  std::fflush(mTerminal);
  ++mShown;
  return ++mTerminalIds;
}

std::string Container::body(DesktopNotification const& n) const {
  // Text that escaping leaves as it is holds neither tags nor entities: it goes out the same
  // whether the service reads markup or not, and the service need not be asked.
  if (BodyMarkup::Escape(n.body) == n.body)
    return n.body;
  // Without markup a body such as "1 < 2" is meant literally: a service that reads markup gets it
  // escaped, any other gets it as it stands.
  if (!n.markup)
    return bodyMarkup() ? BodyMarkup::Escape(n.body) : n.body;
  bool const valid = BodyMarkup::Check(n.body).ok();
  if (bodyMarkup())
    return valid ? n.body : BodyMarkup::Escape(n.body);
  return valid ? BodyMarkup::Text(n.body) : n.body;
}

void Container::requestClose(uint32_t id) {
  if (mOnDesktop)
    mService->close(id);
}

// Erased before the service is asked, so a closing signal that follows finds no entry and onClosed
// is not called. An id that is not open gives false.
bool Container::close(uint32_t id) {
  if (mOpen.erase(id) == 0)
    return false;
  requestClose(id);
  return true;
}

bool Container::withdrawActions(uint32_t id) {
  auto const open = mOpen.find(id);
  if (open == mOpen.end() || open->second.actions.empty())
    return false;
  // It leaves mOpen while its replacement is on the way; otherwise shown() would find the same id
  // and report the notification closed. onClosed moves along to report the real end.
  Open again = std::move(open->second);
  mOpen.erase(open);
  again.actions.clear();
  again.outcome.onShown = nullptr;
  again.shown.actions.clear();
  again.shown.defaultAction = false;
  again.shown.replacesId = id;
  if (!mOnDesktop) {
    mOpen[id] = std::move(again);
    return true;
  }
  // It replaces itself, whatever its application has shown since, and belongs to no
  // application any more.
  again.application.reset();
  auto pending = std::make_shared<Pending>();
  pending->notification = again.shown;
  pending->open = std::move(again);
  awaitAnswer(pending);
  mQueue.push_back(pending);
  sendNext();
  return true;
}

// Ascending, as the map keeps them; what is queued or on its way is not among them.
std::vector<uint32_t> Container::openIds() const {
  std::vector<uint32_t> ids;
  for (auto const& [id, open] : mOpen)
    ids.push_back(id);
  return ids;
}

void Container::expect(DesktopNotification notification, Outcome outcome) {
  mExpected.emplace(std::move(notification), std::move(outcome));
}

bool Container::ReadPayload(std::string const& payload, DesktopNotification& n) {
  XmlDocument doc;
  if (!doc.parse(payload) ||
      xmlStrcmp(doc.root()->name, reinterpret_cast<xmlChar const*>("data")) != 0) {
    return false;
  }
  n.title = doc.textOr("/data/title");
  n.body = doc.textOr("/data/message");
  // The forward of a lone title has kExtensionTitle as title and the real one as message: "Done"
  // arrives in the body and moves back to the title. A request that had a message comes with
  // summaryOnly false and is left alone.
  if (n.summaryOnly && n.title == kExtensionTitle && !n.body.empty()) {
    n.title = std::move(n.body);
    n.body.clear();
  }
  return !n.title.empty() || !n.body.empty();
}

bool Container::forward(std::string const& payload) {
  DesktopNotification n;
  Outcome outcome;
  // An expectation serves one forward and is used up even if the payload turns out unreadable.
  if (mExpected) {
    n = std::move(mExpected->first);
    outcome = std::move(mExpected->second);
    mExpected.reset();
  } else {
    n.defaultAction = true;
    outcome.onAction = [this](std::string const& action) {
      if (mOnClick)
        mOnClick(action);
    };
  }
  return forwardAs(kOwnApplication, payload, std::move(n), std::move(outcome));
}

bool Container::forwardAs(std::string const& application, std::string const& payload,
                          DesktopNotification notification, Outcome outcome) {
  // The payload's texts overwrite title and body; the other fields stay as given.
  if (!ReadPayload(payload, notification) ||
      !enqueue(notification, std::move(outcome), application)) {
    return false;
  }
  ++mForwards;
  return true;
}

void Container::click(std::string const& answer) {
  if (mOnDesktop || mOpen.empty())
    return;
  auto const newest = std::prev(mOpen.end());
  std::string const action = answer.empty() ? "default" : answer;
  auto const& offered = newest->second.actions;
  if (std::find(offered.begin(), offered.end(), action) == offered.end())
    return;
  // Choosing an action is the ending, so onClosed is not called. The entry goes first because the
  // callback may show another.
  Outcome const outcome = std::move(newest->second.outcome);
  mOpen.erase(newest);
  if (outcome.onAction)
    outcome.onAction(action);
}

void Container::actionInvoked(uint32_t id, std::string const& action) {
  if (!mOnDesktop || mClosing)
    return;
  auto const open = mOpen.find(id);
  if (open == mOpen.end())
    return;
  auto const& offered = open->second.actions;
  if (std::find(offered.begin(), offered.end(), action) == offered.end())
    return;
  Outcome const outcome = std::move(open->second.outcome);
  mOpen.erase(open);
  // Asked for after the entry is gone, so a closing signal that follows reports no second ending.
  requestClose(id);
  if (outcome.onAction)
    outcome.onAction(action);
}

void Container::closedByService(uint32_t id, uint32_t reason) {
  if (!mOnDesktop || mClosing)
    return;
  auto const open = mOpen.find(id);
  if (open == mOpen.end())
    return;
  Outcome const outcome = std::move(open->second.outcome);
  mOpen.erase(open);
  if (outcome.onClosed) {
    // Reasons outside 1 to 3, such as 0 or 4, become Undefined, so the cast sees values in that
    // range alone.
    outcome.onClosed(reason >= 1 && reason <= 3 ? static_cast<CloseReason>(reason)
                                                : CloseReason::Undefined);
  }
}

// The ids the former owner gave mean nothing to the next one, and what it showed went with it.
void Container::serviceReplaced() {
  if (!mOnDesktop || mClosing)
    return;
  // The entries move to a local map, so a callback that shows something new adds to an empty mOpen
  // and not to the map being walked.
  std::map<uint32_t, Open> gone = std::move(mOpen);
  mOpen.clear();
  for (auto& [id, open] : gone) {
    if (open.outcome.onClosed)
      open.outcome.onClosed(CloseReason::Closed);
  }
}

}  // namespace ondrel::host
