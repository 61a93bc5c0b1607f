// A soak of the real program: a host floods build/zebl-display for ZEBL_FLOOD_SECONDS (default
// 10) with commands it handles slowly (board parameters, each waiting 100 ms for the board it
// lacks here) between link tests carrying a kilobyte, over its TCP server link and over UDP,
// as fast as the link takes them; the display's replies are read and dropped.  Counters: the
// display's resident memory before (start_rss_MB) and its peak over the flood (peak_rss_MB,
// VmHWM), and the megabytes the host got written (sent_MB).  The peak should stay near the
// start however long the flood runs.  ZEBL_BENCH_DISPLAY=path measures another build.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "bench_measures.h"
#include "program_under_test.h"

namespace {

using namespace bench;
using Clock = std::chrono::steady_clock;

int FreeTcpPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

int FreeUdpPort() {
  QUdpSocket probe;
  probe.bind(QHostAddress::LocalHost, 0);
  return probe.localPort();
}

double FloodSeconds() {
  const double s = qEnvironmentVariable("ZEBL_FLOOD_SECONDS", "10").toDouble();
  return s > 0 ? s : 10;
}

// One slow command, then 20 link tests of a kilobyte: about 20 KiB the display needs 100 ms
// for, so any host outruns it.  Frame by frame: over UDP each goes as a datagram of its own.
std::vector<QByteArray> FloodRound() {
  const uint8_t parameters[7] = {};
  std::vector<QByteArray> round{BuildLinkFrame(1, CmdBoardParameters, parameters, 7, false, false)};
  const QByteArray data(1000, '\x55');
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.constData());
  for (int i = 0; i < 20; ++i)
    round.push_back(BuildLinkFrame(1, CmdLinkTest, bytes, 1000, false, false));
  return round;
}

sockaddr_in Loopback(int port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return to;
}

// The display's program with its host link as `mainKeys` says, once it serves (a TCP probe
// connects, or for UDP once it has run a second).
struct Display {
  explicit Display(const QString& mainKeys, int tcpPort) : program(mainKeys) {
    for (int i = 0; tcpPort > 0 && i < 300; ++i) {
      QTcpSocket probe;
      probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(tcpPort));
      if (probe.waitForConnected(100)) return;
      QThread::msleep(20);
    }
    if (tcpPort <= 0) QThread::msleep(1000);
  }
  ProgramUnderTest program;
};

// Samples the display's peak (VmHWM) while `flood` runs until the deadline.
template <typename Flood>
void Soak(benchmark::State& state, Display& display, Flood flood) {
  const qint64 pid = display.program.Pid();
  state.counters["start_rss_MB"] = StatusMegabytes(pid, "VmRSS:");
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(FloodSeconds() * 1000));
  const double sent = flood(deadline);
  state.counters["sent_MB"] = sent / (1024 * 1024);
  state.counters["peak_rss_MB"] = StatusMegabytes(pid, "VmHWM:");
}

void BM_TcpFlood(benchmark::State& state) {
  for (auto _ : state) {
    const int port = FreeTcpPort();
    Display display(QString("Lang=english\r\nComKind=2\r\nServerPort=%1\r\n").arg(port), port);
    Soak(state, display, [port](Clock::time_point deadline) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      const sockaddr_in to = Loopback(port);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return 0.0;
      std::atomic<bool> stop{false};
      std::thread drain([&] {  // the replies, read and dropped
        char buffer[65536];
        while (!stop) {
          pollfd p{fd, POLLIN, 0};
          if (::poll(&p, 1, 50) > 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
        }
      });
      QByteArray round;
      for (const QByteArray& frame : FloodRound()) round += frame;
      double sent = 0;
      qsizetype at = 0;
      while (Clock::now() < deadline) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 50) <= 0) continue;  // held back by the display: wait
        const ssize_t n = ::send(fd, round.constData() + at, static_cast<size_t>(round.size() - at),
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN) break;
        if (n > 0) {
          sent += static_cast<double>(n);
          at = (at + n) % round.size();
        }
      }
      stop = true;
      drain.join();
      ::close(fd);
      return sent;
    });
  }
}

void BM_UdpFlood(benchmark::State& state) {
  for (auto _ : state) {
    const int displayPort = FreeUdpPort();
    const int hostPort = FreeUdpPort();
    // The host: bound to the port the display answers, so its replies are taken and dropped.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in own = Loopback(hostPort);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&own), sizeof own);
    Display display(QString("Lang=english\r\nComKind=3\r\nUDPIPAddress=127.0.0.1\r\n"
                            "Main_DSP_PORT=%1\r\nMain_SRC_PORT=%2\r\n")
                        .arg(displayPort)
                        .arg(hostPort),
                    0);
    Soak(state, display, [&](Clock::time_point deadline) {
      const sockaddr_in to = Loopback(displayPort);
      const std::vector<QByteArray> round = FloodRound();
      double sent = 0;
      char buffer[65536];
      for (size_t i = 0; Clock::now() < deadline; i = (i + 1) % round.size()) {
        const ssize_t n = ::sendto(fd, round[i].constData(), static_cast<size_t>(round[i].size()),
                                   0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (n > 0) sent += static_cast<double>(n);
        while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
      }
      return sent;
    });
    ::close(fd);
  }
}

BENCHMARK(BM_TcpFlood)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_UdpFlood)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
