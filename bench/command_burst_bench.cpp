// Bursts of commands against the real program: build/zebl-display is started from a copy in a
// temporary folder (offscreen) with its TCP server link and a schedule of two pages that plays
// by itself.  One host writes a burst in one write and reads the replies until the display has
// answered all it is to answer, keeping its connection whole meanwhile (the display carries out
// what a host that ended its side had sent, but answers it no more); another host sends a link test
// every 0.25 s from before the burst to after its last reply.  The bursts, of kBurstFrames commands
// each:
//   Start     start commands (0x45, data 01), each answered;
//   HideShow  screen hide and show in turn (0x8F, data 01 and 00) with the no-reply flag, then
//             one link test, whose answer says the display has come to the burst's end;
//   Layout    screen layout commands (0x4A: the panel's own 2 x 4 modules, 24-bit colour),
//             each answered;
//   ClockScreens, Measurement, EnvironmentPage, MessagePage, FontDirectory
//             the page commands (0x96, 0x97, 0x94, 0x95 after one 0x4C, 0x4D), each answered;
//             each file they change is written at most once an event-loop pass, so the burst
//             costs a few writes, not one a frame (BM_Burst's file_writes: the files put in
//             place in the program's folder, Sys and Data/Playlist during the burst).
//
// BM_Burst/NAME: the longest wait of the link-testing host for a reply (ms), the display's
// resident memory at its start (VmRSS, MB) and its peak above that over the burst (VmHWM after
// a reset of the high-water mark through /proc/PID/clear_refs, or else the largest VmRSS
// sampled every 10 ms), and the seconds until the burst's last reply.
// Targets: the longest wait at most 1 s; the peak at most 50 MB above the start.
//
// BM_BurstTerminate/NAME: SIGTERM once the display has answered kRepliesBeforeTerm of the
// burst's commands (or the burst's termAfterMs after the write began, whichever comes first);
// the time from the signal to the program's end (ms) and its exit status.
// Targets: the end within 1 s; status 0.
//
// Each target is printed with whether it holds, and is a counter too (*_ok: 1 holds, 0 not).
// ZEBL_BENCH_DISPLAY=path measures another build.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/inotify.h>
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
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "bench_measures.h"
#include "blocking_host.h"
#include "core/schedule_item.h"
#include "program_under_test.h"
#include "tools/page-writer/page_encoder.h"

namespace {

using namespace bench;
using Clock = std::chrono::steady_clock;

constexpr int kBurstFrames = 20000;            // commands in a burst
constexpr int kLinkTestEveryMs = 250;          // the second host's cadence
constexpr int kBeforeBurstMs = 1000;           // link tests timed before the burst begins
constexpr int kAfterBurstMs = 1000;            // ... and after its last reply
constexpr int kBurstCapMs = 180000;            // the longest the burst's replies are awaited
constexpr int kReadyMs = 60000;                // for the display to listen
constexpr int kSettleMs = 3000;                // then for it to play its pages
constexpr int kRepliesBeforeTerm = 1000;       // burst replies before SIGTERM ...
constexpr int kExitCapMs = 30000;              // the longest an end is waited for
constexpr double kWaitTargetMs = 1000;         // target: longest link-test wait
constexpr double kMemoryTargetMB = 50;         // target: peak above the start
constexpr double kExitTargetMs = 1000;         // target: SIGTERM to the end
constexpr int kWide = 4, kHigh = 2;            // the panel, in modules of 16 x 16 pixels
constexpr int kReplySize = kGenericReplySize;  // the generic reply, to each command answered

// A burst: the bytes of its one write, the replies that say it was all handled, and how long
// after its write began the SIGTERM of BM_BurstTerminate comes at the latest.
struct Burst {
  QByteArray bytes;
  int replies;
  int termAfterMs;
};

QByteArray Frame(uint8_t command, const QByteArray& data, bool noReply) {
  QByteArray frame = BuildLinkFrame(1, command, reinterpret_cast<const uint8_t*>(data.constData()),
                                    static_cast<int>(data.size()), false, false);
  if (noReply) frame[3] = static_cast<char>(frame[3] | FrameNoReply);
  return frame;
}

Burst StartBurst() {
  Burst burst{{}, kBurstFrames, 2000};
  const QByteArray start = Frame(CmdStartDisplay, QByteArray(1, '\x01'), false);
  for (int i = 0; i < kBurstFrames; ++i) burst.bytes += start;
  return burst;
}

// Unanswered commands: the link test at the end is answered once they are all handled.  Its
// SIGTERM comes early enough to find the burst under way also in a build that handles it fast.
Burst HideShowBurst() {
  Burst burst{{}, 1, 50};
  const QByteArray hide = Frame(CmdScreenControl, QByteArray(1, '\x01'), true);
  const QByteArray show = Frame(CmdScreenControl, QByteArray(1, '\x00'), true);
  for (int i = 0; i < kBurstFrames; ++i) burst.bytes += i % 2 == 0 ? hide : show;
  burst.bytes += kLinkTest;
  return burst;
}

Burst LayoutBurst() {
  Burst burst{{}, kBurstFrames, 50};
  const char size[3] = {kHigh, kWide, 24};  // rows, columns, colour type
  const QByteArray layout = Frame(CmdScreenLayout, QByteArray(size, 3), false);
  for (int i = 0; i < kBurstFrames; ++i) burst.bytes += layout;
  return burst;
}

// The page commands, each of which changes what the display keeps in files: the clock screens
// (0x96) and measurement lines (0x97) in the settings file, a block of the environment page
// (0x94, after the item on screen) and of message page 0 (0x95, after one message count 0x4C
// that gives it a row) in the settings file, their page files and (the message page) the
// schedule file, and the font directory (0x4D) in its own file.  Each answered.
Burst PageBurst(uint8_t command, const QByteArray& data, const QByteArray& before = {}) {
  Burst burst{before, kBurstFrames + (before.isEmpty() ? 0 : 1), 50};
  const QByteArray frame = Frame(command, data, false);
  for (int i = 0; i < kBurstFrames; ++i) burst.bytes += frame;
  return burst;
}

// A page block: the 16 header bytes (page, block, control, display type), one attribute byte
// and one text byte.
QByteArray PageBlockData() {
  QByteArray block(16, '\0');
  block[2] = 1;  // shown once
  return block + QByteArray(
                     "\x01"
                     "A",
                     2);
}

Burst ClockScreensBurst() {
  return PageBurst(CmdTimeSet, QByteArray(253, '\x02'));
}
Burst MeasurementBurst() {
  return PageBurst(CmdMsgInfo, QByteArray(56, '\x02'));
}
Burst EnvironmentPageBurst() {
  return PageBurst(CmdEnvData, PageBlockData());
}
Burst MessagePageBurst() {
  return PageBurst(CmdMessageData, PageBlockData(),
                   Frame(CmdMessageCount, QByteArray(1, '\x01'), false));
}
Burst FontDirectoryBurst() {
  return PageBurst(CmdFontInfo, QByteArray(57, '\x01'));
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

// The host that writes the burst in one write and reads the replies.
class BurstHost {
 public:
  bool Start(int port, const Burst& burst) {
    if (!host_.Connect(port, kReadyMs)) return false;
    const int64_t replyBytes = static_cast<int64_t>(burst.replies) * kReplySize;
    began_ = Clock::now();
    writer_ = std::thread([this, bytes = burst.bytes] { written_ = host_.Send(bytes); });
    reader_ = std::thread([this, replyBytes] {
      while (!stop_ && replyBytes_ < replyBytes) {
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

// The display, listening and playing; nullptr, the benchmark skipped with the reason, when not.
std::unique_ptr<PlayingDisplay> ReadyDisplay(benchmark::State& state) {
  auto display = std::make_unique<PlayingDisplay>();
  if (const char* error = display->WaitReady()) {
    state.SkipWithError(error);
    return nullptr;
  }
  return display;
}

// Counts the files put in place (a save writes a copy beside the file and renames it over the
// file) in the program's folder, its Sys folder and its play list folder, by name.
class FileWrites {
 public:
  explicit FileWrites(const QString& folder) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (const char* sub : {"", "/Sys", "/Data/Playlist"}) {
      if (fd_ >= 0) inotify_add_watch(fd_, (folder + sub).toLocal8Bit().constData(), IN_MOVED_TO);
    }
  }
  ~FileWrites() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Reads what came since the last call; the count by name so far.
  const std::map<std::string, int>& Take() {
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; fd_ >= 0 && (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0) ++counts_[event->name];
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return counts_;
  }

 private:
  int fd_ = -1;
  std::map<std::string, int> counts_;
};

const char* Verdict(bool holds) {
  return holds ? "holds" : "MISSED";
}

void BM_Burst(benchmark::State& state, Burst (*makeBurst)(), const char* name) {
  const Burst made = makeBurst();
  for (auto _ : state) {
    state.PauseTiming();
    const std::unique_ptr<PlayingDisplay> display = ReadyDisplay(state);
    if (!display) return;
    const qint64 pid = display->program.Pid();
    LinkTester tester;
    if (!tester.Start(display->port)) {
      state.SkipWithError("the link-testing host could not connect");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kBeforeBurstMs));
    const double startMB = StatusMegabytes(pid, "VmRSS:");
    const bool peakReset = ResetPeak(pid);
    double sampledPeakMB = startMB;
    FileWrites writes(display->program.Folder());
    state.ResumeTiming();

    BurstHost burst;
    if (!burst.Start(display->port, made)) {
      state.SkipWithError("the bursting host could not connect");
      return;
    }
    while (!burst.Done() && burst.MsSinceBegin() < kBurstCapMs) {
      sampledPeakMB = std::max(sampledPeakMB, StatusMegabytes(pid, "VmRSS:"));
      writes.Take();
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
    std::string written;
    int fileWrites = 0;
    for (const auto& [file, count] : writes.Take()) {
      written += " " + file + " " + std::to_string(count);
      fileWrites += count;
    }
    state.counters["file_writes"] = fileWrites;
    state.counters["wait_ok"] = longestMs <= kWaitTargetMs;
    state.counters["memory_ok"] = aboveMB <= kMemoryTargetMB;
    std::fprintf(stderr,
                 "%s burst: longest link-test wait %.0f ms (target <= %.0f ms): %s\n"
                 "%s burst: memory peak %.1f MB above the start's %.1f MB (%s; target <= "
                 "%.0f MB): %s\n"
                 "%s burst: %d of %d replies in %.1f s%s\n"
                 "%s burst: files written:%s\n",
                 name, longestMs, kWaitTargetMs, Verdict(longestMs <= kWaitTargetMs), name, aboveMB,
                 startMB, peakReset ? "VmHWM" : "sampled VmRSS", kMemoryTargetMB,
                 Verdict(aboveMB <= kMemoryTargetMB), name, burst.Replies(), made.replies,
                 burst.Done() ? burst.DoneMs() / 1000 : burst.MsSinceBegin() / 1000,
                 burst.Done() ? "" : " (the cap)", name,
                 written.empty() ? " none" : written.c_str());
    if (tester.Failed()) state.SkipWithError("the link-testing host's connection ended");
    state.ResumeTiming();
  }
}

void BM_BurstTerminate(benchmark::State& state, Burst (*makeBurst)(), const char* name) {
  const Burst made = makeBurst();
  for (auto _ : state) {
    state.PauseTiming();
    const std::unique_ptr<PlayingDisplay> display = ReadyDisplay(state);
    if (!display) return;
    state.ResumeTiming();

    BurstHost burst;
    if (!burst.Start(display->port, made)) {
      state.SkipWithError("the bursting host could not connect");
      return;
    }
    while (burst.Replies() < kRepliesBeforeTerm && burst.MsSinceBegin() < made.termAfterMs)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int repliesAtTerm = burst.Replies();
    const Clock::time_point signalled = Clock::now();
    if (!display->program.Signal(SIGTERM)) {
      state.SkipWithError("the display had ended before the signal");
      return;
    }
    const bool ended = display->program.WaitForExit(kExitCapMs);
    const double exitMs = MsSince(signalled);

    state.PauseTiming();
    burst.Stop();
    const int status = ended ? display->program.ExitStatus() : -1;
    const bool inTime = ended && exitMs <= kExitTargetMs;
    state.counters["exit_ms"] = ended ? exitMs : -1;
    state.counters["exit_status"] = status;
    state.counters["replies_at_term"] = repliesAtTerm;
    state.counters["exit_ok"] = inTime;
    state.counters["status_ok"] = status == 0;
    std::fprintf(stderr,
                 "%s burst: SIGTERM after %d replies: %s (target <= %.0f ms): %s\n"
                 "%s burst: exit status %d (target 0): %s\n",
                 name, repliesAtTerm,
                 ended ? (std::to_string(static_cast<int>(exitMs)) + " ms to the end").c_str()
                       : "no end within the cap",
                 kExitTargetMs, Verdict(inTime), name, status, Verdict(status == 0));
    state.ResumeTiming();
  }
}

// The bursts by name, each measured by both benchmarks: BM_Burst/Start, BM_BurstTerminate/Start...
struct NamedBurst {
  const char* name;
  Burst (*make)();
};
constexpr NamedBurst kBursts[] = {{"Start", &StartBurst},
                                  {"HideShow", &HideShowBurst},
                                  {"Layout", &LayoutBurst},
                                  {"ClockScreens", &ClockScreensBurst},
                                  {"Measurement", &MeasurementBurst},
                                  {"EnvironmentPage", &EnvironmentPageBurst},
                                  {"MessagePage", &MessagePageBurst},
                                  {"FontDirectory", &FontDirectoryBurst}};

void RegisterBursts() {
  for (const NamedBurst& burst : kBursts) {
    for (const auto& [prefix, run] :
         {std::pair{"BM_Burst/", &BM_Burst}, std::pair{"BM_BurstTerminate/", &BM_BurstTerminate}}) {
      benchmark::RegisterBenchmark((std::string(prefix) + burst.name).c_str(), run, burst.make,
                                   burst.name)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->UseRealTime();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  RegisterBursts();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
