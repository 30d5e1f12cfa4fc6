// The loop thread owns the bus object, the container and the notifications on the desktop
// (mOnDesktop); workers take jobs from one bounded queue. What a worker learns that the loop
// must act on (a forward to show, a finished job) travels to the loop with
// g_main_context_invoke; the requesters and their deliveries are behind one mutex. A job is the
// current one of its worker's thread (tJob) while it is delivered, so that the records the
// extension sends on that thread (its forward to the container, a click command) find their
// delivery.
#include "host/service/SessionService.h"

#include <glib-unix.h>
#include <libxml/tree.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "host/model/Locking.h"
#include "host/peers/container/BusSync.h"
#include "host/peers/prefs/PreferencesLocation.h"
#include "host/protocol/NotifyOptions.h"
#include "host/runtime/PlatformVersion.h"
#include "host/service/Delivery.h"
#include "host/service/Requester.h"
#include "host/xml/CommandDocument.h"
#include "host/xml/NotificationRecord.h"
#include "host/xml/XmlDocument.h"

namespace ondrel::host {
namespace {

char const kBusService[] = "org.freedesktop.DBus";
char const kBusPath[] = "/org/freedesktop/DBus";
// Receiver of the click command of a Notify request (its instance id is the service's token).
char const kNotifyReceiver[] = "OndrelServiceRequester";
// How many deliveries are remembered: the extension keeps one click target, so only the newest
// few can still be clicked.
constexpr std::size_t kRememberedDeliveries = 256;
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

}  // namespace

class SessionService::Impl {
 public:
  Impl(InProcessHost& host, Settings settings) : mHost(host), mSettings(settings) {}

  int run();

 private:
  struct Job {
    enum class Kind { Process, Notify, Click } kind = Kind::Process;
    GDBusMethodInvocation* invocation = nullptr;  // Process: answered exactly once
    std::shared_ptr<Requester> requester;         // null for a click
    std::string document;                         // Process
    NotificationRequest request;                  // Notify
    std::vector<std::string> languages;           // Notify
    std::shared_ptr<Delivery> delivery;           // Notify, and Process of a notification record
    // Click: the token of the delivery clicked (made good by the click command the extension
    // sends), the desktop's id, the action, and the click command sent.
    std::string token;
    uint32_t id = 0;
    std::string action;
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
  void processMessage(Call const& call);
  void notify(Call const& call);
  void closeNotification(Call const& call);
  void awaitEnding(Call const& call);

  // The queue and the workers.
  bool enqueue(Job job, bool limited) HOST_EXCLUDES(mQueueMutex);
  void work() HOST_EXCLUDES(mQueueMutex);
  void runProcess(Job& job);
  void runNotify(Job& job);
  void runClick(Job& job);
  std::optional<std::string> deliverInOrder(HostMessage const& m, bool notification)
      HOST_EXCLUDES(mOrderMutex, mMutex);
  bool failed(GDBusMethodInvocation* invocation);
  void forgetCachedPreferences() HOST_REQUIRES(mOrderMutex);
  std::shared_ptr<Delivery> takeReceiver(HostMessage& m, Job const& job);

  // What the extension sends: the container forward (on a worker) and records for requesters.
  void forward(std::string const& payload);
  void forwardOnLoop(std::string const& payload, DesktopNotification description,
                     std::shared_ptr<Delivery> const& delivery, bool first,
                     GDBusMethodInvocation* invocation);
  void requesterMessage(HostMessage const& m);
  void ended(std::string const& token, uint32_t id, NotificationEnding::Kind ending,
             Details const& details = {});
  void settle(Delivery& delivery, std::string const& ending, Details const& details)
      HOST_EXCLUDES(mMutex);
  // Answers each call with `error` (`text` its message).
  static void Refuse(std::vector<GDBusMethodInvocation*> const& calls, Host1::Error error,
                     std::string const& text);

  // Requesters and their deliveries.
  std::shared_ptr<Requester> requesterFor(std::string const& name) HOST_EXCLUDES(mMutex);
  void remember(std::shared_ptr<Delivery> const& delivery) HOST_EXCLUDES(mMutex);
  std::shared_ptr<Delivery> lookup(std::string const& token) HOST_EXCLUDES(mMutex);
  bool connected(Requester const& requester) HOST_EXCLUDES(mMutex);
  void requesterGone(std::string const& name) HOST_EXCLUDES(mMutex);
  bool idle() HOST_EXCLUDES(mMutex, mQueueMutex);

  InProcessHost& mHost;
  Settings mSettings;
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
  std::deque<std::string> mDeliveryOrder HOST_GUARDED_BY(mMutex);
  unsigned long long mNextToken HOST_GUARDED_BY(mMutex) = 0;
  std::chrono::steady_clock::time_point mLastOwnShow HOST_GUARDED_BY(mMutex){};

  Mutex mQueueMutex;
  std::condition_variable mQueueChanged;
  std::deque<Job> mQueue HOST_GUARDED_BY(mQueueMutex);
  std::size_t mActive HOST_GUARDED_BY(mQueueMutex) = 0;
  bool mStopping HOST_GUARDED_BY(mQueueMutex) = false;
  std::vector<std::thread> mWorkers;

  // Deliveries the click target depends on (notifications, clicks): one at a time.
  Mutex mOrderMutex;
  std::string mPreferencesStamp HOST_GUARDED_BY(mOrderMutex);  // the database files, last seen

  static thread_local Job* tJob;
};

thread_local SessionService::Impl::Job* SessionService::Impl::tJob = nullptr;

SessionService::Impl::MethodHandler const SessionService::Impl::kHandlers[] = {
    {Host1::Method::ProcessMessage, &Impl::processMessage},
    {Host1::Method::Notify, &Impl::notify},
    {Host1::Method::CloseNotification, &Impl::closeNotification},
    {Host1::Method::AwaitEnding, &Impl::awaitEnding},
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
  if (exportObject()) {
    mHost.router->setRequesterHandler([this](HostMessage const& m) { requesterMessage(m); });
    mHost.router->setForwardHandler([this](std::string const& payload) { forward(payload); });
    // Clicks are delivered by a worker, never on the loop.
    mHost.container->setClickHandler([this](std::string const& action) {
      Job job;
      job.kind = Job::Kind::Click;
      job.action = action;
      enqueue(std::move(job), false);
    });
    if (takeName()) {
      serve();
      shutdown();
    } else {
      mStatus = 1;
    }
    mHost.container->setClickHandler(nullptr);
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
  for (int i = 0; i < mSettings.workers; ++i)
    mWorkers.emplace_back([this] { work(); });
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
  std::deque<Job> left;
  {
    MutexLock lock(mQueueMutex);
    mStopping = true;
    left.swap(mQueue);
  }
  mQueueChanged.notify_all();
  for (Job& job : left) {
    GDBusMethodInvocation* invocation = job.invocation != nullptr
                                            ? job.invocation
                                            : (job.delivery ? job.delivery->invocation : nullptr);
    if (invocation != nullptr)
      ReturnError(invocation, Host1::Error::Stopping, "the service is stopping");
  }
  for (std::thread& worker : mWorkers)
    worker.join();
  mWorkers.clear();
  // What the workers handed to the loop last.
  while (g_main_context_iteration(mContext, FALSE)) {
  }
  for (uint32_t id : mHost.container->openIds()) {
    auto const shown = mOnDesktop.find(id);
    if (shown != mOnDesktop.end())
      ended(shown->second->token, id, NotificationEnding::Kind::Closed);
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
  bool quiet = mHost.container->openCount() == 0 && !mHost.container->showing();
  {
    MutexLock lock(mMutex);
    quiet = quiet && mRequesters.empty() &&
            std::chrono::steady_clock::now() - mLastOwnShow > kOwnPanelShowing;
  }
  {
    MutexLock lock(mQueueMutex);
    quiet = quiet && mQueue.empty() && mActive == 0;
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
  Call const call{requesterFor(sender), parameters, invocation};
  std::optional<Host1::Method> const which = Host1::FindMethod(method);
  for (MethodHandler const& handler : kHandlers) {
    if (which == handler.method) {
      (this->*handler.handle)(call);
      return;
    }
  }
  // GDBus checks every call against the interface description before it comes here.
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                             method);
}

void SessionService::Impl::processMessage(Call const& call) {
  Job job;
  job.invocation = call.invocation;
  job.requester = call.requester;
  (void)Host1::ReadDocument(call.parameters, job.document);
  if (!enqueue(std::move(job), true))
    ReturnError(call.invocation, Host1::Error::Busy, "too many requests are waiting; try again");
}

void SessionService::Impl::notify(Call const& call) {
  Job job;
  job.kind = Job::Kind::Notify;
  job.requester = call.requester;
  GVariant* options = nullptr;
  if (!Host1::ReadNotify(call.parameters, job.request.title, job.request.message, &options)) {
    ReturnError(call.invocation, Host1::Error::InvalidOptions, "not the arguments of Notify");
    return;
  }
  Result const parsed = NotifyOptions::Parse(options, job.request, job.languages);
  g_variant_unref(options);
  if (!parsed) {
    ReturnError(call.invocation, Host1::Error::InvalidOptions, parsed.error());
    return;
  }
  if (job.request.title.empty() && job.request.message.empty()) {
    ReturnError(call.invocation, Host1::Error::InvalidOptions,
                "a notification needs a title or a message");
    return;
  }
  // The default road needs the desktop's notification service, which may have come since.
  if (!mOwnPresentation && !mHost.container->onDesktop())
    mHost.container->start();
  if (!mOwnPresentation && !mHost.container->onDesktop()) {
    ReturnError(call.invocation, Host1::Error::NoNotificationService,
                "no notification service on the session bus: " + mHost.container->fallbackReason());
    return;
  }
  job.delivery = std::make_shared<Delivery>();
  job.delivery->invocation = call.invocation;
  if (!enqueue(std::move(job), true))
    ReturnError(call.invocation, Host1::Error::Busy, "too many requests are waiting; try again");
}

void SessionService::Impl::closeNotification(Call const& call) {
  uint32_t id = 0;
  (void)Host1::ReadId(call.parameters, id);
  auto const shown = mOnDesktop.find(id);
  if (shown == mOnDesktop.end() || lookup(shown->second->token) != shown->second ||
      shown->second->requester != call.requester) {
    ReturnError(call.invocation, Host1::Error::UnknownNotification,
                "no open notification " + std::to_string(id) + " of this caller");
    return;
  }
  std::shared_ptr<Delivery> const delivery = shown->second;
  mOnDesktop.erase(shown);
  (void)mHost.container->close(id);
  g_dbus_method_invocation_return_value(call.invocation, nullptr);
  settle(*delivery, NotificationEnding::Name(NotificationEnding::Kind::Closed), {});
}

// The caller's newest notification that the desktop's service gave `id` (0: none gave it one).
void SessionService::Impl::awaitEnding(Call const& call) {
  uint32_t id = 0;
  (void)Host1::ReadId(call.parameters, id);
  std::shared_ptr<Delivery> found;
  {
    MutexLock lock(mMutex);
    for (auto token = mDeliveryOrder.rbegin(); token != mDeliveryOrder.rend() && !found; ++token) {
      auto const remembered = mDeliveries.find(*token);
      if (remembered != mDeliveries.end() && remembered->second->notify &&
          remembered->second->requester == call.requester && remembered->second->shownId == id) {
        found = remembered->second;
      }
    }
    if (found && !found->ended) {
      found->awaiting.push_back(call.invocation);
      return;
    }
  }
  if (!found) {
    ReturnError(call.invocation, Host1::Error::UnknownNotification,
                "no notification " + std::to_string(id) + " of this caller");
    return;
  }
  g_dbus_method_invocation_return_value(call.invocation,
                                        Host1::EndingResult(found->ending, found->details));
}

void SessionService::Impl::settle(Delivery& delivery, std::string const& ending,
                                  Details const& details) {
  std::vector<GDBusMethodInvocation*> awaiting;
  {
    MutexLock lock(mMutex);
    if (delivery.ended)
      return;
    delivery.ended = true;
    delivery.ending = ending;
    delivery.details = details;
    awaiting.swap(delivery.awaiting);
  }
  for (GDBusMethodInvocation* invocation : awaiting)
    g_dbus_method_invocation_return_value(invocation, Host1::EndingResult(ending, details));
}

void SessionService::Impl::Refuse(std::vector<GDBusMethodInvocation*> const& calls,
                                  Host1::Error error, std::string const& text) {
  for (GDBusMethodInvocation* invocation : calls)
    ReturnError(invocation, error, text);
}

bool SessionService::Impl::enqueue(Job job, bool limited) {
  {
    MutexLock lock(mQueueMutex);
    if (mStopping)
      return false;
    if (limited && (mQueue.size() >= mSettings.maxQueued || !job.requester ||
                    job.requester->queued >= mSettings.maxQueuedPerCaller)) {
      return false;
    }
    if (!limited && mQueue.size() >= 2 * mSettings.maxQueued) {
      Log("too many clicks are waiting; a click is dropped");
      return false;
    }
    if (job.requester)
      ++job.requester->queued;
    mQueue.push_back(std::move(job));
  }
  mQueueChanged.notify_one();
  return true;
}

void SessionService::Impl::work() {
  for (;;) {
    Job job;
    {
      MutexLock lock(mQueueMutex);
      lock.wait(mQueueChanged,
                [this]() HOST_REQUIRES(mQueueMutex) { return mStopping || !mQueue.empty(); });
      if (mQueue.empty())
        return;
      job = std::move(mQueue.front());
      mQueue.pop_front();
      ++mActive;
    }
    tJob = &job;
    switch (job.kind) {
      case Job::Kind::Process:
        runProcess(job);
        break;
      case Job::Kind::Notify:
        runNotify(job);
        break;
      case Job::Kind::Click:
        runClick(job);
        break;
    }
    tJob = nullptr;
    MutexLock lock(mQueueMutex);
    --mActive;
    if (job.requester)
      --job.requester->queued;
  }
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

// Deliveries of notifications (which the extension's one click target follows) and clicks, one
// at a time; the preferences are read afresh first when they have changed.
std::optional<std::string> SessionService::Impl::deliverInOrder(HostMessage const& m,
                                                                bool notification) {
  MutexLock order(mOrderMutex);
  if (notification)
    forgetCachedPreferences();
  std::optional<std::string> reply = mHost.router->deliver(m);
  if (mOwnPresentation && notification) {
    MutexLock lock(mMutex);
    mLastOwnShow = std::chrono::steady_clock::now();
  }
  return reply;
}

void SessionService::Impl::runProcess(Job& job) {
  HostMessage m;
  if (!CommandDocument::Read(job.document, m)) {
    ReturnError(job.invocation, Host1::Error::InvalidDocument, "not a command document");
    return;
  }
  if (m.message == "handleOSClick") {
    ReturnError(job.invocation, Host1::Error::Refused,
                "handleOSClick comes from the desktop's notification service only");
    return;
  }
  std::optional<std::string> reply;
  if (PeerRouter::IsPeer(m)) {
    reply = mHost.router->route(m);
  } else {
    bool const notification = m.message == "ShowTrayNotification";
    if (notification)
      job.delivery = takeReceiver(m, job);
    reply = deliverInOrder(m, notification);
  }
  if (failed(job.invocation))
    return;
  std::string const answer =
      CommandDocument::Write(HostMessage::ReplyTo(m, reply.value_or(std::string())));
  g_dbus_method_invocation_return_value(job.invocation, Host1::DocumentResult(answer));
}

// The record's receiver is remembered and replaced by a token of the service's own, so that a
// click comes back to this requester and to no other that names the same receiver.
std::shared_ptr<Delivery> SessionService::Impl::takeReceiver(HostMessage& m, Job const& job) {
  XmlDocument doc;
  if (!doc.parse(m.xmlData) ||
      xmlStrcmp(doc.root()->name, reinterpret_cast<xmlChar const*>("TrayNotificationData")) != 0) {
    return nullptr;
  }
  auto delivery = std::make_shared<Delivery>();
  delivery->requester = job.requester;
  delivery->receiverID = doc.textOr("/TrayNotificationData/ActionReceiverClientInfo/id");
  delivery->receiverVersion = doc.textOr("/TrayNotificationData/ActionReceiverClientInfo/version");
  delivery->receiverInstance =
      doc.textOr("/TrayNotificationData/ActionReceiverClientInfo/instanceId");
  delivery->clickable = !doc.textOr("/TrayNotificationData/onActionMessage").empty();
  remember(delivery);
  xmlNodePtr receiver = doc.node("/TrayNotificationData/ActionReceiverClientInfo");
  if (receiver == nullptr) {
    receiver = XmlDocument::addChild(doc.root(), "ActionReceiverClientInfo", {});
    XmlDocument::addChild(receiver, "id", delivery->receiverID);
    XmlDocument::addChild(receiver, "version", delivery->receiverVersion);
  }
  xmlNodePtr instance = doc.node("/TrayNotificationData/ActionReceiverClientInfo/instanceId");
  if (instance == nullptr) {
    XmlDocument::addChild(receiver, "instanceId", delivery->token);
  } else {
    xmlNodeSetContent(instance, nullptr);
    xmlNodeAddContent(instance, reinterpret_cast<xmlChar const*>(delivery->token.c_str()));
  }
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

void SessionService::Impl::runNotify(Job& job) {
  Delivery& delivery = *job.delivery;
  delivery.requester = job.requester;
  delivery.receiverID = kNotifyReceiver;
  delivery.receiverVersion = "1.0";
  delivery.notify = true;
  delivery.localized = job.request.localizationRequest();
  delivery.clickable = !job.request.onClick.empty();
  remember(job.delivery);
  job.request.receiverID = kNotifyReceiver;
  job.request.receiverVersion = "1.0";
  job.request.receiverInstanceID = delivery.token;
  {
    std::optional<LocalizationPeer::LanguageScope> languages;
    if (!job.languages.empty())
      languages.emplace(job.languages);
    (void)deliverInOrder(mHost.request(job.request), true);
  }
  if (failed(delivery.forwarded ? nullptr : delivery.invocation))
    return;
  if (delivery.forwarded)
    return;  // the container answers once the desktop has it
  // Nothing went to the desktop's service: the extension showed it itself, or nothing was shown.
  if (!mOwnPresentation)
    ended(delivery.token, 0, NotificationEnding::Kind::Unshown);
  g_dbus_method_invocation_return_value(delivery.invocation, Host1::IdResult(0));
}

void SessionService::Impl::runClick(Job& job) {
  {
    MutexLock order(mOrderMutex);
    mHost.router->click(job.action);
  }
  Details details = {{"action", job.action}};
  std::shared_ptr<Delivery> const delivery = lookup(job.token);
  if (job.clickSent && delivery) {
    details["command"] = job.clickCommand;
    details["payload"] = job.clickPayload;
    details["context"] = delivery->localized
                             ? NotificationRecord::RequesterContext(job.clickPayload)
                             : job.clickPayload;
  }
  ended(job.token, job.id, NotificationEnding::Kind::Clicked, details);
}

// On a worker, while its job is delivered.
void SessionService::Impl::forward(std::string const& payload) {
  Job* job = tJob;
  std::shared_ptr<Delivery> delivery =
      job != nullptr && job->kind != Job::Kind::Click ? job->delivery : nullptr;
  if (!delivery)
    delivery = std::make_shared<Delivery>();  // nobody's: nothing will hear its click
  DesktopNotification description;
  bool first = false;
  GDBusMethodInvocation* invocation = nullptr;
  bool const reachable =
      !delivery->token.empty() && delivery->requester && connected(*delivery->requester);
  if (job != nullptr && job->kind == Job::Kind::Notify) {
    description =
        job->request.desktop(mHost.router->config().appletDIR, delivery->clickable && reachable);
    if (!reachable)
      description.actions.clear();
    first = !delivery->forwarded;
    if (first) {
      invocation = delivery->invocation;
      delivery->forwarded = true;
    }
  } else {
    description.defaultAction = delivery->clickable && reachable;
  }
  Post(mContext, [this, payload, description, delivery, first, invocation] {
    forwardOnLoop(payload, description, delivery, first, invocation);
  });
}

void SessionService::Impl::forwardOnLoop(std::string const& payload,
                                         DesktopNotification description,
                                         std::shared_ptr<Delivery> const& delivery, bool first,
                                         GDBusMethodInvocation* invocation) {
  Container::Outcome outcome;
  outcome.onShown = [this, delivery, invocation](uint32_t shown) {
    delivery->shownId = shown;
    if (!delivery->token.empty() && shown != 0)
      mOnDesktop[shown] = delivery;
    if (invocation != nullptr)
      g_dbus_method_invocation_return_value(invocation, Host1::IdResult(shown));
  };
  outcome.onAction = [this, delivery](std::string const& action) {
    mOnDesktop.erase(delivery->shownId);
    Job job;
    job.kind = Job::Kind::Click;
    job.token = delivery->token;
    job.id = delivery->shownId;
    job.action = action;
    enqueue(std::move(job), false);
  };
  outcome.onClosed = [this, delivery, first](Container::CloseReason reason) {
    mOnDesktop.erase(delivery->shownId);
    if (first)
      ended(delivery->token, delivery->shownId, Container::EndingOf(reason));
  };
  mHost.container->expect(std::move(description), std::move(outcome));
  if (!mHost.container->forward(payload)) {
    mHost.container->cancelExpected();
    if (invocation != nullptr) {
      ended(delivery->token, 0, NotificationEnding::Kind::Unshown);
      g_dbus_method_invocation_return_value(invocation, Host1::IdResult(0));
    }
  }
}

// A record the extension sends to a requester: on a worker (a click delivered as handleOSClick)
// or on the extension's own presentation thread (a click on its panel).
void SessionService::Impl::requesterMessage(HostMessage const& m) {
  Job* job = tJob;
  std::shared_ptr<Delivery> const delivery = lookup(m.targetInstanceID);
  if (!delivery) {
    Log("a message for " + m.targetID + " (" + m.targetInstanceID + ") has no requester; dropped");
    return;
  }
  bool const clicking = job != nullptr && job->kind == Job::Kind::Click;
  if (clicking && !job->token.empty() && job->token != m.targetInstanceID) {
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
    job->token = m.targetInstanceID;
    job->clickSent = true;
    job->clickCommand = m.message;
    job->clickPayload = m.xmlData;
  } else if (delivery->notify) {
    // A click on what the extension showed itself: that is the notification's ending.
    ended(m.targetInstanceID, 0, NotificationEnding::Kind::Clicked,
          {{"action", "default"},
           {"command", m.message},
           {"payload", m.xmlData},
           {"context",
            delivery->localized ? NotificationRecord::RequesterContext(m.xmlData) : m.xmlData}});
  }
}

void SessionService::Impl::ended(std::string const& token, uint32_t id,
                                 NotificationEnding::Kind ending, Details const& details) {
  if (token.empty())
    return;
  std::shared_ptr<Delivery> const delivery = lookup(token);
  if (delivery && delivery->notify)
    settle(*delivery, NotificationEnding::Name(ending), details);
  if (delivery && delivery->notify && connected(*delivery->requester)) {
    g_dbus_connection_emit_signal(
        mConnection, delivery->requester->name.c_str(), kObjectPath, kInterface,
        Host1::Of(Host1::Signal::NotificationEnded).name,
        Host1::NotificationEndedSignal(id, NotificationEnding::Name(ending), details), nullptr);
  }
}

std::shared_ptr<Requester> SessionService::Impl::requesterFor(std::string const& name) {
  MutexLock lock(mMutex);
  std::shared_ptr<Requester>& requester = mRequesters[name];
  if (!requester)
    requester = std::make_shared<Requester>(name);
  return requester;
}

void SessionService::Impl::remember(std::shared_ptr<Delivery> const& delivery) {
  std::vector<GDBusMethodInvocation*> forgotten;
  {
    MutexLock lock(mMutex);
    if (!delivery->requester || !delivery->requester->connected)
      return;
    delivery->token = "r" + std::to_string(++mNextToken);
    mDeliveries[delivery->token] = delivery;
    mDeliveryOrder.push_back(delivery->token);
    while (mDeliveryOrder.size() > kRememberedDeliveries) {
      auto const oldest = mDeliveries.find(mDeliveryOrder.front());
      if (oldest != mDeliveries.end()) {
        forgotten.insert(forgotten.end(), oldest->second->awaiting.begin(),
                         oldest->second->awaiting.end());
        oldest->second->awaiting.clear();
        mDeliveries.erase(oldest);
      }
      mDeliveryOrder.pop_front();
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
  std::set<std::string> tokens;
  std::vector<GDBusMethodInvocation*> gone;  // its own calls: nobody hears their answers
  {
    MutexLock lock(mMutex);
    auto const found = mRequesters.find(name);
    if (found == mRequesters.end())
      return;
    found->second->connected = false;
    for (auto it = mDeliveries.begin(); it != mDeliveries.end();) {
      if (it->second->requester == found->second) {
        tokens.insert(it->first);
        gone.insert(gone.end(), it->second->awaiting.begin(), it->second->awaiting.end());
        it->second->awaiting.clear();
        it = mDeliveries.erase(it);
      } else {
        ++it;
      }
    }
    mRequesters.erase(found);
  }
  Refuse(gone, Host1::Error::UnknownNotification, "the caller has gone");
  // Nothing would hear a click on what was shown for it any more.
  for (auto const& [id, delivery] : mOnDesktop) {
    if (tokens.count(delivery->token) != 0)
      (void)mHost.container->withdrawActions(id);
  }
}

}  // namespace ondrel::host
