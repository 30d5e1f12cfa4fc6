// The loop thread owns the bus object, the container and the notifications on the desktop
// (mOnDesktop); the WorkQueue's workers run the jobs. What a worker learns that the loop must
// act on (a forward to show) travels to the loop with g_main_context_invoke; the requesters,
// their tokens and what they have open are behind one mutex, the lane's own state behind the
// lane's mutex, which only the one lane job at a time takes (so nobody waits for it). While a
// job delivers, it is its worker's current delivery (tCurrent), so that what the extension
// sends on that thread (its forward to the container, a click command) finds its delivery.
#include "host/service/SessionService.h"

#include <glib-unix.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "host/model/Locking.h"
#include "host/peers/container/BusSync.h"
#include "host/peers/prefs/PreferencesLocation.h"
#include "host/protocol/NotifyOptions.h"
#include "host/runtime/PlatformVersion.h"
#include "host/service/Delivery.h"
#include "host/service/ReceiverToken.h"
#include "host/service/Requester.h"
#include "host/service/WorkQueue.h"
#include "host/xml/CommandDocument.h"
#include "host/xml/NotificationRecord.h"
#include "host/xml/XmlDocument.h"

namespace ondrel::host {
namespace {

char const kBusService[] = "org.freedesktop.DBus";
char const kBusPath[] = "/org/freedesktop/DBus";
// Receiver of the click command of a Notify request (its instance id is the service's token).
char const kNotifyReceiver[] = "OndrelServiceRequester";
char const kReceiver[] = "/TrayNotificationData/ActionReceiverClientInfo";
// On the older roads: how many of a requester's newest requests keep their tokens.
constexpr std::size_t kOwnPresentationTokens = 4;
// AwaitEnding calls that may wait for one notification at once.
constexpr std::size_t kMostAwaiting = 8;
// The extension's own panel closes 5 s after it was shown (later while the pointer is on it).
constexpr auto kOwnPanelShowing = std::chrono::seconds(10);

using Details = std::map<std::string, std::string>;

void Log(std::string const& line) {
  std::fprintf(stderr, "ondrel-host: %s\n", line.c_str());
}

void ReturnError(GDBusMethodInvocation* invocation, Host1::Error error, std::string const& text) {
  g_dbus_method_invocation_return_dbus_error(invocation, Host1::ErrorName(error).c_str(),
                                             text.c_str());
}

// Runs `work` once on `context`'s thread.
void Post(GMainContext* context, std::function<void()> work) {
  g_main_context_invoke_full(
      context, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// A synchronous call to the bus daemon itself; null when it fails.
GVariant* CallBus(GDBusConnection* connection, char const* method, GVariant* arguments,
                  char const* reply, GError** error) {
  return g_dbus_connection_call_sync(connection, kBusService, kBusPath, kBusService, method,
                                     arguments, G_VARIANT_TYPE(reply), G_DBUS_CALL_FLAGS_NONE, -1,
                                     nullptr, error);
}

// How many ActionReceiverClientInfo elements the document holds, at any depth.
double Receivers(XmlDocument const& doc) {
  xmlXPathContextPtr context = xmlXPathNewContext(doc.root()->doc);
  xmlXPathObjectPtr count =
      xmlXPathEvalExpression(BAD_CAST "count(//ActionReceiverClientInfo)", context);
  double const n = count != nullptr ? count->floatval : 0;
  xmlXPathFreeObject(count);
  xmlXPathFreeContext(context);
  return n;
}

std::string Busy() {
  return "too many requests are waiting; try again";
}

}  // namespace

class SessionService::Impl {
 public:
  Impl(InProcessHost& host, Settings settings)
      : mHost(host),
        mSettings(settings),
        mQueue({settings.maxQueued, settings.maxQueuedPerCaller, settings.maxQueuedPerProcess,
                settings.maxQueuedPerUser, settings.maxQueuedBytes, 2 * settings.maxQueued}) {}

  int run();

 private:
  class CallJob;
  class ProcessJob;
  class NotifyJob;
  class ClickJob;
  // What the worker's thread is delivering: a request, the record of a notification clicked
  // (delivered again to arm the extension), or the click itself.
  struct Current {
    enum class Kind { Request, Rearm, Click };
    Current(Kind kind, std::shared_ptr<Delivery> delivery,
            std::optional<DesktopNotification> description = std::nullopt)
        : kind(kind), delivery(std::move(delivery)), description(std::move(description)) {}
    Kind kind;
    std::shared_ptr<Delivery> delivery;
    // Notify: what the container shows of the forward (the desktop fields of the request).
    std::optional<DesktopNotification> description;
    bool rearmed = false;  // Rearm: the extension forwarded it (and so holds its click target)
    bool clickSent = false;
    std::string clickCommand, clickPayload;
  };
  // One method call, as the bus object hands it over.
  struct Call {
    std::shared_ptr<Requester> requester;
    GVariant* parameters;
    GDBusMethodInvocation* invocation;
  };
  struct MethodHandler {
    Host1::Method method;
    void (Impl::*handle)(Call const& call);
    bool queued;  // waits until the caller's process and user are known
  };
  static MethodHandler const kHandlers[];

  static void OnMethodCall(GDBusConnection*, char const* sender, char const* path,
                           char const* interface, char const* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self);
  static void OnNameOwnerChanged(GDBusConnection*, char const*, char const*, char const*,
                                 char const*, GVariant* parameters, gpointer self);
  // Setting up and taking down, in run().
  [[nodiscard]] bool exportObject();
  [[nodiscard]] bool takeName();
  void serve();
  void shutdown();
  void unexport();

  // The methods, on the loop.
  void methodCall(std::string const& sender, char const* method, GVariant* parameters,
                  GDBusMethodInvocation* invocation);
  void dispatch(MethodHandler const& handler, Call const& call);
  void askAbout(std::shared_ptr<Requester> const& requester);
  void known(std::shared_ptr<Requester> const& requester, long process, long user);
  void processMessage(Call const& call);
  void notify(Call const& call);
  void closeNotification(Call const& call);
  void awaitEnding(Call const& call);
  void enqueue(Call const& call, std::unique_ptr<WorkQueue::Job> job);

  // The jobs, on a worker.
  void runProcess(ProcessJob& job);
  WorkQueue::Job::Next readDocument(ProcessJob& job);
  void runNotify(NotifyJob& job);
  void runClick(ClickJob& job);
  // The lane's: notifications, clicks and everything else for the extension, one at a time.
  std::optional<std::string> deliverInLane(HostMessage const& m, bool notification,
                                           std::vector<std::string> const& languages)
      HOST_REQUIRES(mLaneMutex);
  [[nodiscard]] bool startDelivery(Delivery& delivery, std::string& refusal) HOST_EXCLUDES(mMutex);
  void afterDelivery(std::shared_ptr<Delivery> const& delivery, bool failed)
      HOST_REQUIRES(mLaneMutex);
  bool failed(GDBusMethodInvocation* invocation);
  void forgetCachedPreferences() HOST_REQUIRES(mLaneMutex);
  std::shared_ptr<Delivery> takeReceiver(HostMessage& m,
                                         std::shared_ptr<Requester> const& requester,
                                         std::string& refusal);

  // What the extension sends: the container forward (on a worker) and records for requesters.
  void forward(std::string const& payload) HOST_EXCLUDES(mMutex);
  void forwardOnLoop(std::string const& payload, DesktopNotification description,
                     std::shared_ptr<Delivery> const& delivery);
  void shownOnLoop(std::shared_ptr<Delivery> const& delivery, uint32_t id);
  void requesterMessage(HostMessage const& m);
  void ended(Delivery& delivery, uint32_t id, NotificationEnding::Kind ending,
             Details const& details = {});
  // A Notify's first ending: kept for AwaitEnding (answering the calls that wait for it). False
  // when its requester has gone.
  bool settle(Delivery& delivery, uint32_t id, std::string const& ending, Details const& details)
      HOST_EXCLUDES(mMutex);
  // The notification is over: its token and what it held are given back; AwaitEnding calls that
  // still wait for it learn that no ending will come.
  void endDelivery(Delivery& delivery) HOST_EXCLUDES(mMutex);
  void releaseDelivery(Delivery& delivery) HOST_REQUIRES(mMutex);
  // Answers each call with `error` (`text` its message).
  static void Refuse(std::vector<GDBusMethodInvocation*> const& calls, Host1::Error error,
                     std::string const& text);

  // Requesters and their deliveries.
  std::shared_ptr<Requester> requesterFor(std::string const& name) HOST_EXCLUDES(mMutex);
  void issueToken(std::shared_ptr<Delivery> const& delivery) HOST_EXCLUDES(mMutex);
  std::shared_ptr<Delivery> lookup(std::string const& token) HOST_EXCLUDES(mMutex);
  bool registered(Delivery const& delivery) HOST_EXCLUDES(mMutex);
  bool connected(Requester const& requester) HOST_EXCLUDES(mMutex);
  void requesterGone(std::string const& name) HOST_EXCLUDES(mMutex);
  bool idle() HOST_EXCLUDES(mMutex);

  InProcessHost& mHost;
  Settings mSettings;
  WorkQueue mQueue;
  GDBusConnection* mConnection = nullptr;
  GMainContext* mContext = nullptr;
  GMainLoop* mLoop = nullptr;
  guint mRegistration = 0;
  guint mNameWatch = 0;
  bool const mOwnPresentation = PlatformVersion::ExtensionShowsNotifications();
  int mStatus = 0;

  // Loop thread only.
  std::map<uint32_t, std::shared_ptr<Delivery>> mOnDesktop;  // open notification id -> delivery
  std::optional<std::chrono::steady_clock::time_point> mIdleSince;

  Mutex mMutex;
  std::map<std::string, std::shared_ptr<Requester>> mRequesters HOST_GUARDED_BY(mMutex);
  std::map<std::string, std::shared_ptr<Delivery>> mDeliveries HOST_GUARDED_BY(mMutex);
  // Requesters with a notification open, overall and per process; the bytes their requests
  // hold.
  std::size_t mOpenRequesters HOST_GUARDED_BY(mMutex) = 0;
  std::map<long, std::size_t> mOpenPerProcess HOST_GUARDED_BY(mMutex);
  std::size_t mOpenBytes HOST_GUARDED_BY(mMutex) = 0;
  std::chrono::steady_clock::time_point mLastOwnShow HOST_GUARDED_BY(mMutex){};

  // The lane's state: the token whose record the extension was given last with a forward (its
  // click target), and the preferences' files as last seen.
  Mutex mLaneMutex;
  std::string mArmed HOST_GUARDED_BY(mLaneMutex);
  std::string mPreferencesStamp HOST_GUARDED_BY(mLaneMutex);

  std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);

  static thread_local Current* tCurrent;
};

thread_local SessionService::Impl::Current* SessionService::Impl::tCurrent = nullptr;

SessionService::Impl::MethodHandler const SessionService::Impl::kHandlers[] = {
    {Host1::Method::ProcessMessage, &Impl::processMessage, true},
    {Host1::Method::Notify, &Impl::notify, true},
    {Host1::Method::CloseNotification, &Impl::closeNotification, false},
    {Host1::Method::AwaitEnding, &Impl::awaitEnding, false},
};

// A method call's job: it holds the call's arguments and answers it exactly once.
class SessionService::Impl::CallJob : public WorkQueue::Job {
 public:
  CallJob(Impl& impl, Call const& call)
      : impl(impl),
        requester(call.requester),
        parameters(g_variant_ref(call.parameters)),
        invocation(call.invocation) {}
  ~CallJob() override { g_variant_unref(parameters); }
  CallJob(CallJob const&) = delete;
  CallJob& operator=(CallJob const&) = delete;
  void abandon() override {
    ReturnError(invocation, Host1::Error::Stopping, "the service is stopping");
  }

  Impl& impl;
  std::shared_ptr<Requester> requester;
  GVariant* parameters;
  GDBusMethodInvocation* invocation;
};

// A ProcessMessage: read on a worker; a record for the extension runs again in the lane.
class SessionService::Impl::ProcessJob final : public CallJob {
 public:
  using CallJob::CallJob;
  Next run() override {
    if (!lane)
      return impl.readDocument(*this);
    impl.runProcess(*this);
    return Next::Done;
  }

  HostMessage message;  // once read
};

class SessionService::Impl::NotifyJob final : public CallJob {
 public:
  NotifyJob(Impl& impl, Call const& call) : CallJob(impl, call) { lane = true; }
  Next run() override {
    impl.runNotify(*this);
    return Next::Done;
  }
};

class SessionService::Impl::ClickJob final : public WorkQueue::Job {
 public:
  ClickJob(Impl& impl, std::shared_ptr<Delivery> delivery, uint32_t id, std::string action)
      : impl(impl), delivery(std::move(delivery)), id(id), action(std::move(action)) {}
  Next run() override {
    impl.runClick(*this);
    return Next::Done;
  }
  void abandon() override {}

  Impl& impl;
  std::shared_ptr<Delivery> delivery;
  uint32_t id;
  std::string action;
};

SessionService::SessionService(InProcessHost& host, Settings settings)
    : mImpl(std::make_unique<Impl>(host, settings)) {}

SessionService::~SessionService() = default;

int SessionService::run() {
  return mImpl->run();
}

Result SessionService::NameHasOwner(bool& owned) {
  owned = false;
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (connection == nullptr) {
    Result failure = Result::Failure(std::string("no session bus: ") +
                                     (error != nullptr ? error->message : "unknown"));
    g_clear_error(&error);
    return failure;
  }
  GVariant* reply =
      CallBus(connection, "NameHasOwner", g_variant_new("(s)", kBusName), "(b)", nullptr);
  gboolean answer = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &answer);
    g_variant_unref(reply);
  }
  g_object_unref(connection);
  owned = answer != FALSE;
  return Result::Ok();
}

int SessionService::Impl::run() {
  GError* error = nullptr;
  mConnection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (mConnection == nullptr) {
    Log(std::string("serve needs a session bus: ") +
        (error != nullptr ? error->message : "unknown"));
    g_clear_error(&error);
    return 1;
  }
  g_dbus_connection_set_exit_on_close(mConnection, FALSE);
  mContext = mHost.container->context();
  g_main_context_push_thread_default(mContext);
  mLoop = g_main_loop_new(mContext, FALSE);
  // The service never prints a notification: what the desktop does not take is refused.
  mHost.container->setTerminal(nullptr);
  mHost.container->setAnswerTimeout(mSettings.answerTimeout);
  if (exportObject()) {
    mHost.router->setRequesterHandler([this](HostMessage const& m) { requesterMessage(m); });
    mHost.router->setForwardHandler([this](std::string const& payload) { forward(payload); });
    if (takeName()) {
      serve();
      shutdown();
    } else {
      mStatus = 1;
    }
    mHost.router->setForwardHandler(nullptr);
    mHost.router->setRequesterHandler(nullptr);
    unexport();
  } else {
    mStatus = 1;
  }
  g_main_loop_unref(mLoop);
  g_main_context_pop_thread_default(mContext);
  g_object_unref(mConnection);
  return mStatus;
}

bool SessionService::Impl::exportObject() {
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(Host1::Introspection(), &error);
  if (node == nullptr) {
    Log(std::string("the interface description does not parse: ") + error->message);
    g_clear_error(&error);
    return false;
  }
  static GDBusInterfaceVTable const vtable = {&Impl::OnMethodCall, nullptr, nullptr, {}};
  mRegistration = g_dbus_connection_register_object(
      mConnection, kObjectPath, g_dbus_node_info_lookup_interface(node, kInterface), &vtable, this,
      nullptr, &error);
  g_dbus_node_info_unref(node);
  if (mRegistration == 0) {
    Log(std::string("cannot export ") + kObjectPath + ": " + error->message);
    g_clear_error(&error);
    return false;
  }
  mNameWatch = g_dbus_connection_signal_subscribe(
      mConnection, kBusService, kBusService, "NameOwnerChanged", kBusPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &Impl::OnNameOwnerChanged, this, nullptr);
  return true;
}

void SessionService::Impl::unexport() {
  g_dbus_connection_signal_unsubscribe(mConnection, mNameWatch);
  g_dbus_connection_unregister_object(mConnection, mRegistration);
  BusSync::Wait(mConnection);
}

// Taken last, once requests can be served; never queued for, never taken over.
bool SessionService::Impl::takeName() {
  constexpr guint32 kDoNotQueue = 4;
  constexpr guint32 kPrimaryOwner = 1;
  GError* error = nullptr;
  GVariant* reply = CallBus(mConnection, "RequestName",
                            g_variant_new("(su)", kBusName, kDoNotQueue), "(u)", &error);
  guint32 result = 0;
  if (reply != nullptr) {
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
  }
  if (result == kPrimaryOwner)
    return true;
  Log(reply == nullptr ? std::string("cannot take the name ") + kBusName + ": " +
                             (error != nullptr ? error->message : "unknown")
                       : std::string(kBusName) +
                             " already has an owner on the session bus: another ondrel-host "
                             "serve is running");
  g_clear_error(&error);
  return false;
}

void SessionService::Impl::serve() {
  mQueue.start(mSettings.workers);
  auto quit = [](gpointer loop) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_CONTINUE;
  };
  std::vector<GSource*> sources;
  for (int signal : {SIGTERM, SIGINT}) {
    sources.push_back(g_unix_signal_source_new(signal));
    g_source_set_callback(sources.back(), quit, mLoop, nullptr);
  }
  // Once a second: has the bus gone (the session ended), or has the service been idle long
  // enough?
  sources.push_back(g_timeout_source_new_seconds(1));
  g_source_set_callback(
      sources.back(),
      [](gpointer self) -> gboolean {
        auto* impl = static_cast<Impl*>(self);
        if (g_dbus_connection_is_closed(impl->mConnection) || impl->idle())
          g_main_loop_quit(impl->mLoop);
        return G_SOURCE_CONTINUE;
      },
      this, nullptr);
  for (GSource* source : sources)
    g_source_attach(source, mContext);
  g_main_loop_run(mLoop);
  for (GSource* source : sources) {
    g_source_destroy(source);
    g_source_unref(source);
  }
}

void SessionService::Impl::shutdown() {
  // New callers start a new service from here on.
  GVariant* released =
      CallBus(mConnection, "ReleaseName", g_variant_new("(s)", kBusName), "(u)", nullptr);
  if (released != nullptr)
    g_variant_unref(released);
  // Every job not run is answered "Stopping"; those running end first.
  mQueue.stop();
  {
    MutexLock lock(mMutex);
    for (auto& [name, requester] : mRequesters) {
      for (Requester::Held const& call : requester->held)
        ReturnError(call.invocation, Host1::Error::Stopping, "the service is stopping");
    }
  }
  // What the workers handed to the loop last.
  while (g_main_context_iteration(mContext, FALSE)) {
  }
  for (uint32_t id : mHost.container->openIds()) {
    auto const shown = mOnDesktop.find(id);
    if (shown != mOnDesktop.end())
      ended(*shown->second, id, NotificationEnding::Kind::Closed);
    (void)mHost.container->close(id);
  }
  mOnDesktop.clear();
  // What will not end before the service does (the extension's own panel, its click).
  std::vector<GDBusMethodInvocation*> awaiting;
  {
    MutexLock lock(mMutex);
    for (auto const& [token, delivery] : mDeliveries) {
      awaiting.insert(awaiting.end(), delivery->awaiting.begin(), delivery->awaiting.end());
      delivery->awaiting.clear();
    }
  }
  Refuse(awaiting, Host1::Error::Stopping, "the service is stopping");
}

bool SessionService::Impl::idle() {
  if (mSettings.idleExitSeconds <= 0)
    return false;
  bool quiet = mHost.container->openCount() == 0 && !mHost.container->showing() && mQueue.idle();
  {
    MutexLock lock(mMutex);
    quiet = quiet && mRequesters.empty() &&
            std::chrono::steady_clock::now() - mLastOwnShow > kOwnPanelShowing;
  }
  auto const now = std::chrono::steady_clock::now();
  if (!quiet) {
    mIdleSince.reset();
    return false;
  }
  if (!mIdleSince)
    mIdleSince = now;
  return now - *mIdleSince >= std::chrono::seconds(mSettings.idleExitSeconds);
}

void SessionService::Impl::OnMethodCall(GDBusConnection*, char const* sender, char const*,
                                        char const*, char const* method, GVariant* parameters,
                                        GDBusMethodInvocation* invocation, gpointer self) {
  static_cast<Impl*>(self)->methodCall(sender != nullptr ? sender : "", method, parameters,
                                       invocation);
}

void SessionService::Impl::methodCall(std::string const& sender, char const* method,
                                      GVariant* parameters, GDBusMethodInvocation* invocation) {
  if (g_variant_get_size(parameters) > Host1::kMaxRequestBytes) {
    ReturnError(invocation, Host1::Error::TooLarge,
                "requests are limited to " + std::to_string(Host1::kMaxRequestBytes) + " bytes");
    return;
  }
  std::optional<Host1::Method> const which = Host1::FindMethod(method);
  for (MethodHandler const& handler : kHandlers) {
    if (which == handler.method) {
      dispatch(handler, Call{requesterFor(sender), parameters, invocation});
      return;
    }
  }
  // GDBus checks every call against the interface description before it comes here.
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                             method);
}

// A queued call waits, held in its requester, until the bus daemon has said which process and
// user the caller is.
void SessionService::Impl::dispatch(MethodHandler const& handler, Call const& call) {
  Requester& requester = *call.requester;
  if (!handler.queued || requester.known) {
    (this->*handler.handle)(call);
    return;
  }
  if (requester.held.size() >= mSettings.maxQueuedPerCaller) {
    ReturnError(call.invocation, Host1::Error::Busy, Busy());
    return;
  }
  requester.held.push_back(
      {static_cast<int>(handler.method), g_variant_ref(call.parameters), call.invocation});
  if (requester.held.size() == 1)
    askAbout(call.requester);
}

void SessionService::Impl::askAbout(std::shared_ptr<Requester> const& requester) {
  struct Asked {
    Impl* self;
    std::weak_ptr<bool> alive;  // the answer may come once the service has gone
    std::shared_ptr<Requester> requester;
  };
  g_dbus_connection_call(
      mConnection, kBusService, kBusPath, kBusService, "GetConnectionCredentials",
      g_variant_new("(s)", requester->name.c_str()), G_VARIANT_TYPE("(a{sv})"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Asked> const asked(static_cast<Asked*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        guint32 process = 0;
        guint32 user = 0;
        long knownProcess = -1;
        long knownUser = -1;
        if (reply != nullptr) {
          GVariant* credentials = g_variant_get_child_value(reply, 0);
          if (g_variant_lookup(credentials, "ProcessID", "u", &process))
            knownProcess = process;
          if (g_variant_lookup(credentials, "UnixUserID", "u", &user))
            knownUser = user;
          g_variant_unref(credentials);
          g_variant_unref(reply);
        }
        if (!asked->alive.expired())
          asked->self->known(asked->requester, knownProcess, knownUser);
      },
      new Asked{this, mAlive, requester});
}

void SessionService::Impl::known(std::shared_ptr<Requester> const& requester, long process,
                                 long user) {
  if (requester->known)
    return;
  requester->known = true;
  requester->process = process;
  requester->user = user;
  std::vector<Requester::Held> held = std::move(requester->held);
  requester->held.clear();
  for (Requester::Held const& call : held) {
    for (MethodHandler const& handler : kHandlers) {
      if (static_cast<int>(handler.method) == call.method)
        (this->*handler.handle)(Call{requester, call.parameters, call.invocation});
    }
    g_variant_unref(call.parameters);
  }
}

void SessionService::Impl::enqueue(Call const& call, std::unique_ptr<WorkQueue::Job> job) {
  Requester const& requester = *call.requester;
  switch (mQueue.push({requester.name, requester.process, requester.user},
                      g_variant_get_size(call.parameters), std::move(job))) {
    case WorkQueue::Admission::Accepted:
      break;
    case WorkQueue::Admission::Busy:
      ReturnError(call.invocation, Host1::Error::Busy, Busy());
      break;
    case WorkQueue::Admission::Stopping:
      ReturnError(call.invocation, Host1::Error::Stopping, "the service is stopping");
      break;
  }
}

void SessionService::Impl::processMessage(Call const& call) {
  enqueue(call, std::make_unique<ProcessJob>(*this, call));
}

void SessionService::Impl::notify(Call const& call) {
  // The default road needs the desktop's notification service, which may have come since.
  if (!mOwnPresentation && !mHost.container->reachDesktop()) {
    ReturnError(call.invocation, Host1::Error::NoNotificationService,
                "no notification service on the session bus: " + mHost.container->fallbackReason());
    return;
  }
  enqueue(call, std::make_unique<NotifyJob>(*this, call));
}

void SessionService::Impl::closeNotification(Call const& call) {
  uint32_t id = 0;
  (void)Host1::ReadId(call.parameters, id);
  auto const shown = mOnDesktop.find(id);
  if (shown == mOnDesktop.end() || !registered(*shown->second) ||
      shown->second->requester != call.requester) {
    ReturnError(call.invocation, Host1::Error::UnknownNotification,
                "no open notification " + std::to_string(id) + " of this caller");
    return;
  }
  std::shared_ptr<Delivery> const delivery = shown->second;
  mOnDesktop.erase(shown);
  (void)mHost.container->close(id);
  g_dbus_method_invocation_return_value(call.invocation, nullptr);
  (void)settle(*delivery, id, NotificationEnding::Name(NotificationEnding::Kind::Closed), {});
  endDelivery(*delivery);
}

// The caller's newest notification that the desktop's service gave `id` (0: none gave it one,
// as on the older roads): while it is open the call waits for its ending; once it has ended, it
// is answered at once while the ending is among its requester's newest.
void SessionService::Impl::awaitEnding(Call const& call) {
  uint32_t id = 0;
  (void)Host1::ReadId(call.parameters, id);
  std::optional<Requester::Ending> known;
  {
    MutexLock lock(mMutex);
    std::shared_ptr<Delivery> open;
    for (auto const& [token, delivery] : mDeliveries) {
      if (delivery->requester == call.requester && delivery->notify && !delivery->settled &&
          delivery->shownId == id && (!open || delivery->ordinal > open->ordinal)) {
        open = delivery;
      }
    }
    for (Requester::Ending const& ending : call.requester->endings) {
      if (ending.id == id && (!open || ending.ordinal > open->ordinal))
        known = ending;
    }
    if (!known && open && open->awaiting.size() < kMostAwaiting) {
      open->awaiting.push_back(call.invocation);
      return;
    }
    if (!known && open) {
      ReturnError(call.invocation, Host1::Error::Busy,
                  std::to_string(kMostAwaiting) + " calls await that notification already");
      return;
    }
  }
  if (!known) {
    ReturnError(call.invocation, Host1::Error::UnknownNotification,
                "no notification " + std::to_string(id) + " of this caller");
    return;
  }
  g_dbus_method_invocation_return_value(call.invocation,
                                        Host1::EndingResult(known->ending, known->details));
}

void SessionService::Impl::Refuse(std::vector<GDBusMethodInvocation*> const& calls,
                                  Host1::Error error, std::string const& text) {
  for (GDBusMethodInvocation* invocation : calls)
    ReturnError(invocation, error, text);
}

bool SessionService::Impl::failed(GDBusMethodInvocation* invocation) {
  std::string const failure = mHost.router->failure();
  if (failure.empty())
    return false;
  // A peer that failed once shows nothing any more: the next request starts a new service.
  if (invocation != nullptr)
    ReturnError(invocation, Host1::Error::Failed, failure);
  Log(failure);
  mStatus = 1;
  Post(mContext, [this] { g_main_loop_quit(mLoop); });
  return true;
}

// One delivery to the extension in the lane; the preferences are read afresh first when they
// have changed, for a notification.
std::optional<std::string> SessionService::Impl::deliverInLane(
    HostMessage const& m, bool notification, std::vector<std::string> const& languages) {
  if (notification)
    forgetCachedPreferences();
  std::optional<LocalizationPeer::LanguageScope> scope;
  if (!languages.empty())
    scope.emplace(languages);
  std::optional<std::string> reply = mHost.router->deliver(m);
  if (mOwnPresentation && notification) {
    MutexLock lock(mMutex);
    mLastOwnShow = std::chrono::steady_clock::now();
  }
  return reply;
}

WorkQueue::Job::Next SessionService::Impl::readDocument(ProcessJob& job) {
  std::string document;
  HostMessage& m = job.message;
  if (!Host1::ReadDocument(job.parameters, document) || !CommandDocument::Read(document, m)) {
    ReturnError(job.invocation, Host1::Error::InvalidDocument, "not a command document");
    return WorkQueue::Job::Next::Done;
  }
  if (m.message == "handleOSClick") {
    ReturnError(job.invocation, Host1::Error::Refused,
                "handleOSClick comes from the desktop's notification service only");
    return WorkQueue::Job::Next::Done;
  }
  if (!PeerRouter::IsPeer(m))
    return WorkQueue::Job::Next::InTheLane;
  std::optional<std::string> const reply = mHost.router->route(m);
  if (failed(job.invocation))
    return WorkQueue::Job::Next::Done;
  g_dbus_method_invocation_return_value(
      job.invocation,
      Host1::DocumentResult(CommandDocument::Write(HostMessage::ReplyTo(m, reply.value_or("")))));
  return WorkQueue::Job::Next::Done;
}

void SessionService::Impl::runProcess(ProcessJob& job) {
  HostMessage& m = job.message;
  bool const notification = m.message == "ShowTrayNotification";
  std::shared_ptr<Delivery> delivery;
  if (notification) {
    std::string refusal;
    delivery = takeReceiver(m, job.requester, refusal);
    if (!refusal.empty()) {
      ReturnError(job.invocation, Host1::Error::InvalidDocument, refusal);
      return;
    }
    if (delivery) {
      delivery->bytes = g_variant_get_size(job.parameters);
      if (!startDelivery(*delivery, refusal)) {
        ReturnError(job.invocation, Host1::Error::Busy, refusal);
        return;
      }
      issueToken(delivery);
      delivery->record = m;
      XmlDocument record;
      if (record.parse(m.xmlData)) {
        xmlNodePtr instance = record.node((std::string(kReceiver) + "/instanceId").c_str());
        xmlNodeSetContent(instance, nullptr);
        xmlNodeAddContent(instance, reinterpret_cast<xmlChar const*>(delivery->token.c_str()));
        delivery->record.xmlData = record.toString();
      }
    }
  }
  std::optional<std::string> reply;
  bool stopped = false;
  {
    MutexLock lane(mLaneMutex);
    Current current(Current::Kind::Request, delivery);
    tCurrent = &current;
    reply = deliverInLane(delivery ? delivery->record : m, notification, {});
    tCurrent = nullptr;
    stopped = failed(job.invocation);
    if (delivery)
      afterDelivery(delivery, stopped);
  }
  if (stopped)
    return;
  std::string const answer =
      CommandDocument::Write(HostMessage::ReplyTo(m, reply.value_or(std::string())));
  g_dbus_method_invocation_return_value(job.invocation, Host1::DocumentResult(answer));
}

// The record's receiver is remembered, and replaced in the record delivered by a token of the
// service's own, so that a click comes back to this requester and to no other that names the
// same receiver. Both sides read the receiver at one place; a record with more than one is
// refused.
std::shared_ptr<Delivery> SessionService::Impl::takeReceiver(
    HostMessage& m, std::shared_ptr<Requester> const& requester, std::string& refusal) {
  XmlDocument doc;
  if (!doc.parse(m.xmlData) ||
      xmlStrcmp(doc.root()->name, reinterpret_cast<xmlChar const*>("TrayNotificationData")) != 0) {
    return nullptr;
  }
  if (Receivers(doc) > 1) {
    refusal = "a notification record names one receiver (ActionReceiverClientInfo) at most";
    return nullptr;
  }
  auto delivery = std::make_shared<Delivery>();
  delivery->requester = requester;
  std::string const receiver = kReceiver;
  delivery->receiverID = doc.textOr((receiver + "/id").c_str());
  delivery->receiverVersion = doc.textOr((receiver + "/version").c_str());
  delivery->receiverInstance = doc.textOr((receiver + "/instanceId").c_str());
  delivery->clickable = !doc.textOr("/TrayNotificationData/onActionMessage").empty();
  xmlNodePtr node = doc.node(kReceiver);
  if (node == nullptr) {
    node = XmlDocument::addChild(doc.root(), "ActionReceiverClientInfo", {});
    XmlDocument::addChild(node, "id", delivery->receiverID);
    XmlDocument::addChild(node, "version", delivery->receiverVersion);
  }
  if (doc.node((receiver + "/instanceId").c_str()) == nullptr)
    XmlDocument::addChild(node, "instanceId", {});
  m.xmlData = doc.toString();
  return delivery;
}

// Other programs change the preferences too ("ondrel-host prefs set"): once the database's
// files have changed since the last notification, the cached values are forgotten and read
// afresh.
void SessionService::Impl::forgetCachedPreferences() {
  std::string const database = mHost.store.databasePath();
  std::string stamp;
  for (std::string const& file : {database, database + "-wal"}) {
    struct stat info {};
    if (stat(file.c_str(), &info) == 0) {
      stamp += std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
               std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) +
               ";";
    }
  }
  if (stamp == mPreferencesStamp)
    return;
  mPreferencesStamp = stamp;
  for (char const* global : {"false", "true"}) {
    HostMessage clear;
    clear.targetType = "Applet";
    clear.targetID = "ZelPrefs_CoreExt";
    clear.targetVersion = "1.0";
    clear.message = "ClearPrefCache";
    XmlDocument request;
    request.create("zelprefs");
    XmlDocument::addChild(request.root(), "appID", PreferencesLocation::SuiteAppID());
    XmlDocument::addChild(request.root(), "global", global);
    clear.xmlData = request.toString();
    (void)mHost.router->route(clear);
  }
}

// Within the bounds of what may be open: a requester with nothing open takes a place, unless
// its process or the service has as many as they may.
bool SessionService::Impl::startDelivery(Delivery& delivery, std::string& refusal) {
  if (mOwnPresentation)
    return true;
  MutexLock lock(mMutex);
  Requester const& requester = *delivery.requester;
  if (requester.open != 0)
    return true;
  auto const ofProcess = mOpenPerProcess.find(requester.process);
  std::size_t const processOpen = ofProcess == mOpenPerProcess.end() ? 0 : ofProcess->second;
  if (mOpenRequesters >= mSettings.maxOpen ||
      (requester.process >= 0 && processOpen >= mSettings.maxOpenPerProcess) ||
      mOpenBytes + delivery.bytes > mSettings.maxOpenBytes) {
    refusal = "too many notifications are open; try again once some have ended";
    return false;
  }
  return true;
}

void SessionService::Impl::runNotify(NotifyJob& job) {
  NotificationRequest request;
  std::vector<std::string> languages;
  GVariant* options = nullptr;
  if (!Host1::ReadNotify(job.parameters, request.title, request.message, &options)) {
    ReturnError(job.invocation, Host1::Error::InvalidOptions, "not the arguments of Notify");
    return;
  }
  Result const parsed = NotifyOptions::Parse(options, request, languages);
  g_variant_unref(options);
  if (!parsed) {
    ReturnError(job.invocation, Host1::Error::InvalidOptions, parsed.error());
    return;
  }
  if (request.title.empty() && request.message.empty()) {
    ReturnError(job.invocation, Host1::Error::InvalidOptions,
                "a notification needs a title or a message");
    return;
  }
  auto delivery = std::make_shared<Delivery>();
  delivery->requester = job.requester;
  delivery->receiverID = kNotifyReceiver;
  delivery->receiverVersion = "1.0";
  delivery->notify = true;
  delivery->localized = request.localizationRequest();
  delivery->clickable = !request.onClick.empty();
  delivery->languages = std::move(languages);
  delivery->bytes = g_variant_get_size(job.parameters);
  delivery->invocation = job.invocation;
  std::string refusal;
  if (!startDelivery(*delivery, refusal)) {
    ReturnError(job.invocation, Host1::Error::Busy, refusal);
    return;
  }
  issueToken(delivery);
  request.receiverID = kNotifyReceiver;
  request.receiverVersion = "1.0";
  request.receiverInstanceID = delivery->token;
  delivery->record = mHost.request(request);
  {
    MutexLock lane(mLaneMutex);
    // What the container shows when the extension forwards it.
    Current current(Current::Kind::Request, delivery,
                    request.desktop(mHost.router->config().appletDIR, delivery->clickable));
    tCurrent = &current;
    (void)deliverInLane(delivery->record, true, delivery->languages);
    tCurrent = nullptr;
    afterDelivery(delivery, failed(delivery->forwarded ? nullptr : delivery->invocation));
  }
}

// A record that showed nothing keeps no token (on the default road, where the service sees
// what the extension shows); a Notify is answered here unless the desktop answers it.
void SessionService::Impl::afterDelivery(std::shared_ptr<Delivery> const& delivery, bool failed) {
  if (delivery->forwarded) {
    mArmed = delivery->token;
    return;
  }
  if (failed || !mOwnPresentation) {
    if (!failed && delivery->notify) {
      ended(*delivery, 0, NotificationEnding::Kind::Unshown);
      g_dbus_method_invocation_return_value(delivery->invocation, Host1::IdResult(0));
    }
    endDelivery(*delivery);
    return;
  }
  if (delivery->notify)
    g_dbus_method_invocation_return_value(delivery->invocation, Host1::IdResult(0));
}

// A click on an open notification, in the lane: its record is delivered again first unless the
// extension's click target is its already; the forward that comes of it is swallowed.
void SessionService::Impl::runClick(ClickJob& job) {
  Delivery& delivery = *job.delivery;
  if (!registered(delivery)) {
    Log("a click on a notification whose requester has gone is dropped");
    return;
  }
  Current current(Current::Kind::Rearm, job.delivery);
  Details details = {{"action", job.action}};
  {
    MutexLock lane(mLaneMutex);
    tCurrent = &current;
    bool armed = mArmed == delivery.token;
    if (!armed) {
      (void)deliverInLane(delivery.record, true, delivery.languages);
      armed = current.rearmed;
      if (armed)
        mArmed = delivery.token;
    }
    if (armed) {
      current.kind = Current::Kind::Click;
      mHost.router->click(job.action);
    }
    tCurrent = nullptr;
    if (failed(nullptr))
      return;
    if (!armed) {
      Log("the notification clicked shows nothing any more (are notifications switched off?); "
          "its click is dropped");
    }
  }
  if (current.clickSent) {
    details["command"] = current.clickCommand;
    details["payload"] = current.clickPayload;
    details["context"] = delivery.localized
                             ? NotificationRecord::RequesterContext(current.clickPayload)
                             : current.clickPayload;
  }
  ended(delivery, job.id, NotificationEnding::Kind::Clicked, details);
  endDelivery(delivery);
}

// On a worker, while its job is delivered.
void SessionService::Impl::forward(std::string const& payload) {
  Current* current = tCurrent;
  if (current != nullptr && current->kind != Current::Kind::Request) {
    // The record of a notification clicked, delivered again: it is on the desktop already.
    current->rearmed = true;
    return;
  }
  std::shared_ptr<Delivery> delivery = current != nullptr ? current->delivery : nullptr;
  DesktopNotification description;
  if (current != nullptr && current->description)
    description = *current->description;
  if (!delivery) {
    delivery = std::make_shared<Delivery>();  // nobody's: nothing will hear its click
  } else {
    description.defaultAction =
        description.defaultAction || (!delivery->notify && delivery->clickable);
    delivery->forwarded = true;
    MutexLock lock(mMutex);
    Requester& requester = *delivery->requester;
    if (requester.open++ == 0) {
      ++mOpenRequesters;
      ++mOpenPerProcess[requester.process];
    }
    mOpenBytes += delivery->bytes;
  }
  Post(mContext,
       [this, payload, description, delivery] { forwardOnLoop(payload, description, delivery); });
}

void SessionService::Impl::forwardOnLoop(std::string const& payload,
                                         DesktopNotification description,
                                         std::shared_ptr<Delivery> const& delivery) {
  bool const reachable =
      !delivery->token.empty() && delivery->requester && connected(*delivery->requester);
  if (!reachable) {
    description.actions.clear();
    description.defaultAction = false;
  }
  Container::Outcome outcome;
  outcome.onShown = [this, delivery](uint32_t id) { shownOnLoop(delivery, id); };
  outcome.onAction = [this, delivery](std::string const& action) {
    auto const open = mOnDesktop.find(delivery->shownId);
    if (open != mOnDesktop.end() && open->second == delivery)
      mOnDesktop.erase(open);
    if (mQueue.pushClick(std::make_unique<ClickJob>(*this, delivery, delivery->shownId, action)) !=
        WorkQueue::Admission::Accepted) {
      Log("too many clicks are waiting; a click is dropped");
      endDelivery(*delivery);
    }
  };
  outcome.onClosed = [this, delivery](Container::CloseReason reason) {
    auto const open = mOnDesktop.find(delivery->shownId);
    if (open != mOnDesktop.end() && open->second == delivery)
      mOnDesktop.erase(open);
    ended(*delivery, delivery->shownId, Container::EndingOf(reason));
    endDelivery(*delivery);
  };
  std::string const application = delivery->requester ? delivery->requester->name : std::string();
  if (!mHost.container->forwardAs(application, payload, std::move(description),
                                  std::move(outcome))) {
    if (delivery->invocation != nullptr) {
      ended(*delivery, 0, NotificationEnding::Kind::Unshown);
      g_dbus_method_invocation_return_value(delivery->invocation, Host1::IdResult(0));
    }
    endDelivery(*delivery);
  }
}

void SessionService::Impl::shownOnLoop(std::shared_ptr<Delivery> const& delivery, uint32_t id) {
  if (id == 0) {
    // No desktop service took it, and the service prints none itself.
    if (delivery->invocation != nullptr) {
      ReturnError(delivery->invocation, Host1::Error::NoNotificationService,
                  "no notification service on the session bus could show it");
    }
    endDelivery(*delivery);
    return;
  }
  delivery->shownId = id;
  if (!delivery->token.empty())
    mOnDesktop[id] = delivery;
  if (delivery->invocation != nullptr)
    g_dbus_method_invocation_return_value(delivery->invocation, Host1::IdResult(id));
  // Its requester left while the desktop was showing it: nothing would hear its actions.
  if (delivery->requester && !connected(*delivery->requester))
    (void)mHost.container->withdrawActions(id);
}

// A record the extension sends to a requester: on a worker (a click delivered as handleOSClick)
// or on the extension's own presentation thread (a click on what it showed itself).
void SessionService::Impl::requesterMessage(HostMessage const& m) {
  Current* current = tCurrent;
  std::shared_ptr<Delivery> const delivery = lookup(m.targetInstanceID);
  if (!delivery) {
    Log("a message for " + m.targetID + " has no requester; dropped");
    return;
  }
  bool const clicking = current != nullptr && current->kind == Current::Kind::Click;
  if (clicking && current->delivery != delivery) {
    Log("a click on one requester's notification met another one's click target; dropped");
    return;
  }
  if (!connected(*delivery->requester)) {
    Log("the requester of " + m.targetID + " has gone; its message is dropped");
    return;
  }
  HostMessage out = m;
  out.targetID = delivery->receiverID;
  out.targetVersion = delivery->receiverVersion;
  // A Notify request's receiver is the service's own: its instance id is the token itself.
  out.targetInstanceID = delivery->notify ? m.targetInstanceID : delivery->receiverInstance;
  g_dbus_connection_emit_signal(mConnection, delivery->requester->name.c_str(), kObjectPath,
                                kInterface, Host1::Of(Host1::Signal::Message).name,
                                Host1::MessageSignal(CommandDocument::Write(out)), nullptr);
  if (clicking) {
    current->clickSent = true;
    current->clickCommand = m.message;
    current->clickPayload = m.xmlData;
  } else if (mOwnPresentation) {
    // A click on what the extension showed itself: that is the notification's ending.
    ended(*delivery, 0, NotificationEnding::Kind::Clicked,
          {{"action", "default"},
           {"command", m.message},
           {"payload", m.xmlData},
           {"context",
            delivery->localized ? NotificationRecord::RequesterContext(m.xmlData) : m.xmlData}});
    endDelivery(*delivery);
  }
}

void SessionService::Impl::ended(Delivery& delivery, uint32_t id, NotificationEnding::Kind ending,
                                 Details const& details) {
  if (!delivery.notify || delivery.token.empty() || !connected(*delivery.requester))
    return;
  if (!settle(delivery, id, NotificationEnding::Name(ending), details))
    return;
  g_dbus_connection_emit_signal(
      mConnection, delivery.requester->name.c_str(), kObjectPath, kInterface,
      Host1::Of(Host1::Signal::NotificationEnded).name,
      Host1::NotificationEndedSignal(id, NotificationEnding::Name(ending), details), nullptr);
}

bool SessionService::Impl::settle(Delivery& delivery, uint32_t id, std::string const& ending,
                                  Details const& details) {
  std::vector<GDBusMethodInvocation*> awaiting;
  {
    MutexLock lock(mMutex);
    Requester& requester = *delivery.requester;
    if (!requester.connected)
      return false;
    if (delivery.settled)
      return true;
    delivery.settled = true;
    awaiting.swap(delivery.awaiting);
    requester.endings.push_back({delivery.ordinal, id, ending, details});
    if (requester.endings.size() > Requester::kKeptEndings)
      requester.endings.pop_front();
  }
  for (GDBusMethodInvocation* invocation : awaiting)
    g_dbus_method_invocation_return_value(invocation, Host1::EndingResult(ending, details));
  return true;
}

void SessionService::Impl::endDelivery(Delivery& delivery) {
  std::vector<GDBusMethodInvocation*> awaiting;
  {
    MutexLock lock(mMutex);
    awaiting.swap(delivery.awaiting);
    releaseDelivery(delivery);
  }
  Refuse(awaiting, Host1::Error::UnknownNotification, "the notification ended unreported");
}

void SessionService::Impl::releaseDelivery(Delivery& delivery) {
  if (delivery.ended)
    return;
  delivery.ended = true;
  auto const found = mDeliveries.find(delivery.token);
  if (found != mDeliveries.end() && found->second.get() == &delivery)
    mDeliveries.erase(found);
  if (!delivery.requester)
    return;
  Requester& requester = *delivery.requester;
  std::erase(requester.ownTokens, delivery.token);
  if (!delivery.forwarded)
    return;
  mOpenBytes -= delivery.bytes;
  if (--requester.open == 0) {
    --mOpenRequesters;
    auto const ofProcess = mOpenPerProcess.find(requester.process);
    if (ofProcess != mOpenPerProcess.end() && --ofProcess->second == 0)
      mOpenPerProcess.erase(ofProcess);
  }
}

std::shared_ptr<Requester> SessionService::Impl::requesterFor(std::string const& name) {
  MutexLock lock(mMutex);
  std::shared_ptr<Requester>& requester = mRequesters[name];
  if (!requester)
    requester = std::make_shared<Requester>(name);
  return requester;
}

// A token for a delivery whose requester is still there. On the older roads the service cannot
// see whether a request showed anything: the requester's newest few keep theirs.
void SessionService::Impl::issueToken(std::shared_ptr<Delivery> const& delivery) {
  std::vector<GDBusMethodInvocation*> forgotten;
  {
    MutexLock lock(mMutex);
    Requester& requester = *delivery->requester;
    if (!requester.connected)
      return;
    delivery->token = ReceiverToken::Make();
    delivery->ordinal = ++requester.deliveries;
    mDeliveries[delivery->token] = delivery;
    if (!mOwnPresentation)
      return;
    requester.ownTokens.push_back(delivery->token);
    while (requester.ownTokens.size() > kOwnPresentationTokens) {
      auto const oldest = mDeliveries.find(requester.ownTokens.front());
      if (oldest != mDeliveries.end()) {
        forgotten.insert(forgotten.end(), oldest->second->awaiting.begin(),
                         oldest->second->awaiting.end());
        oldest->second->awaiting.clear();
        oldest->second->ended = true;
        mDeliveries.erase(oldest);
      }
      requester.ownTokens.pop_front();
    }
  }
  Refuse(forgotten, Host1::Error::UnknownNotification,
         "the service no longer remembers that notification");
}

std::shared_ptr<Delivery> SessionService::Impl::lookup(std::string const& token) {
  MutexLock lock(mMutex);
  auto const found = mDeliveries.find(token);
  return found == mDeliveries.end() ? nullptr : found->second;
}

bool SessionService::Impl::registered(Delivery const& delivery) {
  MutexLock lock(mMutex);
  auto const found = mDeliveries.find(delivery.token);
  return found != mDeliveries.end() && found->second.get() == &delivery;
}

bool SessionService::Impl::connected(Requester const& requester) {
  MutexLock lock(mMutex);
  return requester.connected;
}

void SessionService::Impl::OnNameOwnerChanged(GDBusConnection*, char const*, char const*,
                                              char const*, char const*, GVariant* parameters,
                                              gpointer self) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)")))
    return;
  char const* name = nullptr;
  char const* newOwner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &name, nullptr, &newOwner);
  if (name[0] == ':' && newOwner[0] == '\0')
    static_cast<Impl*>(self)->requesterGone(name);
}

void SessionService::Impl::requesterGone(std::string const& name) {
  std::shared_ptr<Requester> gone;
  std::vector<GDBusMethodInvocation*> awaiting;  // its own calls: nobody hears their answers
  {
    MutexLock lock(mMutex);
    auto const found = mRequesters.find(name);
    if (found == mRequesters.end())
      return;
    gone = found->second;
    gone->connected = false;
    for (auto it = mDeliveries.begin(); it != mDeliveries.end();) {
      if (it->second->requester == gone) {
        awaiting.insert(awaiting.end(), it->second->awaiting.begin(), it->second->awaiting.end());
        it->second->awaiting.clear();
        it = mDeliveries.erase(it);
      } else {
        ++it;
      }
    }
    gone->ownTokens.clear();
    mRequesters.erase(found);
  }
  for (Requester::Held const& call : gone->held) {
    ReturnError(call.invocation, Host1::Error::Stopping, "the caller has left");
    g_variant_unref(call.parameters);
  }
  gone->held.clear();
  Refuse(awaiting, Host1::Error::UnknownNotification, "the caller has gone");
  // Nothing would hear a click on what was shown for it any more.
  for (auto const& [id, delivery] : mOnDesktop) {
    if (delivery->requester == gone)
      (void)mHost.container->withdrawActions(id);
  }
}

}  // namespace ondrel::host
