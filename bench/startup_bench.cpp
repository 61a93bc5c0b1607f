// Start-up as a user runs it: build/zebl-display from a copy in a temporary folder with its
// TCP server link; the time from starting the process to the first accepted connection, and
// the resident memory once it has idled for two seconds (from /proc/PID/status).
// Targets: serving within 300 ms; idle memory within 80 MB.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include "bench_measures.h"
#include "program_under_test.h"

namespace {

using namespace bench;

void BM_StartToServing(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const int port = FreePort();
    state.ResumeTiming();
    ProgramUnderTest display(QString("Lang=english\r\nComKind=2\r\nServerPort=%1\r\n").arg(port));
    bool serving = false;
    while (!serving && display.MsSinceStart() < 30000) {
      QTcpSocket probe;
      probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
      serving = probe.waitForConnected(100);
      if (!serving) QThread::msleep(2);
    }
    state.PauseTiming();
    if (!serving) {
      state.SkipWithError("the display never listened");
      return;
    }
    state.counters["start_to_serving_ms"] = display.MsSinceStart();
    QThread::msleep(2000);
    state.counters["idle_rss_MB"] = StatusMegabytes(display.Pid(), "VmRSS:");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartToServing)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
