#include "host/peers/container/Container.h"

#include <algorithm>
#include <iterator>

#include "host/model/BodyMarkup.h"
#include "host/peers/container/NotificationRoad.h"
#include "host/peers/container/TerminalText.h"
#include "host/xml/XmlDocument.h"

namespace ondrel::host {

Container::Container(FILE* terminal, bool forceTerminal,
                     std::unique_ptr<NotificationService> service)
    : mTerminal(terminal),
      mForceTerminal(forceTerminal),
      mContext(g_main_context_new()),
      mChooses(!service),
      mService(std::move(service)) {}

Container::~Container() {
  // What was asked to be shown still goes out; nothing is reported any more.
  mClosing = true;
  mOpen.clear();
  mExpected.reset();
  mOnClick = nullptr;
  while (showing() && mOnDesktop)
    g_main_context_iteration(mContext, TRUE);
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
    Result const connected = candidate->connect(mContext, std::move(news));
    if (connected) {
      mService = std::move(candidate);
      mOnDesktop = true;
      mFallbackReason.clear();
      return;
    }
    reasons += (reasons.empty() ? "" : "; ") + connected.error();
  }
  mService = std::move(candidates.back());
  fallBack(reasons);
}

bool Container::show(DesktopNotification const& n, Outcome outcome) {
  return enqueue(n, std::move(outcome), false);
}

bool Container::enqueue(DesktopNotification const& n, Outcome outcome, bool forwarded) {
  if (n.title.empty() && n.body.empty())
    return false;
  Pending pending{n, {{}, std::move(outcome), forwarded, n}};
  if (n.defaultAction)
    pending.open.actions.push_back("default");
  for (auto const& action : n.actions)
    pending.open.actions.push_back(action.name);
  if (!mOnDesktop) {
    if (forwarded)
      putAsideForwarded(pending.notification);
    uint32_t const id = showOnTerminal(pending.notification);
    shown(std::move(pending), id);
    return true;
  }
  mQueue.push_back(std::move(pending));
  sendNext();
  return true;
}

void Container::sendNext() {
  while (!mQueue.empty() && mInFlight.size() < kMostInFlight && mOnDesktop) {
    Pending& next = mQueue.front();
    if (next.open.forwarded) {
      Pending const* chain = nullptr;  // the newest forwarded one on its way
      for (auto const& sent : mInFlight) {
        if (sent->open.forwarded)
          chain = sent.get();
      }
      if (chain == nullptr) {
        putAsideForwarded(next.notification);
      } else {
        // A replacement answers with the id it replaced, so the next one can replace that id
        // at once; otherwise it waits for the id.
        uint32_t const id = chain->notification.replacesId;
        if (id == 0 || (next.notification.replacesId != 0 && next.notification.replacesId != id))
          return;
        next.notification.replacesId = id;
      }
    }
    auto sent = std::make_shared<Pending>(std::move(next));
    mQueue.pop_front();
    mInFlight.push_back(sent);
    mService->notify(
        sent->notification, body(sent->notification),
        [this, sent](uint32_t id, Result const& result) { answered(sent, id, result); });
  }
}

void Container::answered(std::shared_ptr<Pending> const& sent, uint32_t id, Result const& result) {
  mInFlight.erase(std::find(mInFlight.begin(), mInFlight.end(), sent));
  if (!result) {
    fallBack(result.error());
    // This one and every one after it go to the terminal.
    std::deque<Pending> rest = std::move(mQueue);
    mQueue.clear();
    rest.push_front(std::move(*sent));
    for (Pending& pending : rest) {
      if (mClosing)
        break;
      uint32_t const shownId = showOnTerminal(pending.notification);
      shown(std::move(pending), shownId);
    }
    return;
  }
  ++mShown;
  shown(std::move(*sent), id);
  sendNext();
}

void Container::putAsideForwarded(DesktopNotification& next) {
  std::vector<Outcome> putAside;
  for (auto it = mOpen.begin(); it != mOpen.end();) {
    if (!it->second.forwarded) {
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
  for (Outcome const& outcome : putAside) {
    if (outcome.onClosed)
      outcome.onClosed(CloseReason::Closed);
  }
}

void Container::shown(Pending pending, uint32_t id) {
  if (mClosing)
    return;
  std::function<void(uint32_t)> const onShown = std::move(pending.open.outcome.onShown);
  pending.open.outcome.onShown = nullptr;
  if (pending.open.forwarded)
    mLastForwarded = id;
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
  DesktopNotification const n = again.shown;
  mQueue.push_back({n, std::move(again)});
  sendNext();
  return true;
}

std::vector<uint32_t> Container::openIds() const {
  std::vector<uint32_t> ids;
  for (auto const& [id, open] : mOpen)
    ids.push_back(id);
  return ids;
}

void Container::expect(DesktopNotification notification, Outcome outcome) {
  mExpected.emplace(std::move(notification), std::move(outcome));
}

bool Container::forward(std::string const& payload) {
  XmlDocument doc;
  if (!doc.parse(payload) ||
      xmlStrcmp(doc.root()->name, reinterpret_cast<xmlChar const*>("data")) != 0) {
    return false;
  }
  DesktopNotification n;
  Outcome outcome;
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
  n.title = doc.textOr("/data/title");
  n.body = doc.textOr("/data/message");
  if (n.title.empty() && n.body.empty())
    return false;
  if (!enqueue(n, std::move(outcome), true))
    return false;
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
    outcome.onClosed(reason >= 1 && reason <= 3 ? static_cast<CloseReason>(reason)
                                                : CloseReason::Undefined);
  }
}

}  // namespace ondrel::host
