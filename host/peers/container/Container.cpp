// The connection is the process's shared session-bus connection; subscriptions are made with
// context() pushed as the thread-default context, so GDBus dispatches the signals there.
#include "host/peers/container/Container.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "host/model/BodyMarkup.h"
#include "host/model/Hints.h"
#include "host/peers/container/BusSync.h"
#include "host/peers/container/TerminalText.h"
#include "host/xml/XmlDocument.h"

namespace ondrel::host {
namespace {

char const kService[] = "org.freedesktop.Notifications";
char const kPath[] = "/org/freedesktop/Notifications";
constexpr int kCallTimeoutMs = 5000;

GVariant* CallBus(GDBusConnection* connection, char const* method, GVariant* args,
                  GVariantType const* reply) {
  return g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
      args, reply, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr);
}

GVariant* CallService(GDBusConnection* connection, char const* method, GVariant* args,
                      GVariantType const* reply, GError** error) {
  return g_dbus_connection_call_sync(connection, kService, kPath, kService, method, args, reply,
                                     G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
                                     error);
}

}  // namespace

// One Notify on its way. The container points at it while it waits; a container that goes
// first leaves it with no container, and the answer then only frees it.
struct Container::Call {
  Container* self;
  Pending pending;
};

Container::Container(FILE* terminal, bool forceTerminal)
    : mTerminal(terminal), mForceTerminal(forceTerminal), mContext(g_main_context_new()) {}

Container::~Container() {
  // What was asked to be shown still goes out; nothing is reported any more.
  mClosing = true;
  mOpen.clear();
  mExpected.reset();
  mOnClick = nullptr;
  while (showing() && mConnection != nullptr)
    g_main_context_iteration(mContext, TRUE);
  for (Call* call : mInFlight)
    call->self = nullptr;
  if (mConnection != nullptr) {
    BusSync::Wait(mConnection);
    for (guint id : mSubscriptions)
      g_dbus_connection_signal_unsubscribe(mConnection, id);
    g_object_unref(mConnection);
  }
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
  if (mConnection != nullptr) {
    for (guint id : mSubscriptions)
      g_dbus_connection_signal_unsubscribe(mConnection, id);
    mSubscriptions.clear();
    g_object_unref(mConnection);
    mConnection = nullptr;
  }
}

void Container::start() {
  if (mForceTerminal) {
    fallBack("terminal requested");
    return;
  }
  GError* error = nullptr;
  mConnection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (mConnection == nullptr) {
    fallBack(std::string("no session bus: ") + (error != nullptr ? error->message : "unknown"));
    g_clear_error(&error);
    return;
  }
  g_dbus_connection_set_exit_on_close(mConnection, FALSE);
  GVariant* owner =
      CallBus(mConnection, "GetNameOwner", g_variant_new("(s)", kService), G_VARIANT_TYPE("(s)"));
  if (owner == nullptr) {
    fallBack(std::string("no notification service on the session bus"));
    return;
  }
  char const* unique = nullptr;
  g_variant_get(owner, "(&s)", &unique);
  mOwner = unique;
  g_variant_unref(owner);

  g_main_context_push_thread_default(mContext);
  for (char const* signal : {"ActionInvoked", "NotificationClosed"}) {
    mSubscriptions.push_back(g_dbus_connection_signal_subscribe(
        mConnection, mOwner.c_str(), kService, signal, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &Container::OnSignal, this, nullptr));
  }
  g_main_context_pop_thread_default(mContext);

  GVariant* caps =
      CallService(mConnection, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), nullptr);
  if (caps != nullptr) {
    GVariantIter* iter = nullptr;
    char const* cap = nullptr;
    g_variant_get(caps, "(as)", &iter);
    while (g_variant_iter_loop(iter, "&s", &cap)) {
      if (g_strcmp0(cap, "body-markup") == 0)
        mBodyMarkup = true;
    }
    g_variant_iter_free(iter);
    g_variant_unref(caps);
  }
}

GVariant* Container::NotifyArguments(DesktopNotification const& n) const {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  if (n.defaultAction) {
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", n.defaultLabel.c_str());
  }
  for (auto const& action : n.actions) {
    g_variant_builder_add(&actions, "s", action.name.c_str());
    g_variant_builder_add(&actions, "s", action.label.c_str());
  }
  GVariantDict hints;
  g_variant_dict_init(&hints, nullptr);
  for (auto const& hint : n.hints) {
    if (GVariant* value = Hints::ToVariant(hint)) {
      g_variant_dict_insert_value(&hints, hint.name.c_str(), value);
      g_variant_unref(value);
    }
  }
  if (n.urgency)
    g_variant_dict_insert(&hints, "urgency", "y", static_cast<guint8>(*n.urgency));
  if (!n.category.empty())
    g_variant_dict_insert(&hints, "category", "s", n.category.c_str());
  if (n.transient)
    g_variant_dict_insert(&hints, "transient", "b", TRUE);
  if (!n.imagePath.empty())
    g_variant_dict_insert(&hints, "image-path", "s", n.imagePath.c_str());
  std::string const text = body(n);
  return g_variant_new("(susss@as@a{sv}i)", n.appName.c_str(), n.replacesId, n.appIcon.c_str(),
                       n.title.c_str(), text.c_str(), g_variant_builder_end(&actions),
                       g_variant_dict_end(&hints), n.expireTimeoutMs);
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
  if (mConnection == nullptr) {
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
  while (!mQueue.empty() && mInFlight.size() < kMostInFlight && mConnection != nullptr) {
    Pending& next = mQueue.front();
    if (next.open.forwarded) {
      Call const* chain = nullptr;  // the newest forwarded one on its way
      for (Call const* call : mInFlight) {
        if (call->pending.open.forwarded)
          chain = call;
      }
      if (chain == nullptr) {
        putAsideForwarded(next.notification);
      } else {
        // A replacement answers with the id it replaced, so the next one can replace that id
        // at once; otherwise it waits for the id.
        uint32_t const id = chain->pending.notification.replacesId;
        if (id == 0 || (next.notification.replacesId != 0 && next.notification.replacesId != id))
          return;
        next.notification.replacesId = id;
      }
    }
    auto* call = new Call{this, std::move(next)};
    mQueue.pop_front();
    mInFlight.push_back(call);
    g_main_context_push_thread_default(mContext);
    g_dbus_connection_call(mConnection, kService, kPath, kService, "Notify",
                           NotifyArguments(call->pending.notification), G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
                           &Container::OnNotifyAnswer, call);
    g_main_context_pop_thread_default(mContext);
  }
}

void Container::OnNotifyAnswer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_finish(reinterpret_cast<GDBusConnection*>(source), result, &error);
  Container* self = call->self;
  if (self == nullptr) {
    g_clear_error(&error);
    if (reply != nullptr)
      g_variant_unref(reply);
    return;
  }
  self->mInFlight.erase(std::find(self->mInFlight.begin(), self->mInFlight.end(), call.get()));
  if (reply == nullptr) {
    std::string reason = std::string("notification service failed: ") +
                         (error != nullptr ? error->message : "unknown");
    g_clear_error(&error);
    self->fallBack(reason);
    // This one and every one after it go to the terminal.
    std::deque<Pending> rest = std::move(self->mQueue);
    self->mQueue.clear();
    rest.push_front(std::move(call->pending));
    for (Pending& pending : rest) {
      if (self->mClosing)
        break;
      uint32_t const id = self->showOnTerminal(pending.notification);
      self->shown(std::move(pending), id);
    }
    return;
  }
  uint32_t id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  ++self->mShown;
  self->shown(std::move(call->pending), id);
  self->sendNext();
}

void Container::putAsideForwarded(DesktopNotification& next) {
  std::vector<Outcome> putAside;
  for (auto it = mOpen.begin(); it != mOpen.end();) {
    if (!it->second.forwarded) {
      ++it;
      continue;
    }
    if (next.replacesId == 0 && mConnection != nullptr)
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
  std::string problem;
  std::string const text =
      n.markup && BodyMarkup::Check(n.body, problem) ? BodyMarkup::Text(n.body) : n.body;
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
  std::string problem;
  if (!n.markup)
    return mBodyMarkup ? BodyMarkup::Escape(n.body) : n.body;
  bool const valid = BodyMarkup::Check(n.body, problem);
  if (mBodyMarkup)
    return valid ? n.body : BodyMarkup::Escape(n.body);
  return valid ? BodyMarkup::Text(n.body) : n.body;
}

void Container::requestClose(uint32_t id) {
  if (mConnection == nullptr)
    return;
  // No callback: sent without waiting, flagged as expecting no answer.
  g_dbus_connection_call(mConnection, kService, kPath, kService, "CloseNotification",
                         g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                         kCallTimeoutMs, nullptr, nullptr, nullptr);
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
  if (mConnection == nullptr) {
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
  if (mConnection != nullptr || mOpen.empty())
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

void Container::OnSignal(GDBusConnection*, char const* sender, char const*, char const*,
                         char const* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<Container*>(data);
  if (self->mConnection == nullptr || self->mClosing ||
      g_strcmp0(sender, self->mOwner.c_str()) != 0)
    return;
  uint32_t id = 0;
  if (g_strcmp0(signal, "ActionInvoked") == 0 &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    char const* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    auto const open = self->mOpen.find(id);
    if (open == self->mOpen.end())
      return;
    auto const& offered = open->second.actions;
    if (std::find(offered.begin(), offered.end(), action) == offered.end())
      return;
    Outcome const outcome = std::move(open->second.outcome);
    std::string const name = action;
    self->mOpen.erase(open);
    self->requestClose(id);
    if (outcome.onAction)
      outcome.onAction(name);
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    uint32_t reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    auto const open = self->mOpen.find(id);
    if (open == self->mOpen.end())
      return;
    Outcome const outcome = std::move(open->second.outcome);
    self->mOpen.erase(open);
    if (outcome.onClosed) {
      outcome.onClosed(reason >= 1 && reason <= 3 ? static_cast<CloseReason>(reason)
                                                  : CloseReason::Undefined);
    }
  }
}

}  // namespace ondrel::host
