// The Notify call is synchronous (sd_bus_call), so that its answer's sender is known before
// anything else is read: what the bus brings while it waits (the service's "unshown", sent
// before its answer) stays in the connection's queue and reaches the filter afterwards, once the
// service is known; any signal from another sender is ignored. With --wait, the connection is
// dispatched by the client's own GMainContext (BusSource), which also carries the signal
// sources and the timeout; AwaitEnding, called at the same service, brings the ending as an
// answer where no signal of the service can come (it runs in a sandbox).
#include "host/cli/ServiceClient.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/cli/BusSource.h"
#include "host/cli/BusVariant.h"
#include "host/cli/NotifyWait.h"
#include "host/model/Languages.h"
#include "host/model/TerminalText.h"
#include "host/protocol/Host1.h"
#include "host/protocol/NotifyOptions.h"

namespace ondrel::host {
namespace {

// How long a closing waits for the service that shows the notification.
constexpr uint64_t kCloseTimeoutUs = 2'000'000;
// AwaitEnding is never given up by itself: the wait's own timeout and signals end it.
constexpr uint64_t kAwaitTimeoutUs = uint64_t{24} * 3600 * 1'000'000;
char const kBus[] = "org.freedesktop.DBus";
char const kBusPath[] = "/org/freedesktop/DBus";

char const* GetEnv(char const* name) {
  return std::getenv(name);
}

// Errors after which the host in this process shows the notification instead: the service's
// own, the bus's for a name nobody serves, and this connection's (sd-bus names an errno
// "System.Error.E…"; NoReply is its timeout).
bool Unavailable(std::string const& name) {
  for (char const* unavailable :
       {"org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
        "org.freedesktop.DBus.Error.UnknownMethod", "org.freedesktop.DBus.Error.UnknownObject",
        "org.freedesktop.DBus.Error.UnknownInterface", "org.freedesktop.DBus.Error.NoReply"}) {
    if (name == unavailable)
      return true;
  }
  for (Host1::Error error :
       {Host1::Error::NoNotificationService, Host1::Error::TooLarge, Host1::Error::Stopping}) {
    if (name == Host1::ErrorName(error))
      return true;
  }
  return name.empty() || name.rfind("org.freedesktop.DBus.Error.Spawn.", 0) == 0 ||
         name.rfind("System.Error.", 0) == 0;
}

struct Message {
  sd_bus_message* m = nullptr;
  Message() = default;
  Message(Message const&) = delete;
  Message& operator=(Message const&) = delete;
  ~Message() { sd_bus_message_unref(m); }
};

struct Slot {
  sd_bus_slot* slot = nullptr;
  Slot() = default;
  Slot(Slot const&) = delete;
  Slot& operator=(Slot const&) = delete;
  ~Slot() { sd_bus_slot_unref(slot); }
};

// The body of `m` as the protocol reads it; null when it does not convert.
struct Body {
  GVariant* value;
  explicit Body(sd_bus_message* m) : value(BusVariant::Read(m)) {}
  Body(Body const&) = delete;
  Body& operator=(Body const&) = delete;
  ~Body() {
    if (value != nullptr)
      g_variant_unref(value);
  }
};

// What the service says about the notification it showed.
struct Waiting {
  std::string service;  // unique name of the connection that answered
  uint32_t id = 0;
  std::vector<Host1::Ended> endings;  // from the service, in order
  bool vanished = false;
};

// Every message that no reply callback took: the service's NotificationEnded (its signals carry
// a destination, so no match rule is needed), and the end of the connection.
int OnMessage(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* waiting = static_cast<Waiting*>(data);
  if (sd_bus_message_is_signal(m, "org.freedesktop.DBus.Local", "Disconnected") > 0) {
    waiting->vanished = true;
    return 0;
  }
  char const* sender = sd_bus_message_get_sender(m);
  char const* path = sd_bus_message_get_path(m);
  if (waiting->service.empty() || sender == nullptr || waiting->service != sender ||
      path == nullptr || std::strcmp(path, Host1::kObjectPath) != 0 ||
      sd_bus_message_is_signal(m, Host1::kInterface,
                               Host1::Of(Host1::Signal::NotificationEnded).name) <= 0) {
    return 0;
  }
  Body const body(m);
  Host1::Ended ended;
  if (body.value != nullptr && Host1::ReadNotificationEnded(body.value, ended))
    waiting->endings.push_back(std::move(ended));
  return 0;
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

// One notify through the service on `bus`: its filter, and with --wait its context and its
// wait, undone in reverse when it goes. The wait watches SIGINT and SIGTERM from before the
// Notify call on, so that a signal while the service shows the notification closes it once its
// id is known, instead of ending the process with the notification left on the screen.
class ServiceCall {
 public:
  ServiceCall(sd_bus* bus, bool wait) : mBus(bus), mContext(wait ? g_main_context_new() : nullptr) {
    (void)sd_bus_add_filter(mBus, &mFilter.slot, &OnMessage, &mWaiting);
    if (wait)
      mWait.emplace(mContext);
  }
  ~ServiceCall() {
    mWait.reset();
    if (mContext != nullptr)
      g_main_context_unref(mContext);
  }
  ServiceCall(ServiceCall const&) = delete;
  ServiceCall& operator=(ServiceCall const&) = delete;

  Answer notify(NotificationRequest const& request, std::vector<std::string> const& languages);
  uint32_t id() const { return mWaiting.id; }
  // The first SIGINT or SIGTERM received since the call was made (0: none, or no wait).
  int signalled() {
    if (!mWait)
      return 0;
    while (g_main_context_iteration(mContext, FALSE)) {
    }
    return mWait->signal();
  }
  // Whether the service said, before its answer, that it showed nothing.
  bool unshown();
  // Waits for the ending (a signal, or the answer to AwaitEnding) or the timeout; only for a
  // call made with `wait`.
  NotifyOutcome wait(int timeoutSeconds);

 private:
  std::optional<Host1::Ended> ending() const;
  bool saidUnshown() const;
  void close();
  // Calls `member` of the service with `arguments` (floating), without starting one.
  int callService(char const* member, GVariant* arguments, Message& call);
  void watchService(Slot& match, Slot& owner);
  static int OnEnding(sd_bus_message* m, void* self, sd_bus_error*);
  static int OnOwnerChanged(sd_bus_message* m, void* waiting, sd_bus_error*);
  static int OnOwner(sd_bus_message* m, void* waiting, sd_bus_error*);

  sd_bus* mBus;
  GMainContext* mContext;  // with --wait only
  Slot mFilter;
  Waiting mWaiting;
  std::optional<NotifyWait> mWait;
};

int ServiceCall::callService(char const* member, GVariant* arguments, Message& call) {
  GVariant* const body = g_variant_ref_sink(arguments);
  int made = sd_bus_message_new_method_call(mBus, &call.m, mWaiting.service.c_str(),
                                            Host1::kObjectPath, Host1::kInterface, member);
  if (made >= 0)
    made = sd_bus_message_set_auto_start(call.m, 0);
  if (made >= 0 && !BusVariant::Append(call.m, body))
    made = -EINVAL;
  g_variant_unref(body);
  return made;
}

Answer ServiceCall::notify(NotificationRequest const& request,
                           std::vector<std::string> const& languages) {
  Answer answer;
  Message call;
  if (sd_bus_message_new_method_call(mBus, &call.m, Host1::kBusName, Host1::kObjectPath,
                                     Host1::kInterface,
                                     Host1::Of(Host1::Method::Notify).name) < 0) {
    return answer;
  }
  GVariant* const body = g_variant_ref_sink(Host1::NotifyArguments(
      request.title, request.message, NotifyOptions::Build(request, languages)));
  bool const written = BusVariant::Append(call.m, body);
  g_variant_unref(body);
  if (!written)
    return answer;       // nothing a bus could carry: the host in this process says why
  sd_bus_error error{};  // SD_BUS_ERROR_NULL, without its C compound literal
  Message reply;
  // A signal would cut the call short (sd-bus gives up a call whose wait it interrupts), with the
  // notification shown and its id never known: while the wait watches them, SIGINT and SIGTERM
  // are held back during the call and taken by the watch once it is answered.
  sigset_t held;
  sigset_t before;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  if (mWait)
    pthread_sigmask(SIG_BLOCK, &held, &before);
  int const called = sd_bus_call(mBus, call.m, 0, &error, &reply.m);
  if (mWait)
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (called < 0) {
    answer.errorName = error.name != nullptr ? error.name : "";
    answer.text = error.message != nullptr ? error.message : "";
    answer.kind = Unavailable(answer.errorName) ? Answer::Kind::Unavailable : Answer::Kind::Failed;
    sd_bus_error_free(&error);
    return answer;
  }
  Body const id(reply.m);
  if (id.value == nullptr || !Host1::ReadId(id.value, mWaiting.id)) {
    answer.kind = Answer::Kind::Malformed;
    char const* signature = sd_bus_message_get_signature(reply.m, 1);
    answer.text = std::string("(") + (signature != nullptr ? signature : "") + ")";
    return answer;
  }
  char const* sender = sd_bus_message_get_sender(reply.m);
  mWaiting.service = sender != nullptr ? sender : "";
  answer.kind = Answer::Kind::Shown;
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
  Message call;
  if (mWaiting.id == 0 || callService(Host1::Of(Host1::Method::CloseNotification).name,
                                      Host1::CloseNotificationArguments(mWaiting.id), call) < 0) {
    return;
  }
  Message reply;
  (void)sd_bus_call(mBus, call.m, kCloseTimeoutUs, nullptr, &reply.m);
}

bool ServiceCall::unshown() {
  // What the service said before its answer is in the connection's queue already.
  while (sd_bus_process(mBus, nullptr) > 0) {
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

// An error (a service without the method, one that forgot the notification) leaves the signal
// to tell.
int ServiceCall::OnEnding(sd_bus_message* m, void* self, sd_bus_error*) {
  if (sd_bus_message_is_method_error(m, nullptr) > 0)
    return 0;
  auto* call = static_cast<ServiceCall*>(self);
  Body const body(m);
  Host1::Ended ended;
  if (body.value != nullptr && Host1::ReadEndingResult(body.value, call->mWaiting.id, ended))
    call->mWaiting.endings.push_back(std::move(ended));
  return 0;
}

int ServiceCall::OnOwnerChanged(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* waiting = static_cast<Waiting*>(data);
  char const *name = nullptr, *from = nullptr, *to = nullptr;
  if (sd_bus_message_read(m, "sss", &name, &from, &to) >= 0 && waiting->service == name &&
      to[0] == '\0') {
    waiting->vanished = true;
  }
  return 0;
}

int ServiceCall::OnOwner(sd_bus_message* m, void* data, sd_bus_error*) {
  if (sd_bus_message_is_method_error(m, nullptr) > 0)
    static_cast<Waiting*>(data)->vanished = true;
  return 0;
}

// The service's leaving: the bus's NameOwnerChanged for its unique name, matched before its
// owner is asked for, so that a leaving before the match was made shows in the answer.
void ServiceCall::watchService(Slot& match, Slot& owner) {
  std::string const rule = std::string("type='signal',sender='") + kBus + "',path='" + kBusPath +
                           "',interface='" + kBus + "',member='NameOwnerChanged',arg0='" +
                           mWaiting.service + "'";
  (void)sd_bus_add_match_async(mBus, &match.slot, rule.c_str(), &ServiceCall::OnOwnerChanged,
                               nullptr, &mWaiting);
  (void)sd_bus_call_method_async(mBus, &owner.slot, kBus, kBusPath, kBus, "GetNameOwner",
                                 &ServiceCall::OnOwner, &mWaiting, "s", mWaiting.service.c_str());
}

NotifyOutcome ServiceCall::wait(int timeoutSeconds) {
  NotifyOutcome outcome;
  {
    NotifyWait& wait = *mWait;
    BusSource const dispatch(mBus, mContext);
    Slot awaiting, match, owner;
    Message call;
    if (callService(Host1::Of(Host1::Method::AwaitEnding).name,
                    Host1::AwaitEndingArguments(mWaiting.id), call) >= 0) {
      (void)sd_bus_call_async(mBus, &awaiting.slot, call.m, &ServiceCall::OnEnding, this,
                              kAwaitTimeoutUs);
    }
    watchService(match, owner);
    if (mWaiting.id == 0 && timeoutSeconds == 0)
      timeoutSeconds = HostOptions::kOwnPresentationWaitSeconds;
    std::optional<Host1::Ended> ended;
    bool notShown = false;
    NotifyOutcome::Stop stop = wait.until(
        [&] {
          ended = ending();
          notShown = saidUnshown();
          return ended.has_value() || notShown || mWaiting.vanished;
        },
        timeoutSeconds);
    if (ended) {
      outcome = FromEnding(*ended);
    } else if (notShown) {
      outcome.ending = NotificationEnding::Kind::Unshown;
    } else {
      if (stop == NotifyOutcome::Stop::Ended)  // the service vanished
        stop =
            wait.signal() != 0 ? NotifyOutcome::Stop::Signalled : NotifyOutcome::Stop::ServiceGone;
      if (stop != NotifyOutcome::Stop::ServiceGone)
        close();
      outcome.stop = stop;
      outcome.signal = wait.signal();
    }
  }
  return outcome;
}

}  // namespace

ServiceClient::~ServiceClient() {
  if (mBus != nullptr)
    sd_bus_flush_close_unref(mBus);
}

bool ServiceClient::notify(HostOptions const& options, int& status) {
  NotificationRequest const request = CommandLine::NotifyRequest(options);
  std::vector<std::string> languages;
  if (request.localize)
    languages = Languages::FromEnvironment(&GetEnv);
  // sd_bus_open_user takes DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus.
  if (sd_bus_open_user(&mBus) < 0)
    return false;
  ServiceCall call(mBus, options.wait);
  Answer const answer = call.notify(request, languages);
  if (answer.kind == Answer::Kind::Unavailable) {
    // Signalled before anything was shown: it ends as the signal says, with nothing to close.
    if (int const signal = call.signalled(); signal != 0) {
      NotifyOutcome signalled;
      signalled.stop = NotifyOutcome::Stop::Signalled;
      signalled.signal = signal;
      status = signalled.report(options);
      return true;
    }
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
