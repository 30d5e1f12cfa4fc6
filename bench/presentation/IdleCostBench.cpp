// Idle cost of the notification thread: with nothing showing it should wake about once a
// second (its keep-alive) and use no measurable CPU. Each iteration idles for `seconds` of wall
// time; the counters report wake-ups per second and CPU seconds per wall second of the whole
// process (whose only other thread sleeps in this benchmark).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

#include <cstdlib>

#include "presentation/GSProcessInfoAdditions.h"
#include "presentation/GtkThread.h"
#include "presentation/NotificationThread.h"
#include "presentation/TrayNotificationController.h"

namespace {

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](timeval const& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_IdleNotificationThread(benchmark::State& state) {
  double const seconds = static_cast<double>(state.range(0));
  ondrel::internal::NotificationThread thread;
  thread.start();
  unsigned long wakes = 0;
  double cpu = 0;
  double wall = 0;
  for (auto _ : state) {
    unsigned long const wakesBefore = thread.wakeCount();
    double const cpuBefore = ProcessCpuSeconds();
    auto const start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu += ProcessCpuSeconds() - cpuBefore;
    wakes += thread.wakeCount() - wakesBefore;
  }
  thread.join();
  state.counters["wakeups_per_s"] = wakes / wall;
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_IdleNotificationThread)
    ->Arg(10)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The whole desktop controller configured (GTK thread, notification thread, panel loaded but
// hidden, session-bus connection) and idle. Needs a display; the style files are taken from
// $ONDREL_RESOURCE_DIR.
void BM_IdleDesktopController(benchmark::State& state) {
  setenv("ONDREL_SYSTEM_VERSION", "10.7.0", 1);
  NotificationControllerContext context;
  context.compareWithSystemVersion = &GSProcessInfoAdditions::compareWithSystemVersion;
  auto controller = TrayNotificationController::makeDesktop(context);
  if (!controller || !controller->initWithName("Plenora", 10, "TrayNotificationView")) {
    state.SkipWithError("no display or no style files");
    for (auto _ : state) {
    }
    return;
  }
  double const seconds = static_cast<double>(state.range(0));
  double cpu = 0;
  double wall = 0;
  for (auto _ : state) {
    double const cpuBefore = ProcessCpuSeconds();
    auto const start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu += ProcessCpuSeconds() - cpuBefore;
  }
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_IdleDesktopController)
    ->Arg(10)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
