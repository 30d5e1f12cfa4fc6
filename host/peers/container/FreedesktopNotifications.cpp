// Subscriptions and calls are made with the container's context pushed as the thread-default
// context, so GDBus dispatches the news and the answers there.
#include "host/peers/container/FreedesktopNotifications.h"

#include "host/model/Hints.h"
#include "host/peers/container/BusDaemon.h"
#include "host/peers/container/BusSync.h"

namespace ondrel::host {
namespace {

// Shows, updates and closes notifications by talking to the desktop's notification daemon over the
// session bus. Connecting finds or starts the daemon, remembers the unique name of its owner and
// subscribes to its signals and to changes of owner. That remembered name decides what counts:
// answers and signals from another sender are not passed on as the current service's. Sending is
// asynchronous, and answers, signals and owner changes arrive as callbacks on the context given
// when connecting, so connecting has to come first. Each call on its way is also held in a list,
// which lets destruction detach it.
char const kService[] = "org.freedesktop.Notifications";
char const kPath[] = "/org/freedesktop/Notifications";
constexpr int kCallTimeoutMs = 5000;
// The container gives up on an answer sooner (Container::answerTimeout); until GDBus does, a
// late answer can still be closed.
constexpr int kNotifyTimeoutMs = 60000;
// What the bus takes to start an activatable daemon.
constexpr int kStartTimeoutMs = 25000;

// Walks the whole array even after a match. The "&s" format lends a pointer into the list's own
// data, so no string is freed here; only the iterator is.
bool Listed(GVariant* list, char const* item) {
  bool found = false;
  GVariantIter* iter = nullptr;
  char const* text = nullptr;
  g_variant_get(list, "(as)", &iter);
  while (g_variant_iter_loop(iter, "&s", &text))
    found = found || g_strcmp0(text, item) == 0;
  g_variant_iter_free(iter);
  return found;
}

bool HasBodyMarkup(GVariant* caps) {
  return Listed(caps, "body-markup");
}

// Blocks for up to kCallTimeoutMs. A failed call counts as no markup, and NO_AUTO_START keeps the
// question from starting a daemon.
bool AnnouncesBodyMarkup(GDBusConnection* connection) {
  GVariant* caps = g_dbus_connection_call_sync(
      connection, kService, kPath, kService, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr);
  if (caps == nullptr)
    return false;
  bool const markup = HasBodyMarkup(caps);
  g_variant_unref(caps);
  return markup;
}

// Builds the eight Notify arguments as one floating variant, which the message it is set on takes
// over. The body comes separately from the notification because the caller has already prepared it
// for the service.
GVariant* NotifyArguments(DesktopNotification const& n, std::string const& body) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // Actions travel as one flat array of name and label in turn: a default action labelled "Open"
  // and an action "reply" labelled "Reply" give "default", "Open", "reply", "Reply".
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
  // The requester's own hints go in first, so the typed fields below win under the same name: with
  // a hint "urgency" and n.urgency set to 2, one "urgency" entry goes out, the byte 2.
  for (auto const& hint : n.hints) {
    if (GVariant* value = Hints::ToVariant(hint)) {
      g_variant_dict_insert_value(&hints, hint.name.c_str(), value);
      // The dictionary holds its own reference, so the one ToVariant handed over is dropped here.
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
  return g_variant_new("(susss@as@a{sv}i)", n.appName.c_str(), n.replacesId, n.appIcon.c_str(),
                       n.title.c_str(), body.c_str(), g_variant_builder_end(&actions),
                       g_variant_dict_end(&hints), n.expireTimeoutMs);
}

}  // namespace

// One Notify on its way. The service object points at it while it waits; an object that goes
// first leaves it without one, and the answer then only frees it.
struct FreedesktopNotifications::Call {
  // Null once the service object has gone; OnAnswer checks it before touching anything of the
  // object.
  FreedesktopNotifications* self;
  Answer answer;
};

FreedesktopNotifications::~FreedesktopNotifications() {
  // Calls are detached before the wait below, so an answer dispatched from here on finds no object
  // and is not reported.
  for (auto const& call : mCalls)
    call->self = nullptr;
  *mAlive = false;
  if (mConnection != nullptr)
    BusSync::Wait(mConnection);
  disconnect();
}

// Returns Ok only with an owner known and the subscriptions in place. On failure no connection is
// kept.
Result FreedesktopNotifications::connect(GMainContext* context, News news) {
  mContext = context;
  mNews = std::move(news);
  GError* error = nullptr;
  mConnection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (mConnection == nullptr) {
    Result failure = Result::Failure(std::string("no session bus: ") +
                                     (error != nullptr ? error->message : "unknown"));
    g_clear_error(&error);
    return failure;
  }
  // GDBus ends the process by default when a connection from g_bus_get_sync closes; losing the
  // session bus must not do that here.
  g_dbus_connection_set_exit_on_close(mConnection, FALSE);
  std::string owner = BusDaemon::Owner(mConnection, kService);
  // Only a name without an owner that the bus can activate is started. The owner is then asked for
  // again, since whether the start worked shows only in the name being owned.
  if (owner.empty() && BusDaemon::Activatable(mConnection, kService)) {
    BusDaemon::Start(mConnection, kService, kStartTimeoutMs);
    owner = BusDaemon::Owner(mConnection, kService);
  }
  if (owner.empty()) {
    disconnect();
    return Result::Failure("no notification service on the session bus");
  }
  // Set before the name watch exists, so that the watch's first report of this same owner changes
  // nothing in ownerIs().
  mOwner = owner;
  g_main_context_push_thread_default(mContext);
  // By the well-known name, so that the bus routes the signals of whoever owns it; OnSignal
  // counts them only from the owner known at that moment.
  for (char const* signal : {"ActionInvoked", "NotificationClosed"}) {
    mSubscriptions.push_back(g_dbus_connection_signal_subscribe(
        mConnection, kService, kService, signal, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &FreedesktopNotifications::OnSignal, this, nullptr));
  }
  // On the same connection and context as the signals: an owner's change is always known
  // before any signal the bus routed after it.
  mOwnerWatch = g_bus_watch_name_on_connection(mConnection, kService, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               &FreedesktopNotifications::OnOwner,
                                               &FreedesktopNotifications::OnNoOwner, this, nullptr);
  g_main_context_pop_thread_default(mContext);
  return Result::Ok();
}

// Asked on first use, which may block, then remembered. A failed question is remembered as false
// until a new owner's capabilities arrive; without a connection nothing is remembered.
bool FreedesktopNotifications::bodyMarkup() const {
  if (!mBodyMarkup && mConnection != nullptr)
    mBodyMarkup = AnnouncesBodyMarkup(mConnection);
  return mBodyMarkup.value_or(false);
}

// Does nothing when already disconnected. The bus connection is shared within the process and can
// outlive this object, so the watch and the subscriptions, which carry a bare pointer to it, must
// be removed before the reference is dropped.
void FreedesktopNotifications::disconnect() {
  if (mConnection == nullptr)
    return;
  if (mOwnerWatch != 0)
    g_bus_unwatch_name(mOwnerWatch);
  mOwnerWatch = 0;
  for (guint id : mSubscriptions)
    g_dbus_connection_signal_unsubscribe(mConnection, id);
  mSubscriptions.clear();
  g_object_unref(mConnection);
  mConnection = nullptr;
}

void FreedesktopNotifications::OnOwner(GDBusConnection*, char const*, char const* owner,
                                       gpointer self) {
  static_cast<FreedesktopNotifications*>(self)->ownerIs(owner != nullptr ? owner : "");
}

void FreedesktopNotifications::OnNoOwner(GDBusConnection*, char const*, gpointer self) {
  static_cast<FreedesktopNotifications*>(self)->ownerIs("");
}

// An empty owner means that nobody holds the name. From ":1.5" to ":1.9" asks for capabilities and
// reports the replacement; from ":1.5" to "" only reports it; from "" to ":1.9" only asks, as
// nothing shown earlier is lost.
void FreedesktopNotifications::ownerIs(std::string const& owner) {
  if (owner == mOwner)
    return;
  bool const replaced = !mOwner.empty();
  mOwner = owner;
  if (!mOwner.empty())
    askCapabilities();
  // Comes last, so that the handler already finds the new owner in place.
  if (replaced && mNews.replaced)
    mNews.replaced();
}

// The new owner's capabilities, without waiting: until they come, the notifications sent are
// written for the former owner's.
void FreedesktopNotifications::askCapabilities() {
  struct Asked {
    FreedesktopNotifications* self;
    std::weak_ptr<bool> alive;
    std::string owner;
  };
  g_main_context_push_thread_default(mContext);
  // Addressed to the owner's unique name, so the answer cannot come from a successor that took the
  // well-known name meanwhile.
  g_dbus_connection_call(
      mConnection, mOwner.c_str(), kPath, kService, "GetCapabilities", nullptr,
      G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Asked> const asked(static_cast<Asked*>(data));
        GVariant* caps = g_dbus_connection_call_finish(reinterpret_cast<GDBusConnection*>(source),
                                                       result, nullptr);
        if (caps == nullptr)
          return;
        // Kept only while the object exists and the owner asked still holds the name: if ":1.9"
        // has given way to ":1.12", the answer of ":1.9" is dropped.
        if (!asked->alive.expired() && asked->self->mOwner == asked->owner)
          asked->self->mBodyMarkup = HasBodyMarkup(caps);
        g_variant_unref(caps);
      },
      new Asked{this, mAlive, mOwner});
  g_main_context_pop_thread_default(mContext);
}

void FreedesktopNotifications::notify(DesktopNotification const& notification,
                                      std::string const& body, Answer answer) {
  if (mConnection == nullptr)
    return;
  // Shared between mCalls, through which the destructor reaches it, and the heap-held pointer
  // given to GDBus, which keeps it alive until OnAnswer runs.
  auto call = std::make_shared<Call>(Call{this, std::move(answer)});
  mCalls.push_back(call);
  // A message of its own rather than a call, so that the answer's sender is known. Without
  // NO_AUTO_START: a daemon that has left is started again where the bus can.
  GDBusMessage* message = g_dbus_message_new_method_call(kService, kPath, kService, "Notify");
  g_dbus_message_set_body(message, NotifyArguments(notification, body));
  g_main_context_push_thread_default(mContext);
  g_dbus_connection_send_message_with_reply(
      mConnection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, kNotifyTimeoutMs, nullptr, nullptr,
      &FreedesktopNotifications::OnAnswer, new std::shared_ptr<Call>(call));
  g_main_context_pop_thread_default(mContext);
  g_object_unref(message);
}

void FreedesktopNotifications::OnAnswer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Call>> held(static_cast<std::shared_ptr<Call>*>(data));
  std::shared_ptr<Call> const call = *held;
  auto* connection = reinterpret_cast<GDBusConnection*>(source);
  GError* error = nullptr;
  GDBusMessage* reply =
      g_dbus_connection_send_message_with_reply_finish(connection, result, &error);
  // An error sent by the service also arrives as a reply message, so it is turned into a GError
  // here and handled like a failed send.
  if (reply != nullptr && g_dbus_message_to_gerror(reply, &error)) {
    g_object_unref(reply);
    reply = nullptr;
  }
  uint32_t id = 0;
  std::string sender;
  if (reply != nullptr) {
    GVariant* body = g_dbus_message_get_body(reply);
    if (body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE("(u)")))
      g_variant_get(body, "(u)", &id);
    char const* from = g_dbus_message_get_sender(reply);
    sender = from != nullptr ? from : "";
    g_object_unref(reply);
  }
  // The reply has been released by now; its pointer is only compared with null.
  Result answered =
      reply != nullptr || error == nullptr
          ? Result::Ok()
          : Result::Failure(std::string("notification service failed: ") + error->message);
  g_clear_error(&error);
  FreedesktopNotifications* self = call->self;
  if (self == nullptr)
    return;
  // Taken off the list before the answer is reported; the local pointer keeps the call alive until
  // the end.
  std::erase(self->mCalls, call);
  if (answered && sender != self->mOwner) {
    // A former owner answered after it gave the name up: nobody follows what it shows there.
    if (!sender.empty() && id != 0) {
      // Sent to the former owner's unique name, because the id means something only there. If
      // ":1.5" answers with 7 after ":1.9" took over, 7 is closed at ":1.5" and the caller gets a
      // failure with id 0.
      g_dbus_connection_call(connection, sender.c_str(), kPath, kService, "CloseNotification",
                             g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                             kCallTimeoutMs, nullptr, nullptr, nullptr);
    }
    answered = Result::Failure("the notification service was replaced while it answered");
    id = 0;
  }
  call->answer(id, answered);
}

// NO_AUTO_START because a freshly started daemon would not know the id.
void FreedesktopNotifications::close(uint32_t id) {
  if (mConnection == nullptr)
    return;
  // No callback: sent without waiting, flagged as expecting no answer.
  g_dbus_connection_call(mConnection, kService, kPath, kService, "CloseNotification",
                         g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                         kCallTimeoutMs, nullptr, nullptr, nullptr);
}

// Drops signals while no owner is known or when the sender is not that owner, since ids of
// different daemons may coincide. The parameter type is checked before unpacking, because
// g_variant_get requires a matching format.
void FreedesktopNotifications::OnSignal(GDBusConnection*, char const* sender, char const*,
                                        char const*, char const* signal, GVariant* parameters,
                                        gpointer data) {
  auto* self = static_cast<FreedesktopNotifications*>(data);
  if (self->mConnection == nullptr || self->mOwner.empty() ||
      g_strcmp0(sender, self->mOwner.c_str()) != 0) {
    return;
  }
  uint32_t id = 0;
  if (g_strcmp0(signal, "ActionInvoked") == 0 &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    char const* action = nullptr;
    // The action's text is borrowed from the parameters and not freed here.
    g_variant_get(parameters, "(u&s)", &id, &action);
    if (self->mNews.actionInvoked)
      self->mNews.actionInvoked(id, action);
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    uint32_t reason = 0;
    // The reason is passed on as the number the service sent, without a range check.
    g_variant_get(parameters, "(uu)", &id, &reason);
    if (self->mNews.closed)
      self->mNews.closed(id, reason);
  }
}

}  // namespace ondrel::host
