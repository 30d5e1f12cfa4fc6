// The loop thread owns the bus object, the container and the bookkeeping of callers and shown
// notifications; workers take jobs from one bounded queue. What a worker learns that the loop
// must act on (a forward to show, a finished job) travels to the loop with
// g_main_context_invoke; what both need (the receivers and which callers are connected) is
// behind one mutex. A job is the current one of its worker's thread (tJob) while it is
// delivered, so that the records the extension sends on that thread find their request.
#include "host/SessionService.h"

#include <glib-unix.h>
#include <libxml/tree.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "host/BusSync.h"
#include "host/CommandDocument.h"
#include "host/Host1Interface.h"
#include "host/HostCommands.h"
#include "host/NotifyOptions.h"
#include "host/XmlDocument.h"

namespace ondrel::host {
namespace {

char const kBusService[] = "org.freedesktop.DBus";
char const kBusPath[] = "/org/freedesktop/DBus";
// Receiver of the click command of a Notify request (its instance id is the service's token).
char const kNotifyReceiver[] = "OndrelServiceRequester";
// How many receiver identities are remembered: the extension keeps one click target, so only
// the newest few can still be clicked.
constexpr std::size_t kRememberedReceivers = 256;
// The extension's own panel closes 5 s after it was shown (later while the pointer is on it).
constexpr auto kOwnPanelShowing = std::chrono::seconds(10);

void Log(std::string const& line) {
  std::fprintf(stderr, "ondrel-host: %s\n", line.c_str());
}

// ServiceClient compares these full error names to choose between showing the notification itself
// and reporting a failure, so renaming one changes what clients do. The call consumes the
// invocation, which must not be used afterwards.
void ReturnError(GDBusMethodInvocation* invocation, char const* name, std::string const& text) {
  g_dbus_method_invocation_return_dbus_error(
      invocation, (std::string(SessionService::kInterface) + ".Error." + name).c_str(),
      text.c_str());
}

// The result is a floating reference, which ended() sinks. The builder copies the strings, so the
// entries may be temporaries.
GVariant* Details(std::vector<std::pair<char const*, std::string>> const& entries) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
  for (auto const& [key, value] : entries)
    g_variant_builder_add(&builder, "{ss}", key, value.c_str());
  return g_variant_builder_end(&builder);
}

// Runs `work` once on `context`'s thread.
void Post(GMainContext* context, std::function<void()> work) {
  // The function lives on the heap because this call can return before it has run; the destroy
  // callback deletes it. On the thread that owns the context it runs at once, before Post()
  // returns.
  g_main_context_invoke_full(
      context, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

// A request enters through methodCall(), waits in mQueue and is run by work(). While it is
// delivered, the extension can call back into forward(), which moves to the loop as
// forwardOnLoop(), or into requesterMessage(). Tokens tie these together: remember() issues one
// per request, the extension carries it as the receiver's instance id, and lookup() finds the
// caller again.
class SessionService::Impl {
 public:
  Impl(Road& road, Settings settings) : mRoad(road), mSettings(settings) {}

  int run();

 private:
  // Who receives the records sent to one receiver identity.
  struct Target {
    std::string caller;                 // the requester's unique name
    std::string id, version, instance;  // the receiver as its request named it
    bool notify = false;                // made by Notify: its endings are reported
    bool localized = false;             // the click's payload is a notificationContext
  };
  // Moved from the queue onto the worker's stack, where tJob points to it; that pointer is good
  // only while work() runs the job. What the loop needs later has to be copied out.
  struct Job {
    enum class Kind { Process, Notify, Click } kind = Kind::Process;
    GDBusMethodInvocation* invocation = nullptr;  // answered exactly once
    std::string caller;
    std::string document;         // Process
    NotificationRequest request;  // Notify
    std::vector<std::string> languages;
    std::string token;       // the receiver identity made for it (Notify, Process) or clicked
    uint32_t id = 0;         // Click: the notification clicked
    std::string action;      // Click
    bool clickable = false;  // a click on what it shows would reach somebody
    bool forwarded = false;  // its notification went to the container (which answers Notify)
    bool clickSent = false;  // Click: the extension sent the click command
    std::string clickCommand, clickPayload;
  };

  static void OnMethodCall(GDBusConnection*, char const* sender, char const* path,
                           char const* interface, char const* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self);
  static void OnNameOwnerChanged(GDBusConnection*, char const*, char const*, char const*,
                                 char const*, GVariant* parameters, gpointer self);
  void methodCall(std::string const& sender, std::string const& method, GVariant* parameters,
                  GDBusMethodInvocation* invocation);
  void closeNotification(std::string const& sender, uint32_t id, GDBusMethodInvocation* invocation);
  bool enqueue(Job job, bool limited);
  void work();
  void runProcess(Job& job);
  void runNotify(Job& job);
  void runClick(Job& job);
  void answerProcess(Job& job, HostMessage const& m, std::optional<std::string> const& reply);
  bool failed(GDBusMethodInvocation* invocation);
  void forward(std::string const& payload);
  void forwardOnLoop(std::string const& payload, DesktopNotification description,
                     std::string const& token, bool notify, GDBusMethodInvocation* invocation);
  void requesterMessage(HostMessage const& m);
  std::string remember(Target target);
  bool lookup(std::string const& token, Target& out);
  bool connected(std::string const& caller);
  void callerGone(std::string const& caller);
  void ended(std::string const& token, uint32_t id, char const* ending, GVariant* details);
  void rewriteReceiver(HostMessage& m, Job& job);
  void forgetCachedPreferences();
  bool idle();
  void shutdown();

  Road& mRoad;
  Settings mSettings;
  GDBusConnection* mConnection = nullptr;
  // The container's own context, borrowed: run() pushes and pops it but does not release it.
  GMainContext* mContext = nullptr;
  GMainLoop* mLoop = nullptr;
  // Fixed before run() starts the workers, so they read it without a lock.
  bool mOwnPresentation = Road::OwnPresentation();
  // A worker may set it in failed(); run() returns it after shutdown() has joined the workers.
  int mStatus = 0;

  // Loop thread only.
  std::map<uint32_t, std::string> mShownFor;  // open notification id -> receiver token
  // Empty while there is something to do; otherwise the time of the first quiet check in a row.
  std::optional<std::chrono::steady_clock::time_point> mIdleSince;

  // Shared, behind mMutex.
  std::mutex mMutex;
  // Callers that have made a call and are still on the bus: methodCall() adds them and
  // callerGone() takes them out.
  std::set<std::string> mConnected;
  std::map<std::string, Target> mTargets;
  // Tokens, oldest first, for dropping the oldest target. callerGone() removes entries from
  // mTargets alone, so a token here may no longer have a target; erasing it again does nothing.
  std::deque<std::string> mTargetOrder;
  unsigned long long mNextToken = 0;
  std::chrono::steady_clock::time_point mLastOwnShow{};

  // The queue, behind mQueueMutex.
  std::mutex mQueueMutex;
  std::condition_variable mQueueChanged;
  std::deque<Job> mQueue;
  // Counts a caller's waiting and running jobs together, since work() subtracts only after the job
  // is done. Clicks carry no caller and share the entry of the empty name.
  std::map<std::string, std::size_t> mQueuedFor;
  // Jobs taken off the queue but not finished; without it idle() would see an empty queue while
  // the last job is still running.
  std::size_t mActive = 0;
  bool mStopping = false;
  std::vector<std::thread> mWorkers;

  // The lane: deliveries the click target depends on, one at a time.
  std::mutex mLane;
  std::string mPreferencesStamp;  // the database files as the lane last saw them

  // Null on threads that are not workers. requesterMessage() relies on that to recognize a click
  // on the extension's own panel.
  static thread_local Job* tJob;
};

thread_local SessionService::Impl::Job* SessionService::Impl::tJob = nullptr;

SessionService::SessionService(Road& road, Settings settings)
    : mImpl(std::make_unique<Impl>(road, settings)) {}

// Defined here because unique_ptr needs the complete Impl to destroy it, and the class is complete
// only in this file.
SessionService::~SessionService() = default;

int SessionService::run() {
  return mImpl->run();
}

// `why` separates the reasons for false: it has text when there is no session bus, and is empty
// when the name has no owner or the query failed.
bool SessionService::NameHasOwner(std::string& why) {
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (connection == nullptr) {
    why = std::string("no session bus: ") + (error != nullptr ? error->message : "unknown");
    g_clear_error(&error);
    return false;
  }
  why.clear();
  GVariant* reply =
      g_dbus_connection_call_sync(connection, kBusService, kBusPath, kBusService, "NameHasOwner",
                                  g_variant_new("(s)", kBusName), G_VARIANT_TYPE("(b)"),
                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(connection);
  return owned != FALSE;
}

// Exports the object and installs the handlers before asking for the name, so that a client that
// sees the name finds everything in place. The name is also what decides whether the workers and
// the loop start at all.
int SessionService::Impl::run() {
  GError* error = nullptr;
  mConnection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (mConnection == nullptr) {
    Log(std::string("serve needs a session bus: ") +
        (error != nullptr ? error->message : "unknown"));
    g_clear_error(&error);
    return 1;
  }
  // A closed connection is instead noticed by the one-second check below, which quits the loop and
  // lets shutdown() run.
  g_dbus_connection_set_exit_on_close(mConnection, FALSE);
  mContext = mRoad.container->context();
  // The object and the signal subscription take the thread's default context when they are
  // registered, so this must come before both for their callbacks to run on the loop.
  g_main_context_push_thread_default(mContext);
  mLoop = g_main_loop_new(mContext, FALSE);

  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kHost1Introspection, &error);
  if (node == nullptr) {
    Log(std::string("the interface description does not parse: ") + error->message);
    g_clear_error(&error);
    return 1;
  }
  static GDBusInterfaceVTable const vtable = {&Impl::OnMethodCall, nullptr, nullptr, {}};
  guint const registration = g_dbus_connection_register_object(
      mConnection, kObjectPath, g_dbus_node_info_lookup_interface(node, kInterface), &vtable, this,
      nullptr, &error);
  // The registration holds its own reference to the interface description.
  g_dbus_node_info_unref(node);
  if (registration == 0) {
    Log(std::string("cannot export ") + kObjectPath + ": " + error->message);
    g_clear_error(&error);
    return 1;
  }
  guint const names = g_dbus_connection_signal_subscribe(
      mConnection, kBusService, kBusService, "NameOwnerChanged", kBusPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &Impl::OnNameOwnerChanged, this, nullptr);

  mRoad.host->setRequesterHandler([this](HostMessage const& m) { requesterMessage(m); });
  mRoad.host->setForwardHandler([this](std::string const& payload) { forward(payload); });
  // Clicks are delivered by a worker, never on the loop.
  mRoad.container->setClickHandler([this](std::string const& action) {
    Job job;
    job.kind = Job::Kind::Click;
    job.action = action;
    // Not limited, because nobody is waiting who could be told to try again.
    enqueue(std::move(job), false);
  });

  // Taken last, once requests can be served; never queued for, never taken over.
  constexpr guint32 kDoNotQueue = 4;
  GVariant* reply = g_dbus_connection_call_sync(
      mConnection, kBusService, kBusPath, kBusService, "RequestName",
      g_variant_new("(su)", kBusName, kDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      -1, nullptr, &error);
  guint32 result = 0;
  if (reply != nullptr) {
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
  }
  constexpr guint32 kPrimaryOwner = 1;
  // `result` stays 0 when the call fails, so a failed call and a name owned by somebody else both
  // come here; `reply` tells them apart for the message.
  if (result != kPrimaryOwner) {
    Log(reply == nullptr ? std::string("cannot take the name ") + kBusName + ": " +
                               (error != nullptr ? error->message : "unknown")
                         : std::string(kBusName) +
                               " already has an owner on the session bus: another ondrel-host "
                               "serve is running");
    g_clear_error(&error);
    mStatus = 1;
  } else {
    // Started only once the name is held, so the failing branch has no threads to join.
    for (int i = 0; i < mSettings.workers; ++i)
      mWorkers.emplace_back([this] { work(); });
    // The sources stay attached when they fire, because they are destroyed together once the loop
    // has ended.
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
    shutdown();
  }
  // The handlers are cleared after shutdown(), since the workers' last deliveries still use them,
  // and before this object goes, since they capture it.
  mRoad.container->setClickHandler(nullptr);
  mRoad.host->setForwardHandler(nullptr);
  mRoad.host->setRequesterHandler(nullptr);
  g_dbus_connection_signal_unsubscribe(mConnection, names);
  g_dbus_connection_unregister_object(mConnection, registration);
  BusSync::Wait(mConnection);
  g_main_loop_unref(mLoop);
  g_main_context_pop_thread_default(mContext);
  g_object_unref(mConnection);
  return mStatus;
}

// The order matters: the name goes first, then the queue is closed and its calls are answered,
// then the running jobs finish, and only then are the open notifications closed. Closing them
// earlier would miss one that a last job still shows.
void SessionService::Impl::shutdown() {
  // New callers start a new service from here on.
  GVariant* released =
      g_dbus_connection_call_sync(mConnection, kBusService, kBusPath, kBusService, "ReleaseName",
                                  g_variant_new("(s)", kBusName), G_VARIANT_TYPE("(u)"),
                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (released != nullptr)
    g_variant_unref(released);
  std::deque<Job> left;
  {
    // Stopping is set and the queue taken under one lock, so no job can slip in between and stay
    // unanswered.
    std::lock_guard lock(mQueueMutex);
    mStopping = true;
    left.swap(mQueue);
  }
  mQueueChanged.notify_all();
  for (Job& job : left) {
    // Clicks have no invocation and are simply dropped.
    if (job.invocation != nullptr)
      ReturnError(job.invocation, "Stopping", "the service is stopping");
  }
  // mQueueMutex must not be held here, because a worker needs it to finish its job.
  for (std::thread& worker : mWorkers)
    worker.join();
  mWorkers.clear();
  // What the workers handed to the loop last.
  while (g_main_context_iteration(mContext, FALSE)) {
  }
  // Notifications shown without a token are not in mShownFor; they are closed but not reported.
  for (uint32_t id : mRoad.container->openIds()) {
    auto const shown = mShownFor.find(id);
    if (shown != mShownFor.end())
      ended(shown->second, id, "closed", nullptr);
    mRoad.container->close(id);
  }
  mShownFor.clear();
}

// The loop asks once a second. With idleExitSeconds at 30, a first quiet check at second 100 gives
// true at about second 130, and a single busy check in between starts the count again. Zero or
// less turns idle exit off.
bool SessionService::Impl::idle() {
  if (mSettings.idleExitSeconds <= 0)
    return false;
  bool quiet = mRoad.container->openCount() == 0 && !mRoad.container->showing();
  {
    // The two mutexes are taken one after the other, not nested, so no lock order has to be kept.
    std::lock_guard lock(mMutex);
    // A caller that is still connected keeps the service running even with nothing shown. The time
    // of the last own show is needed because the container is not told about the extension's own
    // panel.
    quiet = quiet && mConnected.empty() &&
            std::chrono::steady_clock::now() - mLastOwnShow > kOwnPanelShowing;
  }
  {
    std::lock_guard lock(mQueueMutex);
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

void SessionService::Impl::methodCall(std::string const& sender, std::string const& method,
                                      GVariant* parameters, GDBusMethodInvocation* invocation) {
  // Tested before the request is parsed or its sender recorded.
  if (g_variant_get_size(parameters) > kMaxRequestBytes) {
    ReturnError(invocation, "TooLarge",
                "requests are limited to " + std::to_string(kMaxRequestBytes) + " bytes");
    return;
  }
  {
    std::lock_guard lock(mMutex);
    // Must happen before the job is queued: remember() gives no token to a caller that is not in
    // this set.
    mConnected.insert(sender);
  }
  if (method == "CloseNotification") {
    uint32_t id = 0;
    g_variant_get(parameters, "(u)", &id);
    closeNotification(sender, id, invocation);
    return;
  }
  Job job;
  job.invocation = invocation;
  job.caller = sender;
  // GDBus has already turned away methods and argument types that the interface description does
  // not declare. That is why the formats are used unchecked and why anything left over is taken
  // for Notify.
  if (method == "ProcessMessage") {
    char const* document = nullptr;
    g_variant_get(parameters, "(&s)", &document);
    job.document = document;
  } else {
    char const* title = nullptr;
    char const* message = nullptr;
    GVariant* options = nullptr;
    // The two texts are borrowed from `parameters` and copied into the job, which outlives this
    // call. The options come with a reference of their own, dropped after parsing.
    g_variant_get(parameters, "(&s&s@a{sv})", &title, &message, &options);
    job.kind = Job::Kind::Notify;
    job.request.title = title;
    job.request.message = message;
    std::string error;
    bool const ok = NotifyOptions::Parse(options, job.request, job.languages, error);
    g_variant_unref(options);
    if (!ok) {
      ReturnError(invocation, "InvalidOptions", error);
      return;
    }
    if (job.request.title.empty() && job.request.message.empty()) {
      ReturnError(invocation, "InvalidOptions", "a notification needs a title or a message");
      return;
    }
    // The default road needs the desktop's notification service, which may have come since.
    if (!mOwnPresentation && !mRoad.container->onDesktop())
      mRoad.container->start();
    // ServiceClient takes this error as a sign to show the notification in its own process.
    if (!mOwnPresentation && !mRoad.container->onDesktop()) {
      ReturnError(
          invocation, "NoNotificationService",
          "no notification service on the session bus: " + mRoad.container->fallbackReason());
      return;
    }
  }
  // The job has been moved away, but `invocation` is still held here, and a refused job has not
  // answered it.
  if (!enqueue(std::move(job), true))
    ReturnError(invocation, "Busy", "too many requests are waiting; try again");
}

void SessionService::Impl::closeNotification(std::string const& sender, uint32_t id,
                                             GDBusMethodInvocation* invocation) {
  // An unknown id and an id that belongs to another caller get the same answer.
  auto const shown = mShownFor.find(id);
  Target target;
  if (shown == mShownFor.end() || !lookup(shown->second, target) || target.caller != sender) {
    ReturnError(invocation, "UnknownNotification",
                "no open notification " + std::to_string(id) + " of this caller");
    return;
  }
  // Erased first, so the id is already unknown here whatever close() sets off; a later erase in
  // onClosed then finds nothing to do.
  mShownFor.erase(shown);
  mRoad.container->close(id);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

bool SessionService::Impl::enqueue(Job job, bool limited) {
  {
    std::lock_guard lock(mQueueMutex);
    if (mStopping)
      return false;
    // operator[] creates an entry at 0 for a new caller. When the request is refused that entry is
    // erased again, so refused callers do not pile up in the map.
    std::size_t& mine = mQueuedFor[job.caller];
    if (limited && (mQueue.size() >= mSettings.maxQueued || mine >= mSettings.maxQueuedPerCaller)) {
      if (mine == 0)
        mQueuedFor.erase(job.caller);
      return false;
    }
    // Clicks may pass the normal limit but not twice that: with maxQueued at 50, requests are
    // refused once 50 jobs wait, clicks once 100 do.
    if (!limited && mQueue.size() >= 2 * mSettings.maxQueued) {
      Log("too many clicks are waiting; a click is dropped");
      return false;
    }
    ++mine;
    mQueue.push_back(std::move(job));
  }
  mQueueChanged.notify_one();
  return true;
}

void SessionService::Impl::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mQueueMutex);
      // Wakes for a job or for the stop. shutdown() has emptied the queue by the time mStopping is
      // seen, so an empty queue here means that the thread should end.
      mQueueChanged.wait(lock, [this] { return mStopping || !mQueue.empty(); });
      if (mQueue.empty())
        return;
      job = std::move(mQueue.front());
      mQueue.pop_front();
      // Raised under the same lock as the pop, so idle() cannot catch a moment when the job is
      // neither queued nor active.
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
    // Cleared before `job` is destroyed at the end of this pass.
    tJob = nullptr;
    std::lock_guard lock(mQueueMutex);
    --mActive;
    auto const mine = mQueuedFor.find(job.caller);
    if (mine != mQueuedFor.end() && --mine->second == 0)
      mQueuedFor.erase(mine);
  }
}

// True means that the host has failed for good and the calling run method must return without
// answering. Callers pass null when the invocation has been handed over already. The loop is told
// to quit and run() will return 1.
bool SessionService::Impl::failed(GDBusMethodInvocation* invocation) {
  std::string const failure = mRoad.host->failure();
  if (failure.empty())
    return false;
  // A peer that failed once shows nothing any more: the next request starts a new service.
  if (invocation != nullptr)
    ReturnError(invocation, "Failed", failure);
  Log(failure);
  mStatus = 1;
  Post(mContext, [this] { g_main_loop_quit(mLoop); });
  return true;
}

// Messages for a peer in this process go through route() and need no lane. The rest go to the
// extension through deliver(), one at a time. Each path answers the invocation once.
void SessionService::Impl::runProcess(Job& job) {
  HostMessage m;
  if (!CommandDocument::Read(job.document, m)) {
    ReturnError(job.invocation, "InvalidDocument", "not a command document");
    return;
  }
  // Sent by a caller, it would act on whatever click target the extension holds at that moment,
  // which may be another caller's.
  if (m.message == "handleOSClick") {
    ReturnError(job.invocation, "Refused",
                "handleOSClick comes from the desktop's notification service only");
    return;
  }
  std::optional<std::string> reply;
  if (HostProcess::IsPeer(m)) {
    reply = mRoad.host->route(m);
  } else {
    // Done before the lane is taken: it only edits the record and calls remember(), which has its
    // own lock.
    if (m.message == "ShowTrayNotification")
      rewriteReceiver(m, job);
    std::lock_guard lane(mLane);
    if (m.message == "ShowTrayNotification")
      forgetCachedPreferences();
    // During this call the extension may call forward() on this same thread, which reads the token
    // and the clickable flag that rewriteReceiver() has just set.
    reply = mRoad.host->deliver(m);
    if (mOwnPresentation && m.message == "ShowTrayNotification") {
      std::lock_guard lock(mMutex);
      mLastOwnShow = std::chrono::steady_clock::now();
    }
  }
  // Checked before answering, because failed() answers the invocation itself.
  if (failed(job.invocation))
    return;
  answerProcess(job, m, reply);
}

void SessionService::Impl::answerProcess(Job& job, HostMessage const& m,
                                         std::optional<std::string> const& reply) {
  // A missing reply is sent as an empty one, so the caller still gets a document.
  std::string const answer =
      CommandDocument::Write(HostMessage::ReplyTo(m, reply.value_or(std::string())));
  g_dbus_method_invocation_return_value(job.invocation, g_variant_new("(s)", answer.c_str()));
}

// The record's receiver is remembered and replaced by a token of the service's own, so that a
// click comes back to this caller and to no other that names the same receiver.
void SessionService::Impl::rewriteReceiver(HostMessage& m, Job& job) {
  XmlDocument doc;
  // A record with another root goes on unchanged. It gets no token, so forward() treats it as
  // unreachable and offers no click.
  if (!doc.parse(m.xmlData) ||
      xmlStrcmp(doc.root()->name, reinterpret_cast<xmlChar const*>("TrayNotificationData")) != 0) {
    return;
  }
  Target target;
  target.caller = job.caller;
  target.id = doc.textOr("/TrayNotificationData/ActionReceiverClientInfo/id");
  target.version = doc.textOr("/TrayNotificationData/ActionReceiverClientInfo/version");
  target.instance = doc.textOr("/TrayNotificationData/ActionReceiverClientInfo/instanceId");
  job.clickable = !doc.textOr("/TrayNotificationData/onActionMessage").empty();
  // A caller's instanceId of "7" is kept in the target while the record carries, say, "r12";
  // requesterMessage() later puts "7" back. The token is empty if the caller has already left.
  job.token = remember(target);
  xmlNodePtr receiver = doc.node("/TrayNotificationData/ActionReceiverClientInfo");
  if (receiver == nullptr) {
    receiver = XmlDocument::addChild(doc.root(), "ActionReceiverClientInfo", {});
    XmlDocument::addChild(receiver, "id", target.id);
    XmlDocument::addChild(receiver, "version", target.version);
  }
  xmlNodePtr instance = doc.node("/TrayNotificationData/ActionReceiverClientInfo/instanceId");
  if (instance == nullptr) {
    XmlDocument::addChild(receiver, "instanceId", job.token);
  } else {
    // Emptied and then added to, because xmlNodeAddContent takes raw text while xmlNodeSetContent
    // expects it already escaped.
    xmlNodeSetContent(instance, nullptr);
    xmlNodeAddContent(instance, reinterpret_cast<xmlChar const*>(job.token.c_str()));
  }
  m.xmlData = doc.toString();
}

// Other programs change the preferences too ("ondrel-host prefs set"): once the database's
// files have changed since the last notification, the cached values are forgotten and read
// afresh.
void SessionService::Impl::forgetCachedPreferences() {
  // Needs mLane held, which is what guards mPreferencesStamp.
  std::string const database = mRoad.store.databasePath();
  std::string stamp;
  // SQLite in write-ahead mode commits to the -wal file first, so the main file alone can look
  // unchanged after a write. A file that is absent adds nothing to the stamp, so its coming or
  // going counts as a change too.
  for (std::string const& file : {database, database + "-wal"}) {
    struct stat info {};
    if (stat(file.c_str(), &info) == 0) {
      stamp += std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
               std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) +
               ";";
    }
  }
  // The stamp starts out empty, so the first notification clears the cache if either file exists.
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
    XmlDocument::addChild(request.root(), "appID", HostCommands::SuiteAppID());
    XmlDocument::addChild(request.root(), "global", global);
    clear.xmlData = request.toString();
    mRoad.host->route(clear);
  }
}

// Delivers the request and leaves the answer to one of three places: onShown on the loop if the
// notification was forwarded, failed() on an error, or the last line here, which answers 0.
void SessionService::Impl::runNotify(Job& job) {
  Target target;
  target.caller = job.caller;
  target.id = kNotifyReceiver;
  target.version = "1.0";
  target.notify = true;
  // For a localized request the click payload is a notificationContext document, and the caller's
  // own context has to be taken out of it again.
  target.localized = job.request.localizationRequest();
  job.token = remember(target);
  job.request.receiverID = kNotifyReceiver;
  job.request.receiverVersion = "1.0";
  job.request.receiverInstanceID = job.token;
  job.clickable = !job.request.onClick.empty();
  {
    // Declared outside the lane's lock so that it covers the whole delivery. Without languages in
    // the request no scope is opened.
    std::optional<LocalizationPeer::LanguageScope> languages;
    if (!job.languages.empty())
      languages.emplace(job.languages);
    std::lock_guard lane(mLane);
    forgetCachedPreferences();
    mRoad.host->deliver(mRoad.request(job.request));
    if (mOwnPresentation) {
      std::lock_guard lock(mMutex);
      mLastOwnShow = std::chrono::steady_clock::now();
    }
  }
  // Once forwarded, the invocation belongs to the loop, which may already have answered it; null
  // keeps failed() from answering a second time.
  if (failed(job.forwarded ? nullptr : job.invocation))
    return;
  if (job.forwarded)
    return;  // the container answers once the desktop has it
  // Nothing went to the desktop's service: the extension showed it itself, or nothing was shown.
  if (!mOwnPresentation)
    ended(job.token, 0, "unshown", nullptr);
  // Answered after the signal: ServiceClient looks for "unshown" as soon as it has this answer.
  g_dbus_method_invocation_return_value(job.invocation, g_variant_new("(u)", 0u));
}

// A click that came through onAction carries the token and id of its notification. One from the
// container's click handler has neither, and its token is filled in by requesterMessage() if the
// extension sends a command.
void SessionService::Impl::runClick(Job& job) {
  {
    std::lock_guard lane(mLane);
    // The extension's command comes back on this thread into requesterMessage(), which stores it
    // in this job; clickSent below tells whether it did.
    mRoad.host->click(job.action);
  }
  std::vector<std::pair<char const*, std::string>> details = {{"action", job.action}};
  Target target;
  if (job.clickSent && lookup(job.token, target)) {
    details.emplace_back("command", job.clickCommand);
    details.emplace_back("payload", job.clickPayload);
    details.emplace_back(
        "context", target.localized ? Road::RequesterContext(job.clickPayload) : job.clickPayload);
  }
  // With an empty token ended() emits nothing.
  ended(job.token, job.id, "clicked", Details(details));
}

// On a worker, while its job is delivered.
void SessionService::Impl::forward(std::string const& payload) {
  Job* job = tJob;
  DesktopNotification description;
  std::string token;
  bool notify = false;
  GDBusMethodInvocation* invocation = nullptr;
  if (job != nullptr) {
    token = job->token;
    // A click is offered only if somebody can receive it: the request got a token and its caller
    // is still on the bus.
    bool const reachable = !token.empty() && connected(job->caller);
    if (job->kind == Job::Kind::Notify) {
      description =
          job->request.desktop(mRoad.host->config().appletDIR, job->clickable && reachable);
      if (!reachable)
        description.actions.clear();
      // Only the first notification of a Notify job takes the invocation and reports its ending. A
      // further one gets a null invocation, which keeps the call answered once.
      notify = !job->forwarded;
      if (notify) {
        invocation = job->invocation;
        job->forwarded = true;
      }
    } else {
      description.defaultAction = job->clickable && reachable;
    }
  }
  // Everything is captured by value, because the job may be finished and destroyed before the loop
  // runs this.
  Post(mContext, [this, payload, description, token, notify, invocation] {
    forwardOnLoop(payload, description, token, notify, invocation);
  });
}

void SessionService::Impl::forwardOnLoop(std::string const& payload,
                                         DesktopNotification description, std::string const& token,
                                         bool notify, GDBusMethodInvocation* invocation) {
  // Shared by the three callbacks: onShown stores the id, the other two read it. It is still 0 if
  // they run without onShown having come first.
  auto id = std::make_shared<uint32_t>(0);
  Container::Outcome outcome;
  outcome.onShown = [this, id, token, invocation](uint32_t shown) {
    *id = shown;
    // Without a token no caller could close it or hear of it, so it is not recorded.
    if (!token.empty() && shown != 0)
      mShownFor[shown] = token;
    if (invocation != nullptr)
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", shown));
  };
  outcome.onAction = [this, id, token](std::string const& action) {
    // From here on CloseNotification no longer finds the id; the ending is reported by the worker
    // that runs the click.
    mShownFor.erase(*id);
    Job job;
    job.kind = Job::Kind::Click;
    job.token = token;
    job.id = *id;
    job.action = action;
    enqueue(std::move(job), false);
  };
  outcome.onClosed = [this, id, token, notify](Container::CloseReason reason) {
    mShownFor.erase(*id);
    if (notify)
      ended(token, *id, Container::EndingName(reason), nullptr);
  };
  // The description and callbacks are handed over before forward() and withdrawn if it fails, so
  // that none from this call remain.
  mRoad.container->expect(std::move(description), std::move(outcome));
  if (!mRoad.container->forward(payload)) {
    mRoad.container->cancelExpected();
    // Nothing reached the desktop, so onShown is not counted on to answer: the signal and then 0
    // are sent here, in the same order as in runNotify().
    if (invocation != nullptr) {
      ended(token, 0, "unshown", nullptr);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 0u));
    }
  }
}

// A record the extension sends to a requester: on a worker (a click delivered as handleOSClick)
// or on the extension's own presentation thread (a click on its panel).
void SessionService::Impl::requesterMessage(HostMessage const& m) {
  Job* job = tJob;
  Target target;
  // The instance id is the token that runNotify() or rewriteReceiver() put into the record. It is
  // unknown once 256 newer ones have been issued or its caller has left.
  if (!lookup(m.targetInstanceID, target)) {
    Log("a message for " + m.targetID + " (" + m.targetInstanceID + ") has no requester; dropped");
    return;
  }
  // The extension keeps one click target. If "r3" is clicked after "r4" was shown, its command is
  // addressed to "r4"; passing it on would tell the wrong caller of a click. clickSent stays
  // false, so the ending names only the action.
  if (job != nullptr && job->kind == Job::Kind::Click && !job->token.empty() &&
      job->token != m.targetInstanceID) {
    Log("a click on one requester's notification met another one's click target; dropped");
    return;
  }
  if (!connected(target.caller)) {
    Log("the requester of " + m.targetID + " has gone; its message is dropped");
    return;
  }
  // Sent on under the names the caller gave, so it sees its own receiver and not the token.
  HostMessage out = m;
  out.targetID = target.id;
  out.targetVersion = target.version;
  // A Notify request's receiver is the service's own: its instance id is the token itself.
  out.targetInstanceID = target.notify ? m.targetInstanceID : target.instance;
  g_dbus_connection_emit_signal(mConnection, target.caller.c_str(), kObjectPath, kInterface,
                                "Message",
                                g_variant_new("(s)", CommandDocument::Write(out).c_str()), nullptr);
  // Only recorded here, because runClick() reports the ending once click() returns; reporting it
  // here too would give the caller two endings.
  if (job != nullptr && job->kind == Job::Kind::Click) {
    job->token = m.targetInstanceID;
    job->clickSent = true;
    job->clickCommand = m.message;
    job->clickPayload = m.xmlData;
  } else if (target.notify) {
    // A click on what the extension showed itself: that is the notification's ending.
    ended(m.targetInstanceID, 0, "clicked",
          Details({{"action", "default"},
                   {"command", m.message},
                   {"payload", m.xmlData},
                   {"context", target.localized ? Road::RequesterContext(m.xmlData) : m.xmlData}}));
  }
}

// Emits NotificationEnded to the one caller concerned, and does nothing for an unknown token, a
// ProcessMessage receiver or a caller that has left. Null details are sent as an empty dictionary.
void SessionService::Impl::ended(std::string const& token, uint32_t id, char const* ending,
                                 GVariant* details) {
  Target target;
  if (details == nullptr)
    details = Details({});
  // Takes over the floating reference, so the details are freed at the end whether or not a signal
  // was sent.
  g_variant_ref_sink(details);
  if (!token.empty() && lookup(token, target) && target.notify && connected(target.caller)) {
    g_dbus_connection_emit_signal(mConnection, target.caller.c_str(), kObjectPath, kInterface,
                                  "NotificationEnded",
                                  g_variant_new("(us@a{ss})", id, ending, details), nullptr);
  }
  g_variant_unref(details);
}

// Checks the caller and stores the target under one lock. Otherwise callerGone() could run in
// between and leave a target for a caller that no longer exists.
std::string SessionService::Impl::remember(Target target) {
  std::lock_guard lock(mMutex);
  if (mConnected.count(target.caller) == 0)
    return {};
  // The counter only goes up, so a late message for a dropped token finds nothing instead of
  // somebody else's target.
  std::string token = "r" + std::to_string(++mNextToken);
  mTargets[token] = std::move(target);
  mTargetOrder.push_back(token);
  // The 257th token pushes out the first.
  while (mTargetOrder.size() > kRememberedReceivers) {
    mTargets.erase(mTargetOrder.front());
    mTargetOrder.pop_front();
  }
  return token;
}

bool SessionService::Impl::lookup(std::string const& token, Target& out) {
  std::lock_guard lock(mMutex);
  auto const found = mTargets.find(token);
  if (found == mTargets.end())
    return false;
  // Copied out, because callerGone() may erase the entry as soon as the lock is released.
  out = found->second;
  return true;
}

bool SessionService::Impl::connected(std::string const& caller) {
  std::lock_guard lock(mMutex);
  return mConnected.count(caller) != 0;
}

void SessionService::Impl::OnNameOwnerChanged(GDBusConnection*, char const*, char const*,
                                              char const*, char const*, GVariant* parameters,
                                              gpointer self) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)")))
    return;
  char const* name = nullptr;
  char const* newOwner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &name, nullptr, &newOwner);
  // Unique bus names begin with a colon, and an empty new owner means that the connection has
  // gone: ":1.42" with "" counts, while a well-known name being released does not.
  if (name[0] == ':' && newOwner[0] == '\0')
    static_cast<Impl*>(self)->callerGone(name);
}

void SessionService::Impl::callerGone(std::string const& caller) {
  // Collected under the lock and used after it, so the container is called without mMutex held.
  // mShownFor needs no lock, as this runs on the loop.
  std::set<std::string> tokens;
  {
    std::lock_guard lock(mMutex);
    // The signal comes for every connection that leaves the bus; one that made no request here is
    // skipped before the search.
    if (mConnected.erase(caller) == 0)
      return;
    for (auto it = mTargets.begin(); it != mTargets.end();) {
      if (it->second.caller == caller) {
        tokens.insert(it->first);
        it = mTargets.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Nothing would hear a click on what was shown for it any more.
  for (auto const& [id, token] : mShownFor) {
    // The notification itself stays on the desktop; only its actions are withdrawn.
    if (tokens.count(token) != 0)
      mRoad.container->withdrawActions(id);
  }
}

}  // namespace ondrel::host
