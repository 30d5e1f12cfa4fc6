// ondrel-host notify against notify-send, each as a whole process (start, load, initialize,
// preferences, localization, D-Bus, exit) to the same notification daemon. The two run
// alternately so that drift of the machine or of the daemon hits both alike; the counters give
// the median of each and their ratio (ondrel-host / notify-send).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
  std::string const host = std::string(ONDREL_BINARY_DIR) + "/ondrel-host";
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

}  // namespace

BENCHMARK_MAIN();
