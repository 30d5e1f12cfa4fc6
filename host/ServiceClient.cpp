// The client's own GMainContext carries the signal subscription, the name watch, the signal
// sources and the timeout. The Notify call is a synchronous message so that its answer's sender
// is known; the service sends its signals after that answer, and any signal from another sender
// is ignored.
#include "host/ServiceClient.h"

#include <gio/gio.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/Host1Interface.h"
#include "host/LocalizationPeer.h"
#include "host/NotifyOptions.h"
#include "host/SignalWatch.h"

namespace ondrel::host {
namespace {

// How long a closing waits for the service that shows the notification.
constexpr int kCloseTimeoutMs = 2000;

char const* GetEnv(char const* name) {
  return std::getenv(name);
}

// Errors after which the host in this process shows the notification instead.
bool Unavailable(std::string const& name) {
  // An error outside this list, such as org.ondrel.Host1.Error.Busy, is reported by Notify() as a
  // failure, and the notification is not shown a second way.
  for (char const* unavailable :
       {"org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
        "org.freedesktop.DBus.Error.UnknownMethod", "org.freedesktop.DBus.Error.UnknownObject",
        "org.freedesktop.DBus.Error.UnknownInterface",
        "org.ondrel.Host1.Error.NoNotificationService", "org.ondrel.Host1.Error.TooLarge",
        "org.ondrel.Host1.Error.Stopping"}) {
    if (name == unavailable)
      return true;
  }
  // rfind at position 0 is a prefix test, so the whole Spawn family matches.
  return name.rfind("org.freedesktop.DBus.Error.Spawn.", 0) == 0;
}

// One NotificationEnded signal, copied out of its message. Report() turns the name into output and
// an exit status, and reads the details only for a click.
struct Ending {
  std::string name;
  std::map<std::string, std::string> details;
};

// What the callbacks leave for the loop in Notify(): they only fill fields, and the loop decides
// what to do. They hold its address, so it must outlive the subscription, the name watch and the
// timeout.
struct Waiting {
  std::string service;  // unique name of the connection that answered
  uint32_t id = 0;
  std::vector<std::pair<uint32_t, Ending>> endings;  // from the service, in order
  bool vanished = false;
  bool timedOut = false;
};

void OnSignal(GDBusConnection*, char const* sender, char const*, char const*, char const* member,
              GVariant* parameters, gpointer data) {
  auto* waiting = static_cast<Waiting*>(data);
  if (waiting->service.empty() || g_strcmp0(sender, waiting->service.c_str()) != 0 ||
      g_strcmp0(member, "NotificationEnded") != 0 ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(usa{ss})"))) {
    return;
  }
  uint32_t id = 0;
  char const* name = nullptr;
  GVariantIter* iter = nullptr;
  // The & formats borrow the strings from `parameters`; Ending makes its own copies, which leaves
  // only the iterator to free.
  g_variant_get(parameters, "(u&sa{ss})", &id, &name, &iter);
  Ending ending{name, {}};
  char const* key = nullptr;
  char const* value = nullptr;
  while (g_variant_iter_next(iter, "{&s&s}", &key, &value))
    ending.details[key] = value;
  g_variant_iter_free(iter);
  waiting->endings.emplace_back(id, std::move(ending));
}

// Waits for the service's answer: it answers once it has asked the desktop to close it, so the
// closing is on its way before this process ends.
void CloseThrough(GDBusConnection* connection, uint32_t id) {
  // Id 0 is the answer for a notification the desktop does not hold, so there is nothing to close.
  if (id == 0)
    return;
  // Without the no-auto-start flag, a service that had already gone would be started just to be
  // told to close something it does not know.
  GVariant* reply = g_dbus_connection_call_sync(
      connection, kHost1BusName, kHost1ObjectPath, kHost1Interface, "CloseNotification",
      g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCloseTimeoutMs, nullptr,
      nullptr);
  if (reply != nullptr)
    g_variant_unref(reply);
}

// Prints how the notification ended, as the host in this process does; its exit status.
int Report(Ending const& ending) {
  if (ending.name == "clicked") {
    auto const detail = [&](char const* key) {
      auto const found = ending.details.find(key);
      return found == ending.details.end() ? std::string() : found->second;
    };
    std::string const command = detail("command");
    // A click without a command prints the action line alone.
    if (!command.empty())
      std::printf("command: %s\ncontext: %s\n", command.c_str(), detail("context").c_str());
    std::string const action = detail("action");
    std::printf("action: %s\n", action.empty() ? "default" : action.c_str());
    return kExitClicked;
  }
  if (ending.name == "expired") {
    std::printf("closed: expired\n");
    return kExitExpired;
  }
  if (ending.name == "dismissed") {
    std::printf("closed: dismissed\n");
    return kExitDismissed;
  }
  // Any other name, "closed" among them, ends up here; Notify() keeps "unshown" from reaching this
  // function.
  std::printf("closed: closed\n");
  return kExitClosed;
}

}  // namespace

// Notify() sends the service only the request and the languages, so options about the host itself
// take effect only in this process.
bool ServiceClient::InProcessOnly(HostOptions const& options) {
  return options.noService || !options.library.empty() || !options.appletDir.empty() ||
         options.terminal || options.verbose;
}

// Returns true when the service has dealt with the request, and then `status` is the exit status.
// False means the caller should show the notification in this process; `status` is then untouched
// and nothing has been printed.
bool ServiceClient::Notify(HostOptions const& options, int& status) {
  NotificationRequest request = options.notification;
  bool const wait = options.wait;
  // The service treats a request with an empty onClick as not clickable, so a waiting caller needs
  // some command here to hear of a click.
  if (wait && request.onClick.empty())
    request.onClick = "NotificationClicked";
  if (!wait)
    request.onClick.clear();  // nothing here would hear the click
  std::vector<std::string> languages;
  if (request.localize)
    languages = LocalizationPeer::Languages(&GetEnv);

  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (connection == nullptr)
    return false;
  // GIO would otherwise end the process when the shared bus connection closes.
  g_dbus_connection_set_exit_on_close(connection, FALSE);

  // GDBus delivers signals to the context that is the thread's default at the time of subscribing,
  // so this one must be pushed first.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  Waiting waiting;
  guint subscription = 0;
  std::unique_ptr<SignalWatch> signals;
  GSource* timeout = nullptr;
  if (wait) {
    // The service's signals carry a destination: no match rule is needed to receive them.
    subscription = g_dbus_connection_signal_subscribe(
        connection, nullptr, kHost1Interface, nullptr, kHost1ObjectPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE, &OnSignal, &waiting, nullptr);
    signals = std::make_unique<SignalWatch>(context);
  }

  GDBusMessage* call =
      g_dbus_message_new_method_call(kHost1BusName, kHost1ObjectPath, kHost1Interface, "Notify");
  g_dbus_message_set_body(
      call, g_variant_new("(ss@a{sv})", request.title.c_str(), request.message.c_str(),
                          NotifyOptions::Build(request, languages)));
  GError* error = nullptr;
  // The private context is not iterated during this call; signals that arrive meanwhile stay
  // queued in it. The timeout of -1 is GIO's default.
  GDBusMessage* answer = g_dbus_connection_send_message_with_reply_sync(
      connection, call, G_DBUS_SEND_MESSAGE_FLAGS_NONE, -1, nullptr, nullptr, &error);
  g_object_unref(call);

  bool handled = true;
  // Each return from here on goes through this. The sources and the subscription are removed
  // first, then the context is drained while it is still the thread's default, and only then
  // released. `handled` is captured by reference, so it must be set before the call.
  auto finish = [&] {
    signals.reset();
    if (timeout != nullptr) {
      g_source_destroy(timeout);
      g_source_unref(timeout);
    }
    if (subscription != 0)
      g_dbus_connection_signal_unsubscribe(connection, subscription);
    if (answer != nullptr)
      g_object_unref(answer);
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    // Not handled: the host in this process shows it, on the same shared connection.
    if (handled)
      g_object_unref(connection);
    return handled;
  };
  // An error from the service arrives as an ordinary message of type ERROR; a null answer means
  // that the call itself failed.
  if (answer == nullptr || g_dbus_message_get_message_type(answer) == G_DBUS_MESSAGE_TYPE_ERROR) {
    std::string name, text;
    if (answer != nullptr) {
      name = g_dbus_message_get_error_name(answer) != nullptr
                 ? g_dbus_message_get_error_name(answer)
                 : "";
      GVariant* body = g_dbus_message_get_body(answer);
      if (body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE("(s)"))) {
        char const* message = nullptr;
        g_variant_get(body, "(&s)", &message);
        text = message;
      }
    } else {
      text = error != nullptr ? error->message : "no answer";
    }
    g_clear_error(&error);
    if (answer == nullptr || Unavailable(name)) {
      handled = false;
      return finish();
    }
    // "Failed" carries the text of the host's own failure, so it is printed just as a host in this
    // process would print it.
    if (name == "org.ondrel.Host1.Error.Failed")
      std::fprintf(stderr, "ondrel-host: %s\n", text.c_str());
    else
      std::fprintf(stderr, "ondrel-host: the session service: %s\n", text.c_str());
    status = kExitFailure;
    return finish();
  }
  // Must be set before the first iteration below, because OnSignal drops everything while it is
  // empty.
  waiting.service =
      g_dbus_message_get_sender(answer) != nullptr ? g_dbus_message_get_sender(answer) : "";
  g_variant_get(g_dbus_message_get_body(answer), "(u)", &waiting.id);
  if (options.printId && waiting.id != 0)
    std::printf("%u\n", waiting.id);
  // Output to a pipe is fully buffered, so without this a script reading the id would get it only
  // when the wait is over.
  std::fflush(stdout);
  if (!wait) {
    status = kExitSuccess;
    return finish();
  }
  // What the service said before its answer is already here.
  while (g_main_context_iteration(context, FALSE)) {
  }
  // The service emits "unshown" before it answers 0, so the drain above has already collected it
  // and there is no need to wait.
  for (auto const& [id, ending] : waiting.endings) {
    if (id == 0 && ending.name == "unshown") {
      std::fprintf(stderr, "ondrel-host: nothing was shown (notifications are switched off)\n");
      status = kExitSuccess;
      return finish();
    }
  }
  // If the service has already gone, the watch still calls the vanished callback, so no gap opens
  // between the answer and this line.
  guint const watch = g_bus_watch_name_on_connection(
      connection, waiting.service.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
      [](GDBusConnection*, char const*, gpointer data) {
        static_cast<Waiting*>(data)->vanished = true;
      },
      &waiting, nullptr);
  // With id 0 the extension shows the notification itself and may report nothing but a click, so a
  // wait without a limit gets one. A limit given by the caller is kept.
  int timeoutSeconds = options.timeoutSeconds;
  if (waiting.id == 0 && timeoutSeconds == 0)
    timeoutSeconds = HostOptions::kOwnPresentationWaitSeconds;
  if (timeoutSeconds > 0) {
    timeout = g_timeout_source_new_seconds(static_cast<guint>(timeoutSeconds));
    g_source_set_callback(
        timeout,
        [](gpointer data) -> gboolean {
          static_cast<Waiting*>(data)->timedOut = true;
          return G_SOURCE_REMOVE;
        },
        &waiting, nullptr);
    g_source_attach(timeout, context);
  }
  // Points into waiting.endings, which grows only while the context is iterated. The loop breaks
  // as soon as it is set, so it stays valid until Report() has used it.
  Ending const* ending = nullptr;
  for (;;) {
    // Checked before blocking, since the ending may already have arrived with the drain above.
    for (auto const& [id, candidate] : waiting.endings) {
      if (id == waiting.id && candidate.name != "unshown")
        ending = &candidate;
    }
    if (ending != nullptr || waiting.vanished || waiting.timedOut || signals->received() != 0)
      break;
    g_main_context_iteration(context, TRUE);
  }
  g_bus_unwatch_name(watch);
  // An ending that has arrived wins over a signal or a timeout noticed in the same pass.
  if (ending != nullptr) {
    status = Report(*ending);
  } else if (signals->received() != 0) {
    CloseThrough(connection, waiting.id);
    status = signals->received() == SIGINT ? kExitInterrupted : kExitTerminated;
  } else if (waiting.timedOut) {
    CloseThrough(connection, waiting.id);
    std::printf("closed: timeout\n");
    status = kExitTimeout;
  } else {
    std::fprintf(stderr, "ondrel-host: the session service ended before the notification did\n");
    status = kExitFailure;
  }
  return finish();
}

}  // namespace ondrel::host
