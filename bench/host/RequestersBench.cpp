// Many requesters through the session service, on a private bus of the bench's own with a
// notification daemon of its own (a thread of this process that owns
// org.freedesktop.Notifications, answers at once and clicks on demand): no desktop needed.
// Each benchmark runs `ondrel-host serve` of this tree and, with ONDREL_BENCH_BEFORE set to
// another build's ondrel-host, that one too, in alternating rounds (before, after, after,
// before, ...), each in the same state.
//
// BM_ClickLatency/<open>: <open> requesters (of this one process, which may have 64 open) each
//   with one notification open (on-click), clicked in a random order; the time from the daemon's
//   ActionInvoked to the requester's Message signal, p50 and p99 (with more than one open, the
//   clicked notification's record is delivered to the extension again before the click almost every
//   time; the build before runs with one open only, where it sent the right command).
// BM_MemoryPerOpenNotification: the service's resident memory with 1,020 notifications open
//   (1,020 requesters, 60 in each of 17 helper processes: this program run with --hold-open),
//   less that with 60, per notification.
// BM_VictimUnderFlood/<row>: another requester's preferences request (GetValue), one after the
//   other, while a flood from one other process keeps 16 requests each on their way from its
//   connections, sending the next as soon as one is answered (100 ms after a refusal): row 0, one
//   connection of ~0.9 MB records; row 1, 17 such connections; row 2, two connections of
//   Notify calls with a 900,000-byte "ay" hint. p50 and p99 of the victim's answers.
#include <benchmark/benchmark.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/host/BenchBus.h"
#include "bench/host/BenchProcess.h"

namespace {

using ondrel::bench::Clock;
using ondrel::bench::ConnectToBus;
using ondrel::bench::Ms;
using ondrel::bench::Owned;
using ondrel::bench::Percentile;
using ondrel::bench::RunQuiet;
using ondrel::bench::SpawnQuiet;

std::string const kHost = std::string(ONDREL_HOST_PROGRAM);

// A thread running a GMainContext of its own; run() executes work there and waits.
class Loop {
 public:
  Loop() : mContext(g_main_context_new()), mLoop(g_main_loop_new(mContext, FALSE)) {
    mThread = std::thread([this] {
      g_main_context_push_thread_default(mContext);
      g_main_loop_run(mLoop);
      g_main_context_pop_thread_default(mContext);
    });
  }
  ~Loop() {
    run([this] { g_main_loop_quit(mLoop); });
    mThread.join();
    g_main_loop_unref(mLoop);
    g_main_context_unref(mContext);
  }
  void run(std::function<void()> const& work) {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::function<void()> call = [&] {
      work();
      std::lock_guard lock(mutex);
      finished = true;
      done.notify_one();
    };
    g_main_context_invoke(
        mContext,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        &call);
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
  }

 private:
  GMainContext* mContext;
  GMainLoop* mLoop;
  std::thread mThread;
};

// The notification daemon: Notify answers a new id (or the one it replaces) at once; click()
// sends ActionInvoked for an id to the connection that showed it.
class Daemon {
 public:
  explicit Daemon(std::string const& address) {
    mLoop.run([&] {
      mConnection = ConnectToBus(address.c_str());
      static char const kXml[] =
          "<node><interface name='org.freedesktop.Notifications'>"
          "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
          "<arg type='s' direction='in'/><arg type='s' direction='in'/>"
          "<arg type='s' direction='in'/><arg type='as' direction='in'/>"
          "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
          "<arg type='u' direction='out'/></method>"
          "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
          "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
          "</interface></node>";
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
      static GDBusInterfaceVTable const vtable = {&Daemon::OnCall, nullptr, nullptr, {}};
      g_dbus_connection_register_object(mConnection, "/org/freedesktop/Notifications",
                                        node->interfaces[0], &vtable, this, nullptr, nullptr);
      g_dbus_node_info_unref(node);
      GVariant* reply = g_dbus_connection_call_sync(
          mConnection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (reply != nullptr)
        g_variant_unref(reply);
    });
  }
  ~Daemon() {
    mLoop.run([&] { g_object_unref(mConnection); });
  }
  void click(uint32_t id) {
    mLoop.run([&] {
      auto const creator = mCreators.find(id);
      if (creator != mCreators.end()) {
        g_dbus_connection_emit_signal(mConnection, creator->second.c_str(),
                                      "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", "ActionInvoked",
                                      g_variant_new("(us)", id, "default"), nullptr);
      }
    });
  }

 private:
  static void OnCall(GDBusConnection*, char const* sender, char const*, char const*,
                     char const* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                     gpointer data) {
    auto* self = static_cast<Daemon*>(data);
    if (g_strcmp0(method, "Notify") == 0) {
      guint32 replaces = 0;
      g_variant_get_child(parameters, 1, "u", &replaces);
      guint32 const id = replaces != 0 ? replaces : ++self->mNext;
      self->mCreators[id] = sender;
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else if (g_strcmp0(method, "GetCapabilities") == 0) {
      char const* caps[] = {"actions", "body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  Loop mLoop;
  GDBusConnection* mConnection = nullptr;
  guint32 mNext = 0;
  std::map<guint32, std::string> mCreators;
};

// A private bus, the daemon on it, and one service program on it (with a configuration folder
// of its own), ended by its PID.
class Desk {
 public:
  explicit Desk(std::string const& program) {
    char dir[] = "/tmp/ondrel-requesters-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr)
      return;
    mDir = dir;
    std::ofstream(mDir + "/bus.conf")
        << "<busconfig><type>session</type><listen>unix:tmpdir=" << mDir
        << "</listen><policy context=\"default\"><allow send_destination=\"*\" "
           "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy><limit "
           "name=\"max_incoming_bytes\">1000000000</limit>"
           "<limit name=\"max_outgoing_bytes\">1000000000</limit>"
           "<limit name=\"max_connections_per_user\">100000</limit>"
           "<limit name=\"max_replies_per_connection\">100000</limit></busconfig>";
    int out[2];
    if (pipe(out) != 0)
      return;
    mBus = fork();
    if (mBus == 0) {
      dup2(out[1], 1);
      execlp("dbus-daemon", "dbus-daemon", ("--config-file=" + mDir + "/bus.conf").c_str(),
             "--nofork", "--print-address=1", nullptr);
      _exit(127);
    }
    close(out[1]);
    char line[512] = {};
    ssize_t const n = read(out[0], line, sizeof line - 1);
    close(out[0]);
    mAddress = n > 0 ? std::string(line, static_cast<size_t>(n)) : "";
    while (!mAddress.empty() && mAddress.back() == '\n')
      mAddress.pop_back();
    setenv("DBUS_SESSION_BUS_ADDRESS", mAddress.c_str(), 1);
    setenv("XDG_CONFIG_HOME", mDir.c_str(), 1);
    unsetenv("ONDREL_SYSTEM_VERSION");
    mDaemon = std::make_unique<Daemon>(mAddress);
    mService = SpawnQuiet({program, "serve", "--idle-exit", "0"});
    mProbe = ConnectToBus(mAddress.c_str());
    for (int i = 0; i < 500 && mProbe != nullptr && !Owned(mProbe, "org.ondrel.Host"); ++i)
      usleep(10000);
  }
  ~Desk() {
    if (mProbe != nullptr)
      g_object_unref(mProbe);
    for (pid_t pid : {mService, mBus}) {
      if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
    mDaemon.reset();
    if (!mDir.empty())
      RunQuiet({"/bin/rm", "-rf", mDir});
  }
  bool up() const { return mProbe != nullptr && Owned(mProbe, "org.ondrel.Host"); }
  std::string const& address() const { return mAddress; }
  Daemon& daemon() { return *mDaemon; }
  pid_t service() const { return mService; }

 private:
  std::string mDir;
  std::string mAddress;
  pid_t mBus = -1;
  pid_t mService = -1;
  std::unique_ptr<Daemon> mDaemon;
  GDBusConnection* mProbe = nullptr;
};

// The programs to compare, in the order of round `round`: this tree's, and another build's
// (ONDREL_BENCH_BEFORE) when given and `withBefore`, alternating which goes first.
std::vector<std::pair<std::string, std::string>> Programs(int round, bool withBefore) {
  std::vector<std::pair<std::string, std::string>> programs = {{"after", kHost}};
  if (char const* before = std::getenv("ONDREL_BENCH_BEFORE");
      withBefore && before != nullptr && *before) {
    programs.emplace_back("before", before);
    if (round % 2 == 0)
      std::swap(programs[0], programs[1]);
  }
  return programs;
}

// Runs `round` once for each program of the benchmark's rounds, on a desk of its own; a desk
// whose service does not come up is skipped.
template <typename Round>
void EachProgram(benchmark::State& state, Round round, bool withBefore = true) {
  int count = 0;
  for (auto _ : state) {
    for (auto const& [name, program] : Programs(count++, withBefore)) {
      Desk desk(program);
      if (desk.up())
        round(name, desk, count);
    }
  }
}

// One requester: a connection whose Message signals are timed.
class Requester {
 public:
  explicit Requester(std::string const& address) : mConnection(ConnectToBus(address.c_str())) {
    mLoop.run([&] {
      mSubscription = g_dbus_connection_signal_subscribe(
          mConnection, nullptr, "org.ondrel.Host1", "Message", "/org/ondrel/Host", nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE,
          [](GDBusConnection*, char const*, char const*, char const*, char const*, GVariant*,
             gpointer data) {
            auto* self = static_cast<Requester*>(data);
            std::lock_guard lock(self->mMutex);
            self->mHeard = Clock::now();
            ++self->mMessages;
            self->mChanged.notify_all();
          },
          this, nullptr);
    });
  }
  ~Requester() {
    mLoop.run([&] { g_dbus_connection_signal_unsubscribe(mConnection, mSubscription); });
    g_object_unref(mConnection);
  }
  uint32_t notify(char const* title) {
    GVariant* reply = g_dbus_connection_call_sync(
        mConnection, "org.ondrel.Host", "/org/ondrel/Host", "org.ondrel.Host1", "Notify",
        g_variant_new_parsed("(%s, 'body', {'on-click': <'Open'>, 'context': <'bench'>})", title),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
    uint32_t id = 0;
    if (reply != nullptr) {
      g_variant_get(reply, "(u)", &id);
      g_variant_unref(reply);
    }
    return id;
  }
  // Waits for the next Message; its arrival time, or none after 10 s.
  std::optional<Clock::time_point> heard(int before) {
    std::unique_lock lock(mMutex);
    if (!mChanged.wait_for(lock, std::chrono::seconds(10), [&] { return mMessages > before; }))
      return std::nullopt;
    return mHeard;
  }
  int messages() {
    std::lock_guard lock(mMutex);
    return mMessages;
  }
  GDBusConnection* connection() const { return mConnection; }

 private:
  Loop mLoop;
  GDBusConnection* mConnection;
  guint mSubscription = 0;
  std::mutex mMutex;
  std::condition_variable mChanged;
  int mMessages = 0;
  Clock::time_point mHeard;
};

void BM_ClickLatency(benchmark::State& state) {
  int const open = static_cast<int>(state.range(0));
  std::map<std::string, std::vector<double>> latencies;
  bool ok = true;
  EachProgram(
      state,
      [&](std::string const& name, Desk& desk, int round) {
        std::vector<std::unique_ptr<Requester>> requesters;
        std::vector<std::pair<uint32_t, Requester*>> shown;
        for (int i = 0; i < open; ++i) {
          requesters.push_back(std::make_unique<Requester>(desk.address()));
          uint32_t const id = requesters.back()->notify(("n" + std::to_string(i)).c_str());
          ok = ok && id != 0;
          shown.emplace_back(id, requesters.back().get());
        }
        std::mt19937 order(static_cast<unsigned>(round));
        std::shuffle(shown.begin(), shown.end(), order);
        for (auto const& [id, requester] : shown) {
          int const before = requester->messages();
          auto const clicked = Clock::now();
          desk.daemon().click(id);
          std::optional<Clock::time_point> const heard = requester->heard(before);
          if (!heard) {
            ok = false;  // another requester's click, or none: the old service with several open
            continue;
          }
          latencies[name].push_back(Ms(*heard - clicked));
        }
      },
      open == 1);  // with more open, the service before sent other notifications' commands
  for (auto const& [name, values] : latencies) {
    state.counters[name + "_p50_ms"] = Percentile(values, 0.5);
    state.counters[name + "_p99_ms"] = Percentile(values, 0.99);
    state.counters[name + "_clicks_heard"] = static_cast<double>(values.size());
  }
  if (!ok)
    state.counters["some_clicks_lost"] = 1;
}
BENCHMARK(BM_ClickLatency)->Arg(1)->Arg(60)->Iterations(4)->Unit(benchmark::kMillisecond);

long Rss(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0)
      return std::atol(line.c_str() + 6);
  }
  return -1;
}

// This program as a helper process (`mode` with `count`: --hold-open N requesters with a
// notification open each, --flood ROW), until its input ends.
class Holder {
 public:
  Holder(char const* mode, int count) {
    std::string const self = "/proc/self/exe";
    std::string const n = std::to_string(count);
    char const* argv[] = {self.c_str(), mode, n.c_str(), nullptr};
    int out = -1;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                  G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &mPid, &mIn, &out,
                                  nullptr, nullptr)) {
      return;
    }
    char ready = 0;
    mReady = read(out, &ready, 1) == 1;
    close(out);
  }
  ~Holder() {
    if (mIn >= 0)
      close(mIn);
    if (mPid > 0)
      waitpid(mPid, nullptr, 0);
  }
  bool ready() const { return mReady; }

 private:
  GPid mPid = 0;
  int mIn = -1;
  bool mReady = false;
};

int HoldOpen(int count) {
  std::vector<std::unique_ptr<Requester>> requesters;
  char const* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  for (int i = 0; i < count; ++i) {
    requesters.push_back(std::make_unique<Requester>(address != nullptr ? address : ""));
    if (requesters.back()->notify(("held " + std::to_string(i)).c_str()) == 0)
      return 1;
  }
  if (write(1, "r", 1) != 1)
    return 1;
  char rest = 0;
  while (read(0, &rest, 1) > 0) {
  }
  return 0;
}

void BM_MemoryPerOpenNotification(benchmark::State& state) {
  constexpr int kEach = 60;
  constexpr int kHolders = 17;
  std::map<std::string, std::vector<double>> perNotification;
  std::map<std::string, int> failures;
  EachProgram(state, [&](std::string const& name, Desk& desk, int) {
    std::vector<std::unique_ptr<Holder>> holders;
    holders.push_back(std::make_unique<Holder>("--hold-open", kEach));
    long const first = Rss(desk.service());
    for (int h = 1; h < kHolders; ++h)
      holders.push_back(std::make_unique<Holder>("--hold-open", kEach));
    long const all = Rss(desk.service());
    for (auto const& holder : holders)
      failures[name] += holder->ready() ? 0 : 1;
    perNotification[name].push_back(static_cast<double>(all - first) * 1024.0 /
                                    (kEach * (kHolders - 1)));
  });
  for (auto const& [name, values] : perNotification)
    state.counters[name + "_bytes_per_open"] = Percentile(values, 0.5);
  for (auto const& [name, count] : failures) {
    if (count != 0)
      state.counters[name + "_holders_failed"] = count;
  }
}
BENCHMARK(BM_MemoryPerOpenNotification)->Iterations(2)->Unit(benchmark::kMillisecond);

// How long a flooding connection waits before it sends a refused call again.
constexpr guint kRetryMs = 100;

// One flooding connection: keeps 16 calls on their way until stopped. Each call holds the
// flood's state, which outlives the object while calls are on their way.
class Flood {
 public:
  Flood(std::string const& address, GVariant* parameters, char const* method)
      : mState(std::make_shared<State>()) {
    mState->connection = ConnectToBus(address.c_str());
    mState->parameters = g_variant_ref_sink(parameters);
    mState->method = method;
    mLoop.run([&] {
      for (int i = 0; i < 16; ++i)
        Send(mState);
    });
  }
  ~Flood() {
    mState->stop = true;
    mLoop.run([] {});
  }

 private:
  struct State {
    ~State() {
      g_object_unref(connection);
      g_variant_unref(parameters);
    }
    GDBusConnection* connection = nullptr;
    GVariant* parameters = nullptr;
    char const* method = nullptr;
    std::atomic<bool> stop{false};
  };
  static void Send(std::shared_ptr<State> const& state) {
    g_dbus_connection_call(
        state->connection, "org.ondrel.Host", "/org/ondrel/Host", "org.ondrel.Host1", state->method,
        g_variant_ref(state->parameters), nullptr, G_DBUS_CALL_FLAGS_NONE, 60000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<State>> const held(
              static_cast<std::shared_ptr<State>*>(data));
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          if (reply != nullptr)
            g_variant_unref(reply);
          if ((*held)->stop)
            return;
          if (reply != nullptr) {
            Send(*held);
            return;
          }
          // Refused: again a little later, as a client that is told Busy does.
          GSource* later = g_timeout_source_new(kRetryMs);
          g_source_set_callback(
              later,
              [](gpointer state) -> gboolean {
                auto const& again = *static_cast<std::shared_ptr<State>*>(state);
                if (!again->stop)
                  Send(again);
                return G_SOURCE_REMOVE;
              },
              new std::shared_ptr<State>(*held),
              [](gpointer state) { delete static_cast<std::shared_ptr<State>*>(state); });
          g_source_attach(later, g_main_context_get_thread_default());
          g_source_unref(later);
        },
        new std::shared_ptr<State>(state));
  }

  Loop mLoop;
  std::shared_ptr<State> mState;
};

GVariant* HeavyRecord() {
  std::string const filler(900000, 'x');
  std::string const document =
      "<command><targetType>Applet</targetType><targetID>Nimbrel_CoreExt</targetID>"
      "<message>ShowTrayNotification</message><xmlData><TrayNotificationData><title>Heavy"
      "</title><message>" +
      filler + "</message></TrayNotificationData></xmlData></command>";
  return g_variant_new("(s)", document.c_str());
}

GVariant* HeavyHint() {
  std::size_t const n = 900000;
  GVariant* bytes =
      g_variant_new_from_data(G_VARIANT_TYPE("ay"), g_malloc0(n), n, TRUE, g_free, nullptr);
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "x-blob", bytes);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "hints", g_variant_builder_end(&hints));
  return g_variant_new("(ss@a{sv})", "Heavy", "hint", g_variant_builder_end(&options));
}

// The flood of row `row`, from this process, until its input ends.
int HoldFlood(int row) {
  std::string const address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::vector<std::unique_ptr<Flood>> floods;
  int const connections = row == 1 ? 17 : row == 2 ? 2 : 1;
  for (int c = 0; c < connections; ++c) {
    floods.push_back(row == 2 ? std::make_unique<Flood>(address, HeavyHint(), "Notify")
                              : std::make_unique<Flood>(address, HeavyRecord(), "ProcessMessage"));
  }
  if (write(1, "r", 1) != 1)
    return 1;
  char rest = 0;
  while (read(0, &rest, 1) > 0) {
  }
  return 0;
}

void BM_VictimUnderFlood(benchmark::State& state) {
  int const row = static_cast<int>(state.range(0));
  constexpr int kVictimCalls = 40;
  std::string const prefs =
      "<command><targetType>Applet</targetType><targetID>ZelPrefs_CoreExt</targetID>"
      "<message>GetValue</message><xmlData><zelprefs><appID>com.ondrel.suite</appID><key>"
      "showNotifications</key><default>true</default></zelprefs></xmlData></command>";
  std::map<std::string, std::vector<double>> latencies;
  std::map<std::string, int> failures;
  EachProgram(state, [&](std::string const& name, Desk& desk, int) {
    // From a process of its own: one caller, whatever its connections.
    Holder flood("--flood", row);
    GDBusConnection* victim = ConnectToBus(desk.address().c_str());
    usleep(200000);  // the flood under way
    // At most kVictimCalls, for at most 20 s, each waited for 10 s at most.
    auto const started = Clock::now();
    for (int i = 0; i < kVictimCalls && Clock::now() - started < std::chrono::seconds(20); ++i) {
      auto const start = Clock::now();
      GVariant* reply = g_dbus_connection_call_sync(
          victim, "org.ondrel.Host", "/org/ondrel/Host", "org.ondrel.Host1", "ProcessMessage",
          g_variant_new("(s)", prefs.c_str()), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 10000,
          nullptr, nullptr);
      double const ms = Ms(Clock::now() - start);
      if (reply == nullptr) {
        ++failures[name];
        continue;
      }
      g_variant_unref(reply);
      latencies[name].push_back(ms);
    }
    g_object_unref(victim);
  });
  for (auto const& [name, values] : latencies) {
    state.counters[name + "_p50_ms"] = Percentile(values, 0.5);
    state.counters[name + "_p99_ms"] = Percentile(values, 0.99);
  }
  for (auto const& [name, count] : failures)
    state.counters[name + "_refused"] = count;
}
BENCHMARK(BM_VictimUnderFlood)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--hold-open")
    return HoldOpen(std::atoi(argv[2]));
  if (argc == 3 && std::string(argv[1]) == "--flood")
    return HoldFlood(std::atoi(argv[2]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
