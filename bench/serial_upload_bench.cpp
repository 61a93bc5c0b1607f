// A windowed upload over a serial line as fast as a real one: build/line-pacer joins two
// pseudo-terminals at the pace of a 115,200-baud 8N1 line (11,520 bytes a second each way),
// the real program serves one end as its host serial line with default settings, and a host
// in this process uploads a 128 KiB video on the other end with a window of 8 blocks.
// Counter: payload bytes a second as a share of the line's rate.  Target: at least 97 %.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSerialPort>
#include <vector>

#include "program_under_test.h"

namespace {

using namespace bench;

constexpr int kBaud = 115200;
constexpr double kLineBytesPerSecond = kBaud / 10.0;
constexpr int kFileSize = 128 * 1024;
constexpr int kBlocks = kFileSize / kBlock;
constexpr int kWindow = 8;
constexpr int kBaudIndex115200 = 6;  // BaudRate1's index of 115,200 baud

// Reads until `count` more bytes came; false on a 30 s silence.
bool Receive(QSerialPort& host, qint64 count) {
  while (count > 0) {
    if (host.bytesAvailable() == 0 && !host.waitForReadyRead(30000)) return false;
    count -= host.readAll().size();
  }
  return true;
}

// Writes everything, pumping the port until it has gone to the line.
bool Send(QSerialPort& host, const QByteArray& bytes) {
  if (host.write(bytes) != bytes.size()) return false;
  while (host.bytesToWrite() > 0) {
    if (!host.waitForBytesWritten(30000)) return false;
  }
  return true;
}

void BM_SerialUploadWindow8(benchmark::State& state) {
  const QByteArray content(kFileSize, '\x5A');
  std::vector<QByteArray> frames;
  for (uint32_t i = 0; i < kBlocks; ++i) frames.push_back(VideoBlockFrame(i, kBlocks, content));
  for (auto _ : state) {
    state.PauseTiming();
    QProcess pacer;
    pacer.start(QStringLiteral(ZEBL_BINARY_DIR) + "/line-pacer",
                {"--baud", QString::number(kBaud)});
    if (!pacer.waitForReadyRead(10000)) {
      state.SkipWithError("line-pacer did not start");
      return;
    }
    const QStringList ends = QString::fromLatin1(pacer.readLine().trimmed()).split(' ');
    if (ends.size() != 2) {
      state.SkipWithError("line-pacer gave no devices");
      return;
    }
    ProgramUnderTest display(QString("Lang=english\r\nComKind=0\r\nPortUse1=%1\r\nBaudRate1=%2\r\n")
                                 .arg(ends[0])
                                 .arg(kBaudIndex115200));
    QSerialPort host(ends[1]);
    host.setBaudRate(kBaud);
    if (!host.open(QIODevice::ReadWrite)) {
      state.SkipWithError("the host end did not open");
      return;
    }
    // The display opens its port at start; ask until it answers.
    bool answered = false;
    for (int tries = 0; tries < 30 && !answered; ++tries) {
      Send(host, WindowRequest(kWindow));
      answered = host.waitForReadyRead(1000);
    }
    if (!answered || !WindowAnswered(host, kWindow)) {
      state.SkipWithError("no answer to the window request");
      return;
    }
    // Requests sent before the display opened its port may still be answered: a line quiet
    // for 300 ms has none left.
    while (host.waitForReadyRead(300)) host.readAll();
    QElapsedTimer wall;
    wall.start();
    state.ResumeTiming();
    for (int first = 0; first < kBlocks; first += kWindow) {
      QByteArray window;
      for (int i = first; i < kBlocks && i < first + kWindow; ++i) window += frames[i];
      if (!Send(host, window) || !Receive(host, kTokenSize)) {
        state.SkipWithError("the display stopped answering");
        return;
      }
    }
    state.PauseTiming();
    const double seconds = wall.nsecsElapsed() / 1e9;
    state.counters["payload_share_of_line"] = kFileSize / seconds / kLineBytesPerSecond;
    pacer.terminate();
    pacer.waitForFinished(5000);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SerialUploadWindow8)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
