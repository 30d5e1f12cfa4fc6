// The session service against notify-send, on the same dunst: run under scripts/with-desktop.sh.
// The bench starts `ondrel-host serve` on the desktop's bus itself (and ends it by its PID).
//
// BM_NotifyThroughTheService: one `ondrel-host notify` through the running service, as a whole
//   process, against one `notify-send`, alternately; medians and their ratio. Like for like:
//   each process ends once the desktop's Notify has answered (for ours: the service had the
//   answer before it answered the client).
// BM_StreamThroughTheService/<clients>: <clients> connections (one thread each) sending Notify
//   calls back to back through the service, against a shell loop of notify-send (ratio_one_loop)
//   and against <clients> such loops at once (ratio), in alternating rounds; notifications per
//   second of each, and the latency of our calls (p50, p99). dunst_new_per_s: the same
//   connections calling dunst's own Notify with a new notification each time, the ceiling that
//   dunst itself sets (ratio_to_dunst_new: the service's rate to it); dunst_direct_per_s: the
//   same, each call replacing the connection's previous one. The sides take turns, the first
//   moving on by one each round, and each meets a cleared screen.
// BM_ServiceFootprint: the service's peak RSS and open descriptors after 1,000 and after 10,000
//   notifications.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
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

std::string const kHost = std::string(ONDREL_HOST_PROGRAM);

using ondrel::bench::RunQuiet;
using ondrel::bench::SpawnQuiet;

bool NotifyOnce(GDBusConnection* connection, char const* title) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.ondrel.Host", "/org/ondrel/Host", "org.ondrel.Host1", "Notify",
      g_variant_new("(ss@a{sv})", title, "3 of 7 tests passed", g_variant_new("a{sv}", nullptr)),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 30000, nullptr, nullptr);
  if (reply == nullptr)
    return false;
  g_variant_unref(reply);
  return true;
}

// The service, started for the bench on the desktop's bus with a configuration of its own.
class Service {
 public:
  Service() {
    char config[] = "/tmp/ondrel-bench-XXXXXX";
    if (mkdtemp(config) != nullptr) {
      mConfig = config;
      setenv("XDG_CONFIG_HOME", config, 1);
    }
    mConnection = ConnectToBus(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
    mPid = SpawnQuiet({kHost, "serve", "--idle-exit", "0"});
    for (int i = 0; i < 500 && mConnection != nullptr && !Owned(mConnection, "org.ondrel.Host");
         ++i) {
      usleep(10000);
    }
  }
  ~Service() {
    if (mPid > 0) {
      kill(mPid, SIGTERM);
      waitpid(mPid, nullptr, 0);
    }
    if (mConnection != nullptr)
      g_object_unref(mConnection);
    if (!mConfig.empty())
      RunQuiet({"/bin/rm", "-rf", mConfig});
  }
  bool up() const { return mConnection != nullptr && Owned(mConnection, "org.ondrel.Host"); }
  pid_t pid() const { return mPid; }

 private:
  std::string mConfig;
  GDBusConnection* mConnection = nullptr;
  pid_t mPid = -1;
};

void CloseAll() {
  RunQuiet({"/usr/bin/dunstctl", "close-all"});
}

void BM_NotifyThroughTheService(benchmark::State& state) {
  Service service;
  if (!service.up()) {
    state.SkipWithError("the service did not start (is there a session bus?)");
    return;
  }
  std::vector<std::string> const ours = {kHost, "notify", "Build finished", "3 of 7 tests passed"};
  std::vector<std::string> const theirs = {"/usr/bin/notify-send", "Build finished",
                                           "3 of 7 tests passed"};
  bool ok = RunQuiet(ours) && RunQuiet(theirs);
  std::vector<double> oursMs, theirsMs;
  for (auto _ : state) {
    auto start = Clock::now();
    ok = RunQuiet(ours) && ok;
    oursMs.push_back(Ms(Clock::now() - start));
    start = Clock::now();
    ok = RunQuiet(theirs) && ok;
    theirsMs.push_back(Ms(Clock::now() - start));
    state.PauseTiming();
    CloseAll();
    state.ResumeTiming();
  }
  if (!ok)
    state.SkipWithError("a run failed (is the notification daemon running?)");
  double const a = Percentile(oursMs, 0.5), b = Percentile(theirsMs, 0.5);
  state.counters["ondrel_host_median_ms"] = a;
  state.counters["notify_send_median_ms"] = b;
  state.counters["ratio"] = b > 0 ? a / b : 0;
}
BENCHMARK(BM_NotifyThroughTheService)->Iterations(40)->Unit(benchmark::kMillisecond);

// Each of `clients` threads makes kPerClient calls of `call` on its own connection; the
// notifications per second of all of them together, and each call's latency into `latencies`.
template <typename Call>
double Stream(std::vector<GDBusConnection*> const& connections, int perClient, Call call,
              std::vector<double>* latencies) {
  std::vector<std::vector<double>> each(connections.size());
  auto const start = Clock::now();
  std::vector<std::thread> threads;
  for (size_t c = 0; c < connections.size(); ++c) {
    threads.emplace_back([&, c] {
      guint32 id = 0;
      for (int n = 0; n < perClient; ++n) {
        auto const t0 = Clock::now();
        if (!call(connections[c], &id))
          return;
        each[c].push_back(Ms(Clock::now() - t0));
      }
    });
  }
  for (auto& t : threads)
    t.join();
  double const seconds = Ms(Clock::now() - start) / 1000;
  if (latencies != nullptr) {
    for (auto const& v : each)
      latencies->insert(latencies->end(), v.begin(), v.end());
  }
  return static_cast<double>(connections.size()) * perClient / seconds;
}

// dunst's own Notify; `replace` passes the id dunst gave this connection's previous one.
bool NotifyDunst(GDBusConnection* connection, guint32* id, bool replace) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susss@as@a{sv}i)", "bench", replace ? *id : 0, "", "Build finished",
                    "3 of 7 tests passed", g_variant_new("as", nullptr),
                    g_variant_new("a{sv}", nullptr), -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 30000, nullptr, nullptr);
  if (reply == nullptr)
    return false;
  g_variant_get(reply, "(u)", id);
  g_variant_unref(reply);
  return true;
}

void BM_StreamThroughTheService(benchmark::State& state) {
  int const clients = static_cast<int>(state.range(0));
  constexpr int kPerClient = 100;
  Service service;
  if (!service.up()) {
    state.SkipWithError("the service did not start (is there a session bus?)");
    return;
  }
  std::vector<GDBusConnection*> connections;
  for (int c = 0; c < clients; ++c)
    connections.push_back(ConnectToBus(std::getenv("DBUS_SESSION_BUS_ADDRESS")));
  std::string const loop =
      "for i in $(seq " + std::to_string(kPerClient) +
      "); do /usr/bin/notify-send 'Build finished' '3 of 7 tests passed'; done";
  auto const loops = [&](int count) {
    auto const start = Clock::now();
    std::vector<pid_t> shells;
    for (int c = 0; c < count; ++c)
      shells.push_back(SpawnQuiet({"/bin/sh", "-c", loop}));
    for (pid_t pid : shells)
      waitpid(pid, nullptr, 0);
    return count * kPerClient / (Ms(Clock::now() - start) / 1000);
  };
  std::vector<double> latencies;
  std::atomic<bool> ok{true};
  // The sides of a round, in the order they run in the first round; each round starts one
  // later, and every side meets a cleared screen.
  enum Side : size_t { kService, kLoops, kOneLoop, kDirectReplacing, kDirectNew, kSides };
  std::vector<double> rates[kSides];
  auto const run = [&](size_t side) {
    switch (side) {
      case kService:
        return Stream(
            connections, kPerClient,
            [&](GDBusConnection* connection, guint32*) {
              bool const sent = NotifyOnce(connection, "Build finished");
              ok = ok && sent;
              return sent;
            },
            &latencies);
      case kLoops:
        return loops(clients);
      case kOneLoop:
        return loops(1);
      default: {
        bool const replace = side == kDirectReplacing;
        return Stream(
            connections, kPerClient,
            [&](GDBusConnection* connection, guint32* id) {
              bool const sent = NotifyDunst(connection, id, replace);
              ok = ok && sent;
              return sent;
            },
            nullptr);
      }
    }
  };
  size_t round = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < kSides; ++i) {
      size_t const side = (round + i) % kSides;
      CloseAll();
      rates[side].push_back(run(side));
    }
    CloseAll();
    ++round;
  }
  for (GDBusConnection* connection : connections)
    g_object_unref(connection);
  if (!ok)
    state.SkipWithError("a Notify through the service or to dunst failed");
  double const ours = Percentile(rates[kService], 0.5);
  double const theirs = Percentile(rates[kLoops], 0.5);
  double const oneLoop = Percentile(rates[kOneLoop], 0.5);
  double const directNew = Percentile(rates[kDirectNew], 0.5);
  state.counters["service_per_s"] = ours;
  state.counters["notify_send_loop_per_s"] = theirs;
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
  state.counters["ratio_one_loop"] = oneLoop > 0 ? ours / oneLoop : 0;
  state.counters["dunst_direct_per_s"] = Percentile(rates[kDirectReplacing], 0.5);
  state.counters["dunst_new_per_s"] = directNew;
  state.counters["ratio_to_dunst_new"] = directNew > 0 ? ours / directNew : 0;
  state.counters["p50_ms"] = Percentile(latencies, 0.5);
  state.counters["p99_ms"] = Percentile(latencies, 0.99);
}
BENCHMARK(BM_StreamThroughTheService)->Arg(1)->Arg(8)->Iterations(5)->Unit(benchmark::kMillisecond);

long Status(pid_t pid, char const* key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string const prefix = std::string(key) + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(prefix, 0) == 0)
      return std::atol(line.c_str() + prefix.size());
  }
  return -1;
}

long Descriptors(pid_t pid) {
  long count = 0;
  GDir* dir = g_dir_open(("/proc/" + std::to_string(pid) + "/fd").c_str(), 0, nullptr);
  if (dir == nullptr)
    return -1;
  while (g_dir_read_name(dir) != nullptr)
    ++count;
  g_dir_close(dir);
  return count;
}

void BM_ServiceFootprint(benchmark::State& state) {
  Service service;
  if (!service.up()) {
    state.SkipWithError("the service did not start (is there a session bus?)");
    return;
  }
  GDBusConnection* connection = ConnectToBus(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
  bool ok = true;
  for (auto _ : state) {
    for (int n = 0; n < 1000; ++n)
      ok = NotifyOnce(connection, "Footprint") && ok;
    state.counters["peak_rss_kB_1k"] = static_cast<double>(Status(service.pid(), "VmHWM"));
    state.counters["fds_1k"] = static_cast<double>(Descriptors(service.pid()));
    for (int n = 1000; n < 10000; ++n)
      ok = NotifyOnce(connection, "Footprint") && ok;
    state.counters["peak_rss_kB_10k"] = static_cast<double>(Status(service.pid(), "VmHWM"));
    state.counters["fds_10k"] = static_cast<double>(Descriptors(service.pid()));
  }
  g_object_unref(connection);
  CloseAll();
  if (!ok)
    state.SkipWithError("a Notify through the service failed");
}
BENCHMARK(BM_ServiceFootprint)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
