// What one event costs the display as connections add up: build/zebl-display is started from a
// copy in a temporary folder with its TCP server link open (no board), and its processor time
// is read from the kernel's per-thread run times (nanoseconds), its idle rate over the same
// span subtracted.
//
// BM_LinkTestReplyCpu/idle_connections:N: N hosts connect and stay silent, then one more host
// sends kLinkTests link tests one after another, each the next as soon as its reply came.
// Counter: display CPU per reply (us).  Target: beside 1,000 and 4,000 connections within 3x
// of beside none.
//
// BM_IdleCpu/idle_connections:N: N hosts connect and stay silent; the display's processor time
// over kIdleSpanMs with nothing to do.  Counter: percent of one core.  Target: beside 4,000
// within 3 %: a pass of the loop looks only at what became readable, never at every host.
//
// BM_AcceptCpu: hosts connect in bursts of kBurst (each burst waited for until the display
// has taken every connection of it) up to kAcceptHosts: four descriptors each (the connection,
// its reset watch and two kept for its files), as many as fit under a hard limit of 20,000.
// Counters: display CPU per accepted host for hosts 1-500 and for hosts 4,401-4,900 (ms).
// Target: the later within 3x of the first.
//
// BM_OpenDescriptorCount/descriptors:N/listing:L: what counting the open descriptors costs in
// this process with N open, by the folder's size where the kernel gives it (L 0) and by the
// listing (L 1), which kernels before 6.2 leave as the only way.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QTcpServer>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "bench_measures.h"
#include "platform/descriptor_limit.h"
#include "program_under_test.h"

namespace connection_cost_bench {

using namespace bench;
using Clock = std::chrono::steady_clock;

constexpr int kLinkTests = 20000;
constexpr int kConnectWaitMs = 30000;  // for the display to listen after its start
constexpr int kTakenWaitMs = 30000;    // for the display to take a burst of hosts
constexpr int kIdleSpanMs = 1000;      // over which the display's idle rate is measured
constexpr int kBurst = 25;             // hosts that connect at once (below the listen backlog)
constexpr int kAcceptHosts = 4900;
constexpr int kFirstRange = 500;  // hosts 1-500 ...
constexpr int kLastRange = 4400;  // ... and hosts 4,401-4,900 are measured
// Descriptors the display holds per host (its socket and the one that tells a reset from a
// close) and keeps free per host (an upload, a read), and what it may hold for itself.
constexpr int kDescriptorsPerHost = 4;
constexpr rlim_t kDisplayLimit = kAcceptHosts * kDescriptorsPerHost + 2000;

// The run time of every thread of process `pid` so far, ns (the first field of each thread's
// schedstat): finer than the clock ticks of /proc/PID/stat, which a few ms of work hide in.
double ProcessCpuNs(qint64 pid) {
  const QString tasks = QString("/proc/%1/task").arg(pid);
  double total = 0;
  for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile stat(tasks + '/' + task + "/schedstat");
    if (!stat.open(QIODevice::ReadOnly)) continue;
    total += stat.readAll().split(' ').value(0).toDouble();
  }
  return total;
}

// The hosts that wait in the kernel's queue of the display's listening socket on `port` for
// the display to take them (the receive queue of a listening socket in /proc/net/tcp and tcp6);
// -1 when the socket is not found.
int HostsWaitingAt(int port) {
  const QByteArray local = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
  for (const char* table : {"/proc/net/tcp6", "/proc/net/tcp"}) {
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly)) continue;
    file.readLine();  // the heading
    while (!file.atEnd()) {
      // sl local_address rem_address st tx_queue:rx_queue ...
      const QList<QByteArray> fields = file.readLine().simplified().split(' ');
      if (fields.size() < 5 || fields[3] != "0A") continue;  // listening only
      if (!fields[1].endsWith(":" + local)) continue;
      return fields[4].split(':').value(1).toInt(nullptr, 16);
    }
  }
  return -1;
}

// A host's socket connected to the display on loopback; -1 when it never listened.
int Connect(int port) {
  const Clock::time_point start = Clock::now();
  while (MsSince(start) < kConnectWaitMs) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return fd;
    }
    ::close(fd);
    // The display is still starting: its server is not listening yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

// Sends `bytes` and reads exactly `reply.size()` bytes back; false when they differ or the
// link closed.
bool RoundTrip(int fd, const QByteArray& bytes, const QByteArray& reply) {
  if (::send(fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL) !=
      bytes.size())
    return false;
  char got[64];
  qsizetype have = 0;
  while (have < reply.size()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kReplyWait) <= 0) return false;
    const ssize_t n = ::recv(fd, got + have, static_cast<size_t>(reply.size() - have), 0);
    if (n <= 0) return false;
    have += n;
  }
  return QByteArray(got, have) == reply;
}

// The display with its server link on a free port, and the hosts' sockets, closed at the end.
struct DisplayWithHosts {
  DisplayWithHosts()
      : display(QString("Lang=english\r\nComKind=2\r\nServerPort=%1\r\n").arg(port)) {}
  ~DisplayWithHosts() {
    for (int fd : hosts) ::close(fd);
  }
  // Connects `count` more hosts and waits until the display has taken all of them (none waits
  // in the listening socket's queue); false when one could not connect or they were not taken
  // in time.
  bool AddHosts(int count) {
    for (int i = 0; i < count; ++i) {
      const int fd = Connect(port);
      if (fd < 0) return false;
      hosts.push_back(fd);
    }
    const Clock::time_point start = Clock::now();
    while (HostsWaitingAt(port) != 0) {
      if (MsSince(start) > kTakenWaitMs) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }
  // Connects `count` more hosts, kBurst at a time, each burst taken before the next.
  bool AddHostsInBursts(int count) {
    for (int added = 0; added < count; added += kBurst) {
      if (!AddHosts(std::min(kBurst, count - added))) return false;
    }
    return true;
  }
  // The display's idle processor time per ms of wall time, ns.
  double IdleNsPerMs() const {
    const double cpu = ProcessCpuNs(display.Pid());
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(kIdleSpanMs));
    return (ProcessCpuNs(display.Pid()) - cpu) / MsSince(start);
  }

  const int port = FreePort();
  ProgramUnderTest display;
  std::vector<int> hosts;
};

void BM_LinkTestReplyCpu(benchmark::State& state) {
  const int idle = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    DisplayWithHosts run;
    const int tester = Connect(run.port);
    if (tester < 0 || !RoundTrip(tester, kLinkTest, kLinkTestReply)) {
      state.SkipWithError("the display never answered a link test");
      return;
    }
    run.hosts.push_back(tester);
    if (!run.AddHostsInBursts(idle)) {
      state.SkipWithError("the display did not take the idle hosts");
      return;
    }
    const double idleRate = run.IdleNsPerMs();
    state.ResumeTiming();

    const double cpuBefore = ProcessCpuNs(run.display.Pid());
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kLinkTests; ++i) {
      if (!RoundTrip(tester, kLinkTest, kLinkTestReply)) {
        state.SkipWithError("a link test went unanswered");
        return;
      }
    }
    const double spentNs = ProcessCpuNs(run.display.Pid()) - cpuBefore - idleRate * MsSince(start);

    state.PauseTiming();
    state.counters["display_us_per_reply"] = spentNs / 1000 / kLinkTests;
    state.counters["idle_connections"] = idle;
    state.ResumeTiming();
  }
}

BENCHMARK(BM_LinkTestReplyCpu)
    ->ArgName("idle_connections")
    ->Arg(0)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_IdleCpu(benchmark::State& state) {
  const int idle = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    DisplayWithHosts run;
    if (!run.AddHosts(1)) {
      state.SkipWithError("the display never took a host");
      return;
    }
    if (!run.AddHostsInBursts(idle - 1)) {
      state.SkipWithError("the display did not take the idle hosts");
      return;
    }
    state.ResumeTiming();
    const double nsPerMs = run.IdleNsPerMs();
    state.PauseTiming();
    state.counters["display_core_percent"] = nsPerMs / 1e6 * 100;
    state.counters["idle_connections"] = idle;
    state.ResumeTiming();
  }
}

BENCHMARK(BM_IdleCpu)
    ->ArgName("idle_connections")
    ->Arg(1)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_AcceptCpu(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    DisplayWithHosts run;
    // Connected first, so the display is up and listening before anything is measured.
    if (!run.AddHosts(1)) {
      state.SkipWithError("the display never took a host");
      return;
    }
    state.ResumeTiming();

    // Display CPU per host over hosts (from, to], idle rate subtracted; -1 when they were not
    // all taken.
    const auto measure = [&](int to) {
      const double idleRate = run.IdleNsPerMs();
      const int from = static_cast<int>(run.hosts.size());
      const double cpuBefore = ProcessCpuNs(run.display.Pid());
      const Clock::time_point start = Clock::now();
      if (!run.AddHostsInBursts(to - from)) return -1.0;
      const double spentNs =
          ProcessCpuNs(run.display.Pid()) - cpuBefore - idleRate * MsSince(start);
      return spentNs / 1e6 / (to - from);
    };
    const double first = measure(kFirstRange);
    const bool filled =
        first >= 0 && run.AddHostsInBursts(kLastRange - static_cast<int>(run.hosts.size()));
    const double last = filled ? measure(kAcceptHosts) : -1;

    state.PauseTiming();
    if (first < 0 || last < 0) {
      state.SkipWithError("the display did not take every host (its descriptor limit?)");
      return;
    }
    state.counters["display_ms_per_host_1_500"] = first;
    state.counters["display_ms_per_host_4401_4900"] = last;
    state.counters["later_over_first"] = last / first;
    state.ResumeTiming();
  }
}

BENCHMARK(BM_AcceptCpu)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_OpenDescriptorCount(benchmark::State& state) {
  const auto wanted = static_cast<int64_t>(state.range(0));
  const auto count = state.range(1) == 0 ? &OpenDescriptorCount : &ListedDescriptorCount;
  std::vector<int> extra;
  const int64_t already = ListedDescriptorCount();
  while (already + static_cast<int64_t>(extra.size()) < wanted) {
    const int fd = ::dup(STDIN_FILENO);
    if (fd < 0) break;
    extra.push_back(fd);
  }
  if (ListedDescriptorCount() < wanted) {
    state.SkipWithError("the descriptor limit is too low");
  } else {
    for (auto _ : state) benchmark::DoNotOptimize(count());
  }
  for (int fd : extra) ::close(fd);
}

BENCHMARK(BM_OpenDescriptorCount)
    ->ArgNames({"descriptors", "listing"})
    ->ArgsProduct({{1000, 19000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace connection_cost_bench

int main(int argc, char** argv) {
  // Room for this process's hosts and for the display's (it inherits the limit, and raises its
  // soft limit to the hard one): raising the hard limit needs privilege; without it the hard
  // limit as it is, which must hold kAcceptHosts hosts.
  rlimit limit{connection_cost_bench::kDisplayLimit, connection_cost_bench::kDisplayLimit};
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
