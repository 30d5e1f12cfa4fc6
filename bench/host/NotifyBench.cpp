// ondrel-host notify against notify-send, each as a whole process (start, load, initialize,
// preferences, localization, D-Bus, exit) to the same notification daemon. The two run
// alternately so that drift of the machine or of the daemon hits both alike; the counters give
// the median of each and their ratio (ondrel-host / notify-send).
//
// BM_NotifyWithStoredPreferences: the host's start with an empty preferences database and with
// one of 50,000 stored preferences, alternately, on the terminal (no D-Bus, whose own spread
// would hide the difference). With ONDREL_BENCH_OTHER_HOST naming another build's ondrel-host,
// that one runs in the same rotation (counters other_*), for before/after figures.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/host/BenchProcess.h"

namespace {

using ondrel::bench::RunQuiet;

double TimedRunMs(std::vector<std::string> const& argv, bool& ok) {
  auto const start = std::chrono::steady_clock::now();
  ok = RunQuiet(argv) && ok;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t const n = v.size();
  return n == 0 ? 0 : (n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

void BM_NotifyWholeProcess(benchmark::State& state) {
  char config[] = "/tmp/ondrel-bench-XXXXXX";
  if (mkdtemp(config) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  setenv("XDG_CONFIG_HOME", config, 1);
  std::string const host = std::string(ONDREL_HOST_PROGRAM);
  std::vector<std::string> const ours = {
      host, "notify", "--title", "Build finished", "--message", "3 of 7 tests passed"};
  std::vector<std::string> const theirs = {"/usr/bin/notify-send", "Build finished",
                                           "3 of 7 tests passed"};
  // One unmeasured run each creates the preferences database and warms the caches.
  bool ok = RunQuiet(ours) && RunQuiet(theirs);
  std::vector<double> oursMs, theirsMs;
  for (auto _ : state) {
    oursMs.push_back(TimedRunMs(ours, ok));
    theirsMs.push_back(TimedRunMs(theirs, ok));
    state.PauseTiming();
    RunQuiet({"/usr/bin/dunstctl", "close-all"});
    state.ResumeTiming();
  }
  if (!ok)
    state.SkipWithError("a run failed (is the notification daemon running?)");
  double const a = Median(oursMs), b = Median(theirsMs);
  state.counters["ondrel_host_median_ms"] = a;
  state.counters["notify_send_median_ms"] = b;
  state.counters["ratio"] = b > 0 ? a / b : 0;
  RunQuiet({"/bin/rm", "-rf", config});
}
BENCHMARK(BM_NotifyWholeProcess)->Iterations(20)->Unit(benchmark::kMillisecond);

// A configuration folder below base whose database holds `count` preferences, written through
// the host's own session.
bool FillPreferences(std::string const& host, std::string const& folder, int count) {
  std::string const input = folder + ".input";
  FILE* out = std::fopen(input.c_str(), "w");
  if (out == nullptr)
    return false;
  auto const command = [out](char const* message, std::string const& body) {
    std::fprintf(out,
                 "<command><targetID>ZelPrefs_CoreExt</targetID><message>%s</message><xmlData>"
                 "<zelprefs><appID>com.example.bench</appID>%s</zelprefs></xmlData></command>\n",
                 message, body.c_str());
  };
  for (int i = 0; i < count; ++i) {
    command("SetValue", "<key>preference" + std::to_string(i) + "</key><value>value " +
                            std::to_string(i) + "</value><persist>true</persist>");
  }
  command("Save", "");
  std::fclose(out);
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  bool const ok = RunQuiet({host, "--terminal", "session"}, input.c_str()) &&
                  RunQuiet({host, "prefs", "set", "showNotifications", "true"});
  std::remove(input.c_str());
  return ok;
}

void BM_NotifyWithStoredPreferences(benchmark::State& state) {
  char base[] = "/tmp/ondrel-bench-XXXXXX";
  if (mkdtemp(base) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string const empty = std::string(base) + "/empty";
  std::string const full = std::string(base) + "/full";
  std::string const ours = std::string(ONDREL_HOST_PROGRAM);
  char const* other = std::getenv("ONDREL_BENCH_OTHER_HOST");
  std::vector<std::string> hosts = {ours};
  if (other != nullptr && other[0] != '\0')
    hosts.push_back(other);
  bool ok = FillPreferences(ours, empty, 0) && FillPreferences(ours, full, 50000);
  // Run 2h: host h on the empty database, 2h + 1: on the full one.
  std::vector<std::vector<double>> ms(hosts.size() * 2);
  auto const notify = [&](size_t h, std::string const& folder) {
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    return TimedRunMs({hosts[h], "--terminal", "notify", "--title", "Build finished", "--message",
                       "3 of 7 tests passed"},
                      ok);
  };
  for (size_t h = 0; h < hosts.size(); ++h) {  // unmeasured: caches
    notify(h, empty);
    notify(h, full);
  }
  // The rotation starts one run later each round, so that no run always follows the same one.
  size_t round = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < ms.size(); ++i) {
      size_t const run = (round + i) % ms.size();
      ms[run].push_back(notify(run / 2, run % 2 == 0 ? empty : full));
    }
    ++round;
  }
  if (!ok)
    state.SkipWithError("a run failed");
  char const* const names[] = {"", "other_"};
  for (size_t h = 0; h < hosts.size(); ++h) {
    double const a = Median(ms[2 * h]), b = Median(ms[2 * h + 1]);
    std::string const prefix = names[h];
    state.counters[prefix + "empty_median_ms"] = a;
    state.counters[prefix + "50k_median_ms"] = b;
    state.counters[prefix + "ratio"] = a > 0 ? b / a : 0;
  }
  RunQuiet({"/bin/rm", "-rf", base});
}
BENCHMARK(BM_NotifyWithStoredPreferences)->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
