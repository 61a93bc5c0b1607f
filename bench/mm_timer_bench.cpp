// TMMTimer on the system service: a 10 ms timer, 2,000 ticks measured on the GUI thread where
// OnTimer runs.  Reports the deviation of each interval from the period (p50, p99, max) and the
// ticks lost (an interval of 1.5 periods or more counts the periods it spans, less one).
// Targets: no tick lost, p99 deviation at most 1 ms.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <cmath>
#include <vector>

#include "playback/mm_timer.h"

namespace {
constexpr int kTicks = 2000;
constexpr double kPeriodMs = 10.0;

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
  return values[index];
}
}  // namespace

static void BM_MMTimer10ms(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<int64_t> stamps;
    stamps.reserve(kTicks + 1);
    QElapsedTimer clock;
    QEventLoop loop;
    TMMTimer timer(nullptr, &SystemMMTimerDevice());
    timer.SetEnabled(false);
    timer.SetInterval(static_cast<uint32_t>(kPeriodMs));
    timer.SetOnTimer([&](TMMTimer*) {
      stamps.push_back(clock.nsecsElapsed());
      if (stamps.size() > kTicks) loop.quit();
    });
    clock.start();
    timer.SetEnabled(true);
    loop.exec();
    timer.SetEnabled(false);

    std::vector<double> deviation;
    double lost = 0;
    for (size_t i = 1; i < stamps.size(); ++i) {
      const double interval = (stamps[i] - stamps[i - 1]) / 1e6;
      deviation.push_back(std::fabs(interval - kPeriodMs));
      if (interval >= 1.5 * kPeriodMs) lost += std::round(interval / kPeriodMs) - 1;
    }
    state.counters["p50_dev_ms"] = Percentile(deviation, 0.50);
    state.counters["p99_dev_ms"] = Percentile(deviation, 0.99);
    state.counters["max_dev_ms"] = *std::max_element(deviation.begin(), deviation.end());
    state.counters["lost_ticks"] = lost;
  }
}
BENCHMARK(BM_MMTimer10ms)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
