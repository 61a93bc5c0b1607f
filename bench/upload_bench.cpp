// Uploads as a new user runs them: build/zebl-display is started from a copy in a temporary
// folder with default settings (the log on, written to the day's log file) and its TCP server
// link, and a host in this process uploads a 16 MiB video in 1,024-byte blocks:
//  - block by block, each block answered by the generic reply;
//  - with a window of 8 blocks (set by the extended information request), one frame per write,
//    as a windowed host writes them;
// beside a plain socket copy of the same bytes, and a raw ping-pong: a bare echo thread that
// reads each block frame and answers it with one reply-sized write, the floor of any display
// that answers block by block (two wake-ups and the loopback path per block).  Counters: the
// display's CPU time per KiB of payload (from /proc/PID/stat; for the ping-pong, the echo
// thread's own CPU time) and the wall time as a ratio of the raw copy's.
// Targets: at most 10 us of display CPU per KiB; at most 3 x the raw copy's wall time; the
// windowed upload no slower than block by block.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <memory>
#include <thread>
#include <vector>

#include "bench_measures.h"
#include "program_under_test.h"

namespace {

using namespace bench;

constexpr int kFileSize = 16 * 1024 * 1024;
constexpr int kBlocks = kFileSize / kBlock;
constexpr int kWindow = 8;

double g_rawCopySeconds = 0;  // set by BM_RawSocketCopy, which runs first

// The real program serving its TCP server link.
class Display {
 public:
  Display()
      : port_(FreePort()),
        program_(QString("Lang=english\r\nComKind=2\r\nServerPort=%1\r\n").arg(port_)) {}
  // Connects the host; false when the display never listened.
  bool Connect(QTcpSocket& host) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000) {
      host.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
      if (host.waitForConnected(500)) {
        host.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return true;
      }
      host.abort();
      QThread::msleep(50);
    }
    return false;
  }
  double CpuSeconds() const { return program_.CpuSeconds(); }

 private:
  int port_;
  ProgramUnderTest program_;
};

// Reads until `count` more bytes came; false on a 30 s silence.
bool Receive(QTcpSocket& host, qint64 count) {
  while (count > 0) {
    if (host.bytesAvailable() == 0 && !host.waitForReadyRead(30000)) return false;
    count -= host.readAll().size();
  }
  return true;
}

// The frames of the 16 MiB upload, block 0 first.
std::vector<QByteArray> UploadFrames() {
  const QByteArray content(kFileSize, '\x5A');
  std::vector<QByteArray> frames;
  frames.reserve(kBlocks);
  for (uint32_t i = 0; i < kBlocks; ++i) frames.push_back(VideoBlockFrame(i, kBlocks, content));
  return frames;
}

// `client` connected over loopback to `server`, which listens for it; the accepted end.
std::unique_ptr<QTcpSocket> ConnectLoopback(QTcpServer& server, QTcpSocket& client) {
  server.listen(QHostAddress::LocalHost);
  client.connectToHost(QHostAddress::LocalHost, server.serverPort());
  client.waitForConnected(5000);
  server.waitForNewConnection(5000);
  return std::unique_ptr<QTcpSocket>(server.nextPendingConnection());
}

void Upload(benchmark::State& state, bool windowed) {
  const std::vector<QByteArray> frames = UploadFrames();
  for (auto _ : state) {
    state.PauseTiming();
    Display display;
    QTcpSocket host;
    if (!display.Connect(host)) {
      state.SkipWithError("the display never listened");
      return;
    }
    if (windowed) {
      host.write(WindowRequest(kWindow));
      if (!WindowAnswered(host, kWindow)) {
        state.SkipWithError("no answer to the window request");
        return;
      }
    }
    const double cpuBefore = display.CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    state.ResumeTiming();
    for (int i = 0; i < kBlocks; ++i) {
      host.write(frames[i]);
      host.flush();
      const bool last = i == kBlocks - 1;
      qint64 answer = kGenericReplySize;
      if (windowed) {
        if (i % kWindow != kWindow - 1 && !last) continue;
        answer = kTokenSize;
      }
      if (!Receive(host, answer)) {
        state.SkipWithError("the display stopped answering");
        return;
      }
    }
    state.PauseTiming();
    const double seconds = wall.nsecsElapsed() / 1e9;
    const double cpu = display.CpuSeconds() - cpuBefore;
    state.counters["display_cpu_us_per_KiB"] = cpu * 1e6 / (kFileSize / 1024.0);
    if (g_rawCopySeconds > 0) state.counters["x_raw_copy"] = seconds / g_rawCopySeconds;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_RawSocketCopy(benchmark::State& state) {
  const QByteArray content(kFileSize, '\x5A');
  double best = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QTcpServer server;
    QTcpSocket sender;
    std::unique_ptr<QTcpSocket> receiver = ConnectLoopback(server, sender);
    qint64 received = 0;
    QElapsedTimer wall;
    wall.start();
    state.ResumeTiming();
    for (int i = 0; i < kBlocks; ++i)
      sender.write(content.constData() + qint64{i} * kBlock, kBlock);
    while (received < kFileSize) {
      sender.flush();
      if (receiver->bytesAvailable() == 0) receiver->waitForReadyRead(100);
      received += receiver->readAll().size();
    }
    const double seconds = wall.nsecsElapsed() / 1e9;
    if (best == 0 || seconds < best) best = seconds;
  }
  g_rawCopySeconds = best;
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

// CPU time of the calling thread, in seconds.
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Reads exactly `count` bytes from a blocking descriptor; false on end or error.
bool ReadExactly(int fd, char* buffer, size_t count) {
  while (count > 0) {
    const ssize_t n = ::read(fd, buffer, count);
    if (n <= 0) return false;
    buffer += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// The same frames as the block-by-block upload, each answered by a bare echo thread with one
// reply of the generic reply's size: one read and one write per block, no parsing, no file.
void BM_RawPingPong(benchmark::State& state) {
  const std::vector<QByteArray> frames = UploadFrames();
  for (auto _ : state) {
    state.PauseTiming();
    // Loopback TCP, as the display is reached; the echo side as a bare blocking descriptor.
    QTcpServer server;
    QTcpSocket host;
    std::unique_ptr<QTcpSocket> accepted = ConnectLoopback(server, host);
    host.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    accepted->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const int echoFd = ::dup(static_cast<int>(accepted->socketDescriptor()));
    accepted->abort();
    ::fcntl(echoFd, F_SETFL, ::fcntl(echoFd, F_GETFL) & ~O_NONBLOCK);  // Qt left it non-blocking
    double echoCpu = 0;
    std::thread echo([&] {
      const double before = ThreadCpuSeconds();
      std::vector<char> buffer(4096);
      const char reply[kGenericReplySize] = {};
      for (const QByteArray& frame : frames) {
        if (!ReadExactly(echoFd, buffer.data(), static_cast<size_t>(frame.size()))) break;
        if (::send(echoFd, reply, sizeof reply, MSG_NOSIGNAL) != sizeof reply) break;
      }
      echoCpu = ThreadCpuSeconds() - before;
    });
    QElapsedTimer wall;
    wall.start();
    state.ResumeTiming();
    bool answered = true;
    for (int i = 0; i < kBlocks && answered; ++i) {
      host.write(frames[i]);
      host.flush();
      answered = Receive(host, kGenericReplySize);
    }
    state.PauseTiming();
    const double seconds = wall.nsecsElapsed() / 1e9;
    ::shutdown(echoFd, SHUT_RDWR);
    echo.join();
    ::close(echoFd);
    if (!answered) {
      state.SkipWithError("the echo stopped answering");
      return;
    }
    state.counters["display_cpu_us_per_KiB"] = echoCpu * 1e6 / (kFileSize / 1024.0);
    if (g_rawCopySeconds > 0) state.counters["x_raw_copy"] = seconds / g_rawCopySeconds;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_UploadBlockByBlock(benchmark::State& state) {
  Upload(state, false);
}
void BM_UploadWindow8OneFramePerWrite(benchmark::State& state) {
  Upload(state, true);
}

BENCHMARK(BM_RawSocketCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawPingPong)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UploadBlockByBlock)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UploadWindow8OneFramePerWrite)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
