// Hosts that share a silent board: build/zebl-display is started from a copy in a temporary
// folder with its TCP server link and its board port open on one end of a pseudo-terminal
// pair that nothing ever answers on (CommWaitingTime 1000 ms, the default).  Two relaying
// hosts send the board-parameter command (0x49, 7 data bytes) request after request, each the
// next as soon as its status reply came, so the board queue always holds a request of each.
// A third host meanwhile
//  - sends link tests one after another for kLinkTestSpanMs, timing each round trip, and
//  - uploads a picture of kPictureBlocks blocks of 1,024 bytes block by block (command 0x52,
//    each block answered by the generic reply), timed from the first block to the last
//    block's answer.
// The same with no relaying host is the second row: what the relays cost the third host.
// Counters: link-test round trip at the 50th and 95th percentile and its maximum (ms), the
// link tests timed, the upload's seconds, and the relays answered during the run (with the
// status the last one carried: 0x80, no answer from the board, shows the port was open).
// Targets: with two hosts relaying to a silent board, link tests within 0.3 s at the 95th
// percentile and the 100-block upload within 10 s.
//
// BM_HostsComeAndGo: four hosts relay to the silent board and each gives up on a status that
// has not come 2.5 s after its request, closes and connects again to relay anew, for
// kComeAndGoSpanMs; a fifth host stays and relays once a second (the next request once the
// last status came, a second after the last request at the earliest).  Counters: that host's
// wait from request to status at the 50th and 95th percentile and its maximum (ms), its
// statuses, and the other hosts' connections and statuses.  Target: p95 6 s or less (of
// the requests of the hosts that left, only the latest board-parameters request, which still
// goes to the board, may wait ahead of it).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "bench_measures.h"
#include "blocking_host.h"
#include "program_under_test.h"

namespace {

using namespace bench;
using Clock = std::chrono::steady_clock;

constexpr int kPictureBlocks = 100;
constexpr int kLinkTestSpanMs = 3000;      // link tests are timed for this long ...
constexpr int kLinkTestMax = 100000;       // ... or this many, whichever ends first
constexpr int kRelayMax = 1000;            // requests of one relaying host, at most
constexpr int kRelaySpanMs = 120000;       // and the longest a relaying host goes on
constexpr int kConnectWaitMs = 30000;      // for the display to listen after its start
constexpr int kFirstRelayWaitMs = 10000;   // for both relays to be queued
constexpr int kComingHosts = 4;            // hosts that give up and come back
constexpr int kGiveUpMs = 2500;            // after which they give up on a status
constexpr int kSteadyEveryMs = 1000;       // the staying host's requests, one a second at most
constexpr int kComeAndGoSpanMs = 30000;    // how long the hosts come and go
constexpr uint8_t kStatusNoAnswer = 0x80;  // a relay's status when the board kept silent
constexpr int kStatusAt = 6;               // the status byte's offset in a one-byte reply

const QByteArray kBlockReply("\x10\x02\x01\x00\x02\x52\x03\x10\x03", 9);

// The board's line: a pseudo-terminal pair whose far end only swallows what the display
// sends (a drain thread reads it, so the line never fills), and never answers.
class SilentBoard {
 public:
  SilentBoard() {
    char name[128] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
    path_ = QString::fromLocal8Bit(name);
    termios raw{};
    ::tcgetattr(slave_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave_, TCSANOW, &raw);
    drain_ = std::thread([this] {
      char buffer[4096];
      while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        if (::read(master_, buffer, sizeof buffer) < 0) continue;
      }
    });
  }
  ~SilentBoard() {
    stop_ = true;
    if (drain_.joinable()) drain_.join();
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  bool ok() const { return master_ >= 0; }
  QString Path() const { return path_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  QString path_;
  std::atomic<bool> stop_{false};
  std::thread drain_;
};

// A host's board-parameter command (0x49), 7 data bytes.
QByteArray BoardParametersRequest() {
  static const uint8_t parameters[7] = {1, 2, 3, 4, 5, 6, 7};
  return BuildLinkFrame(1, CmdBoardParameters, parameters, 7, false, false);
}

using Host = BlockingHost;

// The display started with its TCP server link on a free port and its board port on a silent
// board (CommWaitingTime 1000 ms).
struct DisplayOnSilentBoard {
  DisplayOnSilentBoard() {
    if (!board.ok()) return;
    display = std::make_unique<ProgramUnderTest>(
        QString("Lang=english\r\nComKind=2\r\nServerPort=%1\r\nPortUse2=%2\r\nPortOpen=1\r\n"
                "CommWaitingTime=1000\r\n")
            .arg(port)
            .arg(board.Path()));
  }
  // Connects `host` to the display; what went wrong, or nullptr.
  const char* Connect(Host& host) const {
    if (!board.ok()) return "no pseudo-terminal for the board";
    if (!host.Connect(port, kConnectWaitMs)) return "the display never listened";
    return nullptr;
  }
  SilentBoard board;
  const int port = FreePort();
  std::unique_ptr<ProgramUnderTest> display;
};

// A host that relays the board-parameter command request after request, until told to stop
// or kRelayMax requests or kRelaySpanMs have gone by.
class RelayingHost {
 public:
  bool Start(int port) {
    if (!host_.Connect(port, kConnectWaitMs)) return false;
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  ~RelayingHost() { Stop(); }
  void Stop() {
    stop_ = true;
    host_.Shutdown();
    if (thread_.joinable()) thread_.join();
  }
  // Requests whose command the display took (the generic reply came).
  int Queued() const { return queued_; }
  int Answered() const { return answered_; }
  int LastStatus() const { return lastStatus_; }

 private:
  void Run() {
    const QByteArray request = BoardParametersRequest();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kRelayMax && !stop_ && MsSince(start) < kRelaySpanMs; ++i) {
      if (!host_.Send(request)) return;
      // The generic reply comes at once, the status reply once the board's wait is over.
      if (host_.ReceiveFrames(1).isEmpty()) return;
      ++queued_;
      const QByteArray status = host_.ReceiveFrames(1);
      if (status.size() <= kStatusAt) return;
      lastStatus_ = static_cast<uint8_t>(status[kStatusAt]);
      ++answered_;
    }
  }

  Host host_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> queued_{0};
  std::atomic<int> answered_{0};
  std::atomic<int> lastStatus_{-1};
};

// A host that relays the board-parameter command, gives up on a status that has not come
// kGiveUpMs after its request, closes its connection and connects again to relay anew,
// until told to stop (it notices within kGiveUpMs).
class ComingHost {
 public:
  void Start(int port) {
    port_ = port;
    thread_ = std::thread([this] { Run(); });
  }
  ~ComingHost() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int Connections() const { return connections_; }
  int Answered() const { return answered_; }
  bool Failed() const { return failed_; }

 private:
  void Run() {
    const QByteArray request = BoardParametersRequest();
    while (!stop_) {
      Host host;
      if (!host.Connect(port_, kConnectWaitMs)) {
        failed_ = true;
        return;
      }
      ++connections_;
      while (!stop_) {
        const Clock::time_point sent = Clock::now();
        if (!host.Send(request) || host.ReceiveFrames(1, kGiveUpMs).isEmpty()) break;
        const int left = kGiveUpMs - static_cast<int>(MsSince(sent));
        if (left <= 0 || host.ReceiveFrames(1, left).isEmpty()) break;  // gives up
        ++answered_;
      }
    }
  }

  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> answered_{0};
};

// Block `index` of a picture upload of `blocks` blocks of 1,024 bytes: 16-bit fields, the
// name with block 0 only.
QByteArray PictureBlockFrame(uint16_t index, uint16_t blocks) {
  QByteArray d(4, '\0');
  for (uint16_t v : {blocks, index}) {
    d.append(static_cast<char>(v & 0xFF));
    d.append(static_cast<char>(v >> 8));
  }
  d.append('\0');
  if (index == 0) {
    QByteArray name(70, '\0');
    const char* text = "shared.jpg";
    for (int i = 0; text[i]; ++i) name[2 * i] = text[i];
    d += name;
  }
  d += QByteArray(kBlock, static_cast<char>('A' + index % 26));
  return BuildLinkFrame(1, CmdImageBlock, reinterpret_cast<const uint8_t*>(d.constData()),
                        static_cast<int>(d.size()), false, false);
}

double Percentile(std::vector<double> sorted, double share) {
  if (sorted.empty()) return 0;
  const auto at = static_cast<size_t>(share * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(at, sorted.size() - 1)];
}

void BM_SharedBoard(benchmark::State& state) {
  const int relaying = static_cast<int>(state.range(0));
  std::vector<QByteArray> blocks;
  for (int i = 0; i < kPictureBlocks; ++i)
    blocks.push_back(PictureBlockFrame(static_cast<uint16_t>(i), kPictureBlocks));
  for (auto _ : state) {
    state.PauseTiming();
    const DisplayOnSilentBoard display;
    const int port = display.port;
    Host tester;
    if (const char* error = display.Connect(tester)) {
      state.SkipWithError(error);
      return;
    }
    std::vector<std::unique_ptr<RelayingHost>> relays;
    for (int i = 0; i < relaying; ++i) {
      relays.push_back(std::make_unique<RelayingHost>());
      if (!relays.back()->Start(port)) {
        state.SkipWithError("a relaying host could not connect");
        return;
      }
    }
    // Measure only once every relaying host has a request in the board's queue.
    const Clock::time_point queuing = Clock::now();
    const auto allQueued = [&] {
      return std::all_of(relays.begin(), relays.end(),
                         [](const auto& r) { return r->Queued() > 0; });
    };
    while (!allQueued() && MsSince(queuing) < kFirstRelayWaitMs)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!allQueued()) {
      state.SkipWithError("the relays were never taken");
      return;
    }
    state.ResumeTiming();

    std::vector<double> roundTrips;
    const Clock::time_point testing = Clock::now();
    while (MsSince(testing) < kLinkTestSpanMs &&
           static_cast<int>(roundTrips.size()) < kLinkTestMax) {
      const Clock::time_point sent = Clock::now();
      if (!tester.Send(kLinkTest) || tester.ReceiveFrames(1) != kLinkTestReply) {
        state.SkipWithError("a link test went unanswered");
        return;
      }
      roundTrips.push_back(MsSince(sent));
    }
    const Clock::time_point uploading = Clock::now();
    for (const QByteArray& block : blocks) {
      if (!tester.Send(block) || tester.ReceiveFrames(1) != kBlockReply) {
        state.SkipWithError("a picture block went unanswered");
        return;
      }
    }
    const double uploadSeconds = MsSince(uploading) / 1000;

    state.PauseTiming();
    int relaysAnswered = 0, lastStatus = -1;
    for (auto& relay : relays) {
      relay->Stop();
      relaysAnswered += relay->Answered();
      if (relay->LastStatus() >= 0) lastStatus = relay->LastStatus();
    }
    if (relaying > 0 && lastStatus != kStatusNoAnswer) {
      state.SkipWithError("the relays were not sent to an open, silent board");
      return;
    }
    std::sort(roundTrips.begin(), roundTrips.end());
    state.counters["link_test_p50_ms"] = Percentile(roundTrips, 0.50);
    state.counters["link_test_p95_ms"] = Percentile(roundTrips, 0.95);
    state.counters["link_test_max_ms"] = roundTrips.empty() ? 0 : roundTrips.back();
    state.counters["link_tests"] = static_cast<double>(roundTrips.size());
    state.counters["upload_s"] = uploadSeconds;
    state.counters["relays_answered"] = relaysAnswered;
    state.counters["relay_status"] = lastStatus;
    state.ResumeTiming();
  }
}

BENCHMARK(BM_SharedBoard)
    ->ArgName("relaying_hosts")
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_HostsComeAndGo(benchmark::State& state) {
  const QByteArray request = BoardParametersRequest();
  for (auto _ : state) {
    state.PauseTiming();
    const DisplayOnSilentBoard display;
    const int port = display.port;
    Host steady;
    if (const char* error = display.Connect(steady)) {
      state.SkipWithError(error);
      return;
    }
    state.ResumeTiming();

    std::vector<std::unique_ptr<ComingHost>> comers;
    for (int i = 0; i < kComingHosts; ++i) {
      comers.push_back(std::make_unique<ComingHost>());
      comers.back()->Start(port);
    }
    std::vector<double> waits;
    int lastStatus = -1;
    const Clock::time_point running = Clock::now();
    while (MsSince(running) < kComeAndGoSpanMs) {
      const Clock::time_point sent = Clock::now();
      if (!steady.Send(request) || steady.ReceiveFrames(1).isEmpty()) {
        state.SkipWithError("the staying host's request was not taken");
        return;
      }
      const QByteArray status = steady.ReceiveFrames(1);
      if (status.size() <= kStatusAt) {
        state.SkipWithError("the staying host got no status");
        return;
      }
      waits.push_back(MsSince(sent));
      lastStatus = static_cast<uint8_t>(status[kStatusAt]);
      const double rest = kSteadyEveryMs - MsSince(sent);
      if (rest > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(rest));
    }

    state.PauseTiming();
    int connections = 0, answered = 0;
    bool failed = false;
    for (auto& comer : comers) {
      comer->Stop();
      connections += comer->Connections();
      answered += comer->Answered();
      failed = failed || comer->Failed();
    }
    if (failed) {
      state.SkipWithError("a host could not connect again");
      return;
    }
    if (lastStatus != kStatusNoAnswer) {
      state.SkipWithError("the relays were not sent to an open, silent board");
      return;
    }
    std::sort(waits.begin(), waits.end());
    state.counters["status_p50_ms"] = Percentile(waits, 0.50);
    state.counters["status_p95_ms"] = Percentile(waits, 0.95);
    state.counters["status_max_ms"] = waits.empty() ? 0 : waits.back();
    state.counters["statuses"] = static_cast<double>(waits.size());
    state.counters["other_connections"] = connections;
    state.counters["other_statuses"] = answered;
    state.ResumeTiming();
  }
}

BENCHMARK(BM_HostsComeAndGo)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
