// Spread of TMMTimer tick intervals: a 10 ms timer on the system service, 1,000 ticks,
// measured on the GUI thread where OnTimer runs.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <cmath>
#include <vector>

#include "playback/mm_timer.h"

static void BM_MMTimerSpread10ms(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<int64_t> stamps;
    // Room for the 1001 stamps at which the callback quits, giving 1000 intervals.
    stamps.reserve(1001);
    QElapsedTimer clock;
    QEventLoop loop;
    TMMTimer timer(nullptr, &SystemMMTimerDevice());
    // Kept off while the interval and callback are set, so no tick fires before the clock starts.
    timer.SetEnabled(false);
    timer.SetInterval(10);
    timer.SetOnTimer([&](TMMTimer*) {
      stamps.push_back(clock.nsecsElapsed());
      if (stamps.size() > 1000) loop.quit();
    });
    clock.start();
    timer.SetEnabled(true);
    loop.exec();
    timer.SetEnabled(false);
    std::vector<double> ms;
    // Differences of consecutive stamps in ms: stamps 0, 10.2e6 and 20.1e6 ns give 10.2 and 9.9.
    for (size_t i = 1; i < stamps.size(); ++i) ms.push_back((stamps[i] - stamps[i - 1]) / 1e6);
    double mean = 0;
    for (double v : ms) mean += v;
    mean /= ms.size();
    double var = 0;
    for (double v : ms) var += (v - mean) * (v - mean);
    const auto [lo, hi] = std::minmax_element(ms.begin(), ms.end());
    state.counters["mean_ms"] = mean;
    // Population standard deviation: the sum of squares is divided by the count, not the count
    // minus one.
    state.counters["stddev_ms"] = std::sqrt(var / ms.size());
    state.counters["min_ms"] = *lo;
    state.counters["max_ms"] = *hi;
  }
}
// A single iteration already spans 1000 ticks, about 10 s at 10 ms.
BENCHMARK(BM_MMTimerSpread10ms)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Created before any benchmark runs, so the QEventLoop each iteration executes has an
  // application.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
