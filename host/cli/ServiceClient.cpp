// The client's own GMainContext carries the signal subscription, the name watch, the signal
// sources, the timeout and the AwaitEnding call. The Notify call is a synchronous message so
// that its answer's sender is known; the service sends its signals after that answer, and any
// signal from another sender is ignored. AwaitEnding, called at the same service, brings the
// ending as an answer where no signal of the service can come (it runs in a sandbox).
#include "host/cli/ServiceClient.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "host/cli/NotifyWait.h"
#include "host/model/Languages.h"
#include "host/model/TerminalText.h"
#include "host/protocol/Host1.h"
#include "host/protocol/NotifyOptions.h"

namespace ondrel::host {
namespace {

// How long a closing waits for the service that shows the notification.
constexpr int kCloseTimeoutMs = 2000;

char const* GetEnv(char const* name) {
  return std::getenv(name);
}

// Errors after which the host in this process shows the notification instead.
bool Unavailable(std::string const& name) {
  for (char const* unavailable :
       {"org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
        "org.freedesktop.DBus.Error.UnknownMethod", "org.freedesktop.DBus.Error.UnknownObject",
        "org.freedesktop.DBus.Error.UnknownInterface"}) {
    if (name == unavailable)
      return true;
  }
  for (Host1::Error error :
       {Host1::Error::NoNotificationService, Host1::Error::TooLarge, Host1::Error::Stopping}) {
    if (name == Host1::ErrorName(error))
      return true;
  }
  return name.rfind("org.freedesktop.DBus.Error.Spawn.", 0) == 0;
}

// What the service says about the notification it showed.
struct Waiting {
  std::string service;  // unique name of the connection that answered
  uint32_t id = 0;
  std::vector<Host1::Ended> endings;  // from the service, in order
  bool vanished = false;
};

void OnSignal(GDBusConnection*, char const* sender, char const*, char const*, char const* member,
              GVariant* parameters, gpointer data) {
  auto* waiting = static_cast<Waiting*>(data);
  Host1::Ended ended;
  if (!waiting->service.empty() && g_strcmp0(sender, waiting->service.c_str()) == 0 &&
      g_strcmp0(member, Host1::Of(Host1::Signal::NotificationEnded).name) == 0 &&
      Host1::ReadNotificationEnded(parameters, ended)) {
    waiting->endings.push_back(std::move(ended));
  }
}

// What the service answered to the Notify call.
struct Answer {
  enum class Kind { Shown, Unavailable, Failed, Malformed } kind = Kind::Unavailable;
  std::string errorName, text;  // Failed; Malformed: the answer's type
};

NotifyOutcome FromEnding(Host1::Ended const& ended) {
  NotifyOutcome outcome;
  outcome.ending = NotificationEnding::FromName(ended.ending);
  auto const detail = [&](char const* key) {
    auto const found = ended.details.find(key);
    return found == ended.details.end() ? std::string() : found->second;
  };
  outcome.command = detail("command");
  outcome.context = detail("context");
  outcome.action = detail("action");
  outcome.payload = detail("payload");
  return outcome;
}

// One notify through the service: its context and subscription, undone in reverse when it
// goes. `handled` false leaves the shared connection to the host in this process.
class ServiceCall {
 public:
  ServiceCall(GDBusConnection* connection, bool wait)
      : mConnection(connection), mContext(g_main_context_new()) {
    g_main_context_push_thread_default(mContext);
    // The service's signals carry a destination: no match rule is needed to receive them. Also
    // without --wait: the service says "unshown" before its answer.
    mSubscription = g_dbus_connection_signal_subscribe(
        connection, nullptr, Host1::kInterface, nullptr, Host1::kObjectPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE, &OnSignal, &mWaiting, nullptr);
    if (wait)
      mWait.emplace(mContext);
  }
  ~ServiceCall() {
    g_cancellable_cancel(mAwaiting);
    mWait.reset();
    if (mSubscription != 0)
      g_dbus_connection_signal_unsubscribe(mConnection, mSubscription);
    while (g_main_context_iteration(mContext, FALSE)) {
    }
    g_main_context_pop_thread_default(mContext);
    g_main_context_unref(mContext);
    g_object_unref(mAwaiting);
    if (handled)
      g_object_unref(mConnection);
  }
  ServiceCall(ServiceCall const&) = delete;
  ServiceCall& operator=(ServiceCall const&) = delete;

  Answer notify(NotificationRequest const& request, std::vector<std::string> const& languages);
  uint32_t id() const { return mWaiting.id; }
  // Whether the service said, before its answer, that it showed nothing.
  bool unshown();
  // Waits for the ending (a signal, or the answer to AwaitEnding) or the timeout.
  NotifyOutcome wait(int timeoutSeconds);

  bool handled = true;

 private:
  std::optional<Host1::Ended> ending() const;
  bool saidUnshown() const;
  void close();
  void awaitEnding();
  static void OnEnding(GObject* source, GAsyncResult* result, gpointer self);

  GDBusConnection* mConnection;
  GMainContext* mContext;
  GCancellable* mAwaiting = g_cancellable_new();
  guint mSubscription = 0;
  std::optional<NotifyWait> mWait;
  Waiting mWaiting;
};

Answer ServiceCall::notify(NotificationRequest const& request,
                           std::vector<std::string> const& languages) {
  GDBusMessage* call =
      g_dbus_message_new_method_call(Host1::kBusName, Host1::kObjectPath, Host1::kInterface,
                                     Host1::Of(Host1::Method::Notify).name);
  g_dbus_message_set_body(call, Host1::NotifyArguments(request.title, request.message,
                                                       NotifyOptions::Build(request, languages)));
  GDBusMessage* reply = g_dbus_connection_send_message_with_reply_sync(
      mConnection, call, G_DBUS_SEND_MESSAGE_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  g_object_unref(call);
  Answer answer;
  if (reply == nullptr)
    return answer;
  if (g_dbus_message_get_message_type(reply) == G_DBUS_MESSAGE_TYPE_ERROR) {
    char const* name = g_dbus_message_get_error_name(reply);
    answer.errorName = name != nullptr ? name : "";
    GVariant* body = g_dbus_message_get_body(reply);
    if (body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE("(s)"))) {
      char const* message = nullptr;
      g_variant_get(body, "(&s)", &message);
      answer.text = message;
    }
    answer.kind = Unavailable(answer.errorName) ? Answer::Kind::Unavailable : Answer::Kind::Failed;
  } else if (GVariant* body = g_dbus_message_get_body(reply); !Host1::ReadId(body, mWaiting.id)) {
    answer.kind = Answer::Kind::Malformed;
    answer.text = body != nullptr ? g_variant_get_type_string(body) : "()";
  } else {
    char const* sender = g_dbus_message_get_sender(reply);
    mWaiting.service = sender != nullptr ? sender : "";
    answer.kind = Answer::Kind::Shown;
  }
  g_object_unref(reply);
  return answer;
}

std::optional<Host1::Ended> ServiceCall::ending() const {
  std::optional<Host1::Ended> found;
  for (auto const& candidate : mWaiting.endings) {
    if (candidate.id == mWaiting.id && candidate.ending != "unshown")
      found = candidate;
  }
  return found;
}

// Waits for the service's answer: it answers once it has asked the desktop to close it, so the
// closing is on its way before this process ends.
void ServiceCall::close() {
  if (mWaiting.id == 0)
    return;
  GVariant* reply = g_dbus_connection_call_sync(
      mConnection, Host1::kBusName, Host1::kObjectPath, Host1::kInterface,
      Host1::Of(Host1::Method::CloseNotification).name,
      Host1::CloseNotificationArguments(mWaiting.id), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
      kCloseTimeoutMs, nullptr, nullptr);
  if (reply != nullptr)
    g_variant_unref(reply);
}

bool ServiceCall::unshown() {
  // What the service said before its answer is already here.
  while (g_main_context_iteration(mContext, FALSE)) {
  }
  return saidUnshown();
}

bool ServiceCall::saidUnshown() const {
  for (auto const& ended : mWaiting.endings) {
    if (ended.id == 0 && ended.ending == "unshown")
      return true;
  }
  return false;
}

// No timeout: the wait's own timeout and signals end it, and cancel the call.
void ServiceCall::awaitEnding() {
  g_dbus_connection_call(
      mConnection, mWaiting.service.c_str(), Host1::kObjectPath, Host1::kInterface,
      Host1::Of(Host1::Method::AwaitEnding).name, Host1::AwaitEndingArguments(mWaiting.id),
      G_VARIANT_TYPE(Host1::Of(Host1::Method::AwaitEnding).out), G_DBUS_CALL_FLAGS_NO_AUTO_START,
      G_MAXINT, mAwaiting, &ServiceCall::OnEnding, this);
}

// An error (a service without the method, one that forgot the notification) leaves the signal
// to tell.
void ServiceCall::OnEnding(GObject* source, GAsyncResult* result, gpointer self) {
  GVariant* reply =
      g_dbus_connection_call_finish(reinterpret_cast<GDBusConnection*>(source), result, nullptr);
  if (reply == nullptr)
    return;  // cancelled too: then `self` is gone
  auto* call = static_cast<ServiceCall*>(self);
  Host1::Ended ended;
  if (Host1::ReadEndingResult(reply, call->mWaiting.id, ended))
    call->mWaiting.endings.push_back(std::move(ended));
  g_variant_unref(reply);
}

NotifyOutcome ServiceCall::wait(int timeoutSeconds) {
  awaitEnding();
  guint const watch = g_bus_watch_name_on_connection(
      mConnection, mWaiting.service.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
      [](GDBusConnection*, char const*, gpointer data) {
        static_cast<Waiting*>(data)->vanished = true;
      },
      &mWaiting, nullptr);
  if (mWaiting.id == 0 && timeoutSeconds == 0)
    timeoutSeconds = HostOptions::kOwnPresentationWaitSeconds;
  std::optional<Host1::Ended> ended;
  bool notShown = false;
  NotifyOutcome::Stop stop = mWait->until(
      [&] {
        ended = ending();
        notShown = saidUnshown();
        return ended.has_value() || notShown || mWaiting.vanished;
      },
      timeoutSeconds);
  g_bus_unwatch_name(watch);
  if (ended)
    return FromEnding(*ended);
  if (notShown) {
    NotifyOutcome outcome;
    outcome.ending = NotificationEnding::Kind::Unshown;
    return outcome;
  }
  if (stop == NotifyOutcome::Stop::Ended)  // the service vanished
    stop = mWait->signal() != 0 ? NotifyOutcome::Stop::Signalled : NotifyOutcome::Stop::ServiceGone;
  if (stop != NotifyOutcome::Stop::ServiceGone)
    close();
  NotifyOutcome outcome;
  outcome.stop = stop;
  outcome.signal = mWait->signal();
  return outcome;
}

}  // namespace

bool ServiceClient::InProcessOnly(HostOptions const& options) {
  return options.noService || !options.library.empty() || !options.appletDir.empty() ||
         options.terminal || options.verbose;
}

Result ServiceClient::CheckSessionBus() {
  char const* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0')
    return Result::Ok();
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (connection != nullptr) {
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    g_object_unref(connection);
    return Result::Ok();
  }
  Result failure =
      Result::Failure("cannot reach the session bus that DBUS_SESSION_BUS_ADDRESS names (" +
                      TerminalText::Safe(error != nullptr ? error->message : "unknown") +
                      "); --terminal shows the notification on the terminal");
  g_clear_error(&error);
  return failure;
}

bool ServiceClient::Notify(HostOptions const& options, int& status) {
  NotificationRequest const request = CommandLine::NotifyRequest(options);
  std::vector<std::string> languages;
  if (request.localize)
    languages = Languages::FromEnvironment(&GetEnv);

  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (connection == nullptr)
    return false;
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  ServiceCall call(connection, options.wait);
  Answer const answer = call.notify(request, languages);
  if (answer.kind == Answer::Kind::Unavailable) {
    call.handled = false;
    return false;
  }
  status = kExitFailure;
  if (answer.kind == Answer::Kind::Malformed) {
    std::fprintf(stderr,
                 "ondrel-host: the owner of %s answered Notify with %s, not an id: it is no "
                 "session service of ondrel-host\n",
                 Host1::kBusName, TerminalText::Safe(answer.text).c_str());
    return true;
  }
  if (answer.kind == Answer::Kind::Failed) {
    std::string const text = TerminalText::Safe(answer.text);
    if (answer.errorName == Host1::ErrorName(Host1::Error::Failed))
      std::fprintf(stderr, "ondrel-host: %s\n", text.c_str());
    else
      std::fprintf(stderr, "ondrel-host: the session service: %s\n", text.c_str());
    return true;
  }
  if (call.unshown()) {
    NotifyOutcome unshown;
    unshown.ending = NotificationEnding::Kind::Unshown;
    status = unshown.report(options);
    return true;
  }
  if (options.printId && call.id() != 0)
    std::printf("%u\n", call.id());
  std::fflush(stdout);
  status = options.wait ? call.wait(options.timeoutSeconds).report(options) : kExitSuccess;
  return true;
}

}  // namespace ondrel::host
