// A burst of start commands against the real program: build/zebl-display is started from a
// copy in a temporary folder (offscreen) with its TCP server link and a schedule of two pages
// that plays by itself.  One host writes kStarts start commands (0x45, data 01: 9 bytes each
// as the link frames them) in one write, then closes its sending side and reads the replies
// until the display has answered them all (so none of the burst is lost to a reset); another
// host sends a link test every 0.25 s from before the burst to after its last reply.
//
// BM_StartBurst: the longest wait of the link-testing host for a reply (ms), the display's
// resident memory at its start (VmRSS, MB) and its peak above that over the burst (VmHWM after
// a reset of the high-water mark through /proc/PID/clear_refs, or else the largest VmRSS
// sampled every 10 ms), and the seconds until the burst's last reply.
// Targets: the longest wait at most 1 s; the peak at most 50 MB above the start.
//
// BM_StartBurstTerminate: SIGTERM once the display has answered kRepliesBeforeTerm of the
// burst's commands (or kTermAfterMs after the write began, whichever comes first); the time
// from the signal to the program's end (ms) and its exit status.
// Targets: the end within 1 s; status 0.
//
// Each target is printed with whether it holds, and is a counter too (*_ok: 1 holds, 0 not).
// ZEBL_BENCH_DISPLAY=path measures another build.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QImage>
#include <QTcpServer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "blocking_host.h"
#include "core/schedule_item.h"
#include "program_under_test.h"
#include "tools/page-writer/page_encoder.h"

namespace {

using namespace bench;
using Clock = std::chrono::steady_clock;

constexpr int kStarts = 20000;                 // start commands in the burst
constexpr int kLinkTestEveryMs = 250;          // the second host's cadence
constexpr int kBeforeBurstMs = 1000;           // link tests timed before the burst begins
constexpr int kAfterBurstMs = 1000;            // ... and after its last reply
constexpr int kBurstCapMs = 180000;            // the longest the burst's replies are awaited
constexpr int kReadyMs = 60000;                // for the display to listen
constexpr int kSettleMs = 3000;                // then for it to play its pages
constexpr int kRepliesBeforeTerm = 1000;       // burst replies before SIGTERM ...
constexpr int kTermAfterMs = 2000;             // ... or this long after the write began
constexpr int kExitCapMs = 30000;              // the longest an end is waited for
constexpr double kWaitTargetMs = 1000;         // target: longest link-test wait
constexpr double kMemoryTargetMB = 50;         // target: peak above the start
constexpr double kExitTargetMs = 1000;         // target: SIGTERM to the end
constexpr int kWide = 4, kHigh = 2;            // the panel, in modules of 16 x 16 pixels
constexpr int kStartFrameSize = 9;             // 10 02 01 00 02 45 01 10 03
constexpr int kReplySize = kGenericReplySize;  // each start is answered by the generic reply

const QByteArray kLinkTest("\x10\x02\x01\x00\x02\x6A\x30\x10\x03", 9);

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int FreePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// A "Vm...:" line of /proc/PID/status in MB; -1 when it cannot be read.
double StatusMegabytes(qint64 pid, const char* key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::strlen(key))) / 1024;
  }
  return -1;
}

// Resets the program's resident high-water mark (VmHWM) to its resident size now; false when
// the kernel or the process's owner does not allow it.
bool ResetPeak(qint64 pid) {
  std::ofstream reset("/proc/" + std::to_string(pid) + "/clear_refs");
  reset << "5";
  reset.flush();
  return static_cast<bool>(reset);
}

// Two pages in two colours and a schedule of them under the name the settings default to
// (Data/Playlist/Korvo.pla), each shown for half a second, so playback starts by itself and
// changes pages while the burst comes.
void WriteTwoPages(const QString& folder) {
  page_writer::PageSpec spec;
  spec.WidthModules = kWide;
  spec.HeightModules = kHigh;
  QByteArray schedule;
  const QRgb colours[2] = {qRgb(200, 0, 0), qRgb(0, 0, 200)};
  QDir().mkpath(folder + "/Data/Image");
  QDir().mkpath(folder + "/Data/Playlist");
  for (int i = 0; i < 2; ++i) {
    QImage page(kWide * 16, kHigh * 16, QImage::Format_RGB32);
    page.fill(colours[i]);
    const std::string name = "page" + std::to_string(i) + ".dat";
    QFile file(folder + "/Data/Image/" + QString::fromStdString(name));
    if (file.open(QIODevice::WriteOnly)) file.write(page_writer::MakePageFile(page, spec));
    _STItem row{};
    std::strncpy(row.ContentName, name.c_str(), sizeof row.ContentName - 1);
    row.FileType = static_cast<uint8_t>(FileType::Image);
    row.StayTime = 1;
    schedule.append(reinterpret_cast<const char*>(&row), sizeof row);
  }
  QFile list(folder + "/Data/Playlist/Korvo.pla");
  if (list.open(QIODevice::WriteOnly)) list.write(schedule);
}

// Whether the day's log of the program in `folder` holds `text`.
bool LogSays(const QString& folder, const QByteArray& text) {
  for (const QFileInfo& log : QDir(folder + "/Log").entryInfoList({"*.log"}, QDir::Files)) {
    QFile file(log.filePath());
    if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text)) return true;
  }
  return false;
}

using Host = BlockingHost;

// The host that sends a link test every kLinkTestEveryMs (the next one when the last was
// answered and its quarter second is over) and keeps the longest wait for an answer.
class LinkTester {
 public:
  bool Start(int port) {
    if (!host_.Connect(port, kReadyMs)) return false;
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  ~LinkTester() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  double LongestMs() const { return longest_; }
  int Answered() const { return answered_; }
  bool Failed() const { return failed_; }

 private:
  void Run() {
    while (!stop_) {
      const Clock::time_point sent = Clock::now();
      if (!host_.Send(kLinkTest)) {
        failed_ = true;
        return;
      }
      // The reply, however long it takes: a display that is deaf for a minute is measured.
      ssize_t got = 0;
      while (got < kReplySize && !stop_) {
        const ssize_t n = host_.Read(50);
        if (n < 0) {
          failed_ = true;
          return;
        }
        got += n;
        longest_ = std::max(longest_.load(), MsSince(sent));
      }
      if (got < kReplySize) return;  // stopped while waiting: its wait so far is counted
      ++answered_;
      const double rest = kLinkTestEveryMs - MsSince(sent);
      if (rest > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(rest));
    }
  }

  Host host_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  std::atomic<double> longest_{0};
  std::atomic<int> answered_{0};
};

// The host that writes the burst in one write, ends its sending side and reads the replies.
class BurstHost {
 public:
  bool Start(int port) {
    if (!host_.Connect(port, kReadyMs)) return false;
    QByteArray burst;
    burst.reserve(static_cast<qsizetype>(kStarts) * kStartFrameSize);
    const uint8_t play = 1;
    const QByteArray start = BuildLinkFrame(1, CmdStartDisplay, &play, 1, false, false);
    for (int i = 0; i < kStarts; ++i) burst += start;
    began_ = Clock::now();
    writer_ = std::thread([this, burst] {
      written_ = host_.Send(burst);
      host_.EndSending();
    });
    reader_ = std::thread([this] {
      while (!stop_ && replyBytes_ < static_cast<int64_t>(kStarts) * kReplySize) {
        const ssize_t n = host_.Read(50);
        if (n < 0) return;
        replyBytes_ += n;
      }
      doneMs_ = MsSince(began_);
    });
    return true;
  }
  ~BurstHost() { Stop(); }
  void Stop() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    host_.Shutdown();  // a write the display never took returns
    if (writer_.joinable()) writer_.join();
  }
  int Replies() const { return static_cast<int>(replyBytes_ / kReplySize); }
  bool Done() const { return doneMs_ >= 0; }
  double DoneMs() const { return doneMs_; }
  double MsSinceBegin() const { return MsSince(began_); }

 private:
  Host host_;
  std::thread writer_, reader_;
  Clock::time_point began_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> written_{false};
  std::atomic<int64_t> replyBytes_{0};
  std::atomic<double> doneMs_{-1};
};

// The display with its server link on a free port and the two pages.
struct PlayingDisplay {
  PlayingDisplay()
      : program(QString("Lang=english\r\nComKind=2\r\nServerPort=%1\r\nModuleWidth=%2\r\n"
                        "ModuleHeight=%3\r\nProgramType=24\r\nPreviewXPos=0\r\nPreviewYPos=0\r\n"
                        "LogAutoSave=1\r\n")
                    .arg(port)
                    .arg(kWide)
                    .arg(kHigh),
                WriteTwoPages) {}
  // What went wrong, or nullptr once it listens and has had kSettleMs to begin playing (its
  // first on/off decision comes half a second after its start) without saying that it
  // cannot.
  const char* WaitReady() {
    Host probe;
    if (!probe.Connect(port, kReadyMs)) return "the display never listened";
    probe.Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
    if (LogSays(program.Folder(), "Nothing to play") || LogSays(program.Folder(), "No file"))
      return "the display cannot play its pages";
    return nullptr;
  }
  const int port = FreePort();
  ProgramUnderTest program;
};

const char* Verdict(bool holds) {
  return holds ? "holds" : "MISSED";
}

void BM_StartBurst(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    PlayingDisplay display;
    if (const char* error = display.WaitReady()) {
      state.SkipWithError(error);
      return;
    }
    const qint64 pid = display.program.Pid();
    LinkTester tester;
    if (!tester.Start(display.port)) {
      state.SkipWithError("the link-testing host could not connect");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kBeforeBurstMs));
    const double startMB = StatusMegabytes(pid, "VmRSS:");
    const bool peakReset = ResetPeak(pid);
    double sampledPeakMB = startMB;
    state.ResumeTiming();

    BurstHost burst;
    if (!burst.Start(display.port)) {
      state.SkipWithError("the bursting host could not connect");
      return;
    }
    while (!burst.Done() && burst.MsSinceBegin() < kBurstCapMs) {
      sampledPeakMB = std::max(sampledPeakMB, StatusMegabytes(pid, "VmRSS:"));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const Clock::time_point after = Clock::now();
    while (MsSince(after) < kAfterBurstMs) {
      sampledPeakMB = std::max(sampledPeakMB, StatusMegabytes(pid, "VmRSS:"));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    state.PauseTiming();
    const double peakMB = peakReset ? StatusMegabytes(pid, "VmHWM:") : sampledPeakMB;
    tester.Stop();
    burst.Stop();
    const double aboveMB = peakMB - startMB;
    const double longestMs = tester.LongestMs();
    state.counters["longest_wait_ms"] = longestMs;
    state.counters["link_tests"] = tester.Answered();
    state.counters["start_rss_MB"] = startMB;
    state.counters["peak_above_start_MB"] = aboveMB;
    state.counters["burst_replies"] = burst.Replies();
    state.counters["burst_s"] = burst.Done() ? burst.DoneMs() / 1000 : -1;
    state.counters["wait_ok"] = longestMs <= kWaitTargetMs;
    state.counters["memory_ok"] = aboveMB <= kMemoryTargetMB;
    std::fprintf(stderr,
                 "start burst: longest link-test wait %.0f ms (target <= %.0f ms): %s\n"
                 "start burst: memory peak %.1f MB above the start's %.1f MB (%s; target <= "
                 "%.0f MB): %s\n"
                 "start burst: %d of %d starts answered%s\n",
                 longestMs, kWaitTargetMs, Verdict(longestMs <= kWaitTargetMs), aboveMB, startMB,
                 peakReset ? "VmHWM" : "sampled VmRSS", kMemoryTargetMB,
                 Verdict(aboveMB <= kMemoryTargetMB), burst.Replies(), kStarts,
                 burst.Done() ? "" : " before the cap");
    if (tester.Failed()) state.SkipWithError("the link-testing host's connection ended");
    state.ResumeTiming();
  }
}

void BM_StartBurstTerminate(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    PlayingDisplay display;
    if (const char* error = display.WaitReady()) {
      state.SkipWithError(error);
      return;
    }
    state.ResumeTiming();

    BurstHost burst;
    if (!burst.Start(display.port)) {
      state.SkipWithError("the bursting host could not connect");
      return;
    }
    while (burst.Replies() < kRepliesBeforeTerm && burst.MsSinceBegin() < kTermAfterMs)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int repliesAtTerm = burst.Replies();
    const Clock::time_point signalled = Clock::now();
    if (!display.program.Signal(SIGTERM)) {
      state.SkipWithError("the display had ended before the signal");
      return;
    }
    const bool ended = display.program.WaitForExit(kExitCapMs);
    const double exitMs = MsSince(signalled);

    state.PauseTiming();
    burst.Stop();
    const int status = ended ? display.program.ExitStatus() : -1;
    const bool inTime = ended && exitMs <= kExitTargetMs;
    state.counters["exit_ms"] = ended ? exitMs : -1;
    state.counters["exit_status"] = status;
    state.counters["replies_at_term"] = repliesAtTerm;
    state.counters["exit_ok"] = inTime;
    state.counters["status_ok"] = status == 0;
    std::fprintf(stderr,
                 "start burst: SIGTERM after %d replies: %s (target <= %.0f ms): %s\n"
                 "start burst: exit status %d (target 0): %s\n",
                 repliesAtTerm,
                 ended ? (std::to_string(static_cast<int>(exitMs)) + " ms to the end").c_str()
                       : "no end within the cap",
                 kExitTargetMs, Verdict(inTime), status, Verdict(status == 0));
    state.ResumeTiming();
  }
}

BENCHMARK(BM_StartBurst)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_StartBurstTerminate)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
