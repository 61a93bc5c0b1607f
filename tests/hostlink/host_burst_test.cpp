// A burst of commands from one host costs what it changes: each frame is carried out and
// answered, the settings file is written once a pass rather than once a frame, the log says
// the burst in a line or two, and the other hosts are answered while the burst's backlog is
// worked through.  Real loopback connections and a real settings file in a temporary folder.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "free_port.h"
#include "hostlink/upload_frames.h"
#include "missing_tool.h"
#include "platform/clock.h"
#include "several_hosts.h"

namespace host_burst {

using several_hosts::GenericReply;
using several_hosts::Hex;

constexpr uint8_t kScreenControl = 0x8F;
constexpr uint8_t kScreenLayout = 0x4A;
constexpr int kReplySize = 9;  // the generic reply: 10 02 01 00 02 cmd 03 10 03

// `count` screen control frames that hide and show in turn, the last one hiding (or showing).
QByteArray HideShowBurst(int count, bool lastHides = true) {
  QByteArray burst;
  for (int i = count - 1; i >= 0; --i)
    burst += HostFrame(kScreenControl, QByteArray(1, (i % 2 == 0) == lastHides));
  return burst;
}

// Counts the times a file of the folder is put in place under `name` (a save writes a copy
// beside the file and renames it over the file).
class Replacements {
 public:
  Replacements(const QString& folder, const QString& name) : name_(name.toStdString()) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) inotify_add_watch(fd_, folder.toLocal8Bit().constData(), IN_MOVED_TO | IN_CREATE);
  }
  ~Replacements() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Watching() const { return fd_ >= 0; }
  // The replacements since the last call.
  int Take() {
    int count = 0;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return count;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && name_ == event->name) ++count;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  std::string name_;
  int fd_ = -1;
};

int Count(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find(part) != std::string::npos;
  }));
}

class HostBurst : public SeveralHosts {
 protected:
  void SetUp() override {
    SeveralHosts::SetUp();
    QDir().mkpath(dir.file("Data/Playlist"));
    form->Setup.LastSchName = dir.file("Data/Playlist/Korvo.pla").toStdString();
  }
  std::string Settings() const { return dir.read("zebl-display.ini"); }
  // The give-way would end a pass at each 50 ms of the display's work, so on a loaded machine
  // (or under the sanitizers) the count of passes, and so of writes and log lines, would follow
  // the machine's speed rather than the burst.  With it off a pass is a read.
  void APassIsARead() { form->HostRxYieldAfterMs = 0; }
};

TEST_F(HostBurst, HideShowBurstIsAnsweredFrameByFrameAndSavedOncePerPass) {
  constexpr int kFrames = 200;
  APassIsARead();
  Replacements saves(dir.path(), "zebl-display.ini");
  ASSERT_TRUE(saves.Watching());
  Host* host = Connect();
  ASSERT_NE(host, nullptr);
  form->show();
  saves.Take();

  host->socket.write(HideShowBurst(kFrames));
  host->socket.flush();
  ASSERT_TRUE(Received(*host, kFrames * kReplySize)) << host->got.size() << " bytes of replies";
  QByteArray all;
  for (int i = 0; i < kFrames; ++i) all += GenericReply(kScreenControl);
  EXPECT_EQ(Hex(host->got), Hex(all));

  // The last frame's state stands, and the file holds it once the pass is over.
  EXPECT_TRUE(form->isHidden());
  EXPECT_EQ(form->MainFormHide, 1);
  EXPECT_TRUE(
      PumpUntil([&] { return Settings().find("MainFormHide=1\r\n") != std::string::npos; }));
  // A write of the file a pass, not a frame: the frames of one write come in a few reads.
  const int written = saves.Take();
  EXPECT_GE(written, 1);
  EXPECT_LE(written, kFrames / 10);

  // Said once, then counted: the log is not a line a frame, a pass of several frames ends
  // with a count, and the last line says the last frame's state.  Under load the last frame
  // may come in a read of its own, so that pass ends with its one line and no count.
  PumpUntil([] { return false; }, several_hosts::kQuietMs);
  const std::vector<std::string> log = LogTexts(*form);
  const int lines = Count(log, "Screen Control");
  EXPECT_GE(lines, 2);
  EXPECT_LE(lines, kFrames / 10);
  EXPECT_GE(Count(log, " more since the line before)"), 1);
  const auto last = std::find_if(log.rbegin(), log.rend(), [](const std::string& line) {
    return line.find("Screen Control") != std::string::npos;
  });
  ASSERT_NE(last, log.rend());
  EXPECT_NE(last->find("ZEBL Display Screen Control [Hide]"), std::string::npos) << *last;
}

// Each layout command leaves one default row in the schedule table: the schedule file is
// written a pass, not a frame, and whatever reads it finds the table of the last frame.
TEST_F(HostBurst, LayoutBurstWritesTheScheduleFileOncePerPass) {
  constexpr int kFrames = 200;
  APassIsARead();
  Replacements saves(dir.file("Data/Playlist"), "Korvo.pla");
  ASSERT_TRUE(saves.Watching());
  Host* host = Connect();
  ASSERT_NE(host, nullptr);

  QByteArray burst;
  for (int i = 0; i < kFrames; ++i)
    burst += HostFrame(kScreenLayout, QByteArray("\x02\x04\x18", 3));
  host->socket.write(burst);
  host->socket.flush();
  ASSERT_TRUE(Received(*host, kFrames * kReplySize)) << host->got.size() << " bytes of replies";
  EXPECT_TRUE(PumpUntil([&] { return dir.read("Data/Playlist/Korvo.pla").size() == 288; }));
  const int written = saves.Take();
  EXPECT_GE(written, 1);
  EXPECT_LE(written, kFrames / 10);
  EXPECT_EQ(form->ScheduleCount, 1);
  EXPECT_EQ(form->Setup.ModuleWidth, 4);
  EXPECT_EQ(form->Setup.ModuleHeight, 2);
}

TEST_F(HostBurst, ScheduleQueuedForItsSaveIsWhatALoadReads) {
  dir.write("Data/Playlist/Korvo.pla", std::string(2 * 288, '\0'));  // two rows before
  const QByteArray layout = HostFrame(kScreenLayout, QByteArray("\x02\x04\x18", 3));
  form->ReceiveHostData(static_cast<int>(layout.size()),
                        reinterpret_cast<const uint8_t*>(layout.constData()));
  ASSERT_TRUE(form->ScheduleSaveQueued);  // no pass has ended since
  ASSERT_TRUE(form->LoadSchedule(form->Setup.LastSchName));
  EXPECT_EQ(form->ScheduleCount, 1);
  EXPECT_FALSE(form->ScheduleSaveQueued);
}

TEST_F(HostBurst, SavesStillQueuedAtAnOrderlyEndAreWritten) {
  form->show();
  const QByteArray hide = HostFrame(kScreenControl, QByteArray(1, '\x01'));
  form->ReceiveHostData(static_cast<int>(hide.size()),
                        reinterpret_cast<const uint8_t*>(hide.constData()));
  ASSERT_TRUE(form->SettingsSaveQueued);  // no pass has ended since
  const QByteArray layout = HostFrame(kScreenLayout, QByteArray("\x02\x04\x18", 3));
  form->ReceiveHostData(static_cast<int>(layout.size()),
                        reinterpret_cast<const uint8_t*>(layout.constData()));
  ASSERT_TRUE(form->ScheduleSaveQueued);
  form->FormCloseQuery();
  EXPECT_FALSE(form->SettingsSaveQueued);
  EXPECT_FALSE(form->ScheduleSaveQueued);
  EXPECT_NE(Settings().find("MainFormHide=1\r\n"), std::string::npos);
  EXPECT_EQ(dir.read("Data/Playlist/Korvo.pla").size(), 288u);
}

// A command that makes the schedule (the message count, the layout) queues its save to the end
// of the pass; what follows it in the same pass may put rows in the table that are no schedule
// (a page's own short table, the background list, its one row).  The file gets the command's
// rows all the same, and they are what the next load (a restart, a page that goes off) reads.
struct ThenCase {
  const char* name;
  uint8_t command;  // the command that makes the schedule
  QByteArray data;
  std::vector<QByteArray> then;  // frames that follow in the same pass
  bool orderlyEnd;               // the program ends in that pass too
};

void PrintTo(const ThenCase& c, std::ostream* os) {
  *os << c.name;
}

QByteArray PageBlock(std::vector<uint8_t> header, const QByteArray& attributes,
                     const QByteArray& text) {
  header.resize(16, 0);
  return QByteArray(reinterpret_cast<const char*>(header.data()), 16) + attributes + text;
}

// Environment page block 0, repeated once, shown at once or after the item on screen.
QByteArray EnvironmentPage(bool atOnce) {
  return HostFrame(0x94, PageBlock({0, 0, 1, atOnce ? uint8_t{1} : uint8_t{0}}, "\x01", "A"));
}

// A background list of two picture rows, uploaded in one block.
QByteArray BackgroundListUpload() {
  QByteArray list(19 + 104 * 2, '\0');
  list[8] = 2;
  list[10] = 2;
  list[19] = 2;
  list[19 + 104] = 2;
  list.replace(48, 70, host::WideName("b.jpg"));
  return HostFrame(0x99, host::PlaylistBlock(1, 0, list));
}

const QByteArray kThreeMessagePages(1, '\x03');
const QByteArray kLayoutData("\x02\x04\x18", 3);

const ThenCase kThenCases[] = {
    {"MessageCountThenPageAtOnce", 0x4C, kThreeMessagePages, {EnvironmentPage(true)}, false},
    {"LayoutThenPageAtOnce", kScreenLayout, kLayoutData, {EnvironmentPage(true)}, false},
    {"MessageCountThenPageLater", 0x4C, kThreeMessagePages, {EnvironmentPage(false)}, false},
    {"MessageCountThenSelectBlock", 0x4C, kThreeMessagePages, {HostFrame(0x4F, "\x01")}, false},
    {"LayoutThenBackgroundList", kScreenLayout, kLayoutData, {BackgroundListUpload()}, false},
    {"MessageCountThenPageThenEnd", 0x4C, kThreeMessagePages, {EnvironmentPage(true)}, true},
};

class ScheduleSavedAsMade : public HostBurst, public ::testing::WithParamInterface<ThenCase> {};

TEST_P(ScheduleSavedAsMade, TheFileHoldsTheCommandsRowsBeforeAndAfterALoad) {
  const ThenCase& c = GetParam();
  // A background list stored earlier, for the select-block command.
  std::string list(2 * 288, '\0');
  list[288 + 4] = 2;
  dir.write("Data/Playlist/book_000.bgp", list);
  form->Setup.BlockImageFileName = dir.file("Data/Playlist/book_000.bgp").toStdString();
  const std::string path = form->Setup.LastSchName;

  auto feed = [&](const QByteArray& frame) {
    form->ReceiveHostData(static_cast<int>(frame.size()),
                          reinterpret_cast<const uint8_t*>(frame.constData()));
  };
  feed(HostFrame(c.command, c.data));
  ASSERT_TRUE(form->ScheduleSaveQueued);
  const std::string made(reinterpret_cast<const char*>(form->Schedule.get()),
                         static_cast<size_t>(form->ScheduleCount) * sizeof(_STItem));
  ASSERT_FALSE(made.empty());
  for (const QByteArray& frame : c.then) feed(frame);

  if (c.orderlyEnd) {
    form->FormCloseQuery();
  } else {
    ASSERT_TRUE(PumpUntil([&] { return !form->ScheduleSaveQueued; }));
  }
  EXPECT_EQ(several_hosts::Hex(QByteArray::fromStdString(dir.read("Data/Playlist/Korvo.pla"))),
            several_hosts::Hex(QByteArray::fromStdString(made)));

  ASSERT_TRUE(form->LoadSchedule(path));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(form->Schedule.get()),
                        static_cast<size_t>(form->ScheduleCount) * sizeof(_STItem)),
            made);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScheduleSavedAsMade, ::testing::ValuesIn(kThenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every page command's files are written once a pass: a burst of one kind in one write
// replaces each of its files a few times, not once a frame, and ends with the last frame's.
struct PageBurstCase {
  const char* name;
  uint8_t command;
  QByteArray data;
  std::vector<const char*> files;  // each under the program's folder
};

void PrintTo(const PageBurstCase& c, std::ostream* os) {
  *os << c.name;
}

const PageBurstCase kPageBursts[] = {
    {"ClockScreens", 0x96, QByteArray(253, '\x02'), {"zebl-display.ini"}},
    {"Measurement", 0x97, QByteArray(56, '\x02'), {"zebl-display.ini"}},
    {"EnvironmentPage",
     0x94,
     PageBlock({0, 0, 1, 0}, "\x01", "A"),
     {"zebl-display.ini", "Sys/EnvData0.dat"}},
    {"MessagePage",
     0x95,
     PageBlock({0, 0, 1, 0}, "\x01", "A"),
     {"zebl-display.ini", "Sys/MessageData00.dat", "Data/Playlist/Korvo.pla"}},
    {"FontDirectory", 0x4D, QByteArray(57, '\x01'), {"Sys/FontInforData.dat"}},
};

class PageCommandBurst : public HostBurst, public ::testing::WithParamInterface<PageBurstCase> {};

TEST_P(PageCommandBurst, WritesEachFileOncePerPass) {
  constexpr int kFrames = 200;
  const PageBurstCase& c = GetParam();
  APassIsARead();
  Host* host = Connect();
  ASSERT_NE(host, nullptr);
  // A message page is stored where the table has a row of its kind.
  Send(*host, 0x4C, QByteArray(1, '\x02'));
  ASSERT_TRUE(Received(*host, kReplySize));
  ASSERT_TRUE(PumpUntil([&] { return !form->ScheduleSaveQueued && !form->SettingsSaveQueued; }));
  std::vector<std::unique_ptr<Replacements>> saves;
  for (const char* file : c.files) {
    const QFileInfo info(dir.file(file));
    saves.push_back(std::make_unique<Replacements>(info.path(), info.fileName()));
    ASSERT_TRUE(saves.back()->Watching());
  }

  QByteArray burst;
  for (int i = 0; i < kFrames; ++i) burst += HostFrame(c.command, c.data);
  burst += kLinkTestBytes;
  host->got.clear();
  host->socket.write(burst);
  host->socket.flush();
  ASSERT_TRUE(
      PumpUntil([&] { return host->got.endsWith(kLinkTestReplyBytes); }, several_hosts::kWaitMs));
  ASSERT_TRUE(PumpUntil([&] {
    return !form->ScheduleSaveQueued && !form->SettingsSaveQueued &&
           form->PageSettingsQueued.empty() && form->SystemFilesQueued.empty();
  }));
  for (size_t i = 0; i < saves.size(); ++i) {
    const int written = saves[i]->Take();
    EXPECT_GE(written, 1) << c.files[i];
    EXPECT_LE(written, kFrames / 10) << c.files[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PageCommandBurst, ::testing::ValuesIn(kPageBursts),
                         [](const auto& info) { return std::string(info.param.name); });

// Host A's one write holds a backlog of layout commands, each of which lays the window out
// anew.  The display gives one host 1 ms of work in a row here (50 ms as the program runs), so
// the backlog spans many passes on any machine.  Host B's link test, written once A's first
// answers are back, is answered before A's last answer, and A's answers all come, in order.
TEST_F(HostBurst, AnotherHostIsAnsweredWhileABacklogIsWorkedThrough) {
  constexpr int kFrames = 1000;
  Host* a = Connect();
  Host* b = Connect();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  form->HostRxYieldAfterMs = 1;

  const QByteArray layout = HostFrame(kScreenLayout, QByteArray("\x02\x04\x18", 3));
  QByteArray backlog, answers;
  for (int i = 0; i < kFrames; ++i) {
    backlog += layout;
    answers += GenericReply(kScreenLayout);
  }
  QElapsedTimer took;
  took.start();
  a->socket.write(backlog);
  a->socket.flush();
  ASSERT_TRUE(Received(*a, kReplySize));
  b->socket.write(kLinkTestBytes);
  b->socket.flush();
  ASSERT_TRUE(Received(*b, kReplySize));
  const qsizetype aWhenBAnswered = a->got.size();
  ASSERT_TRUE(Received(*a, answers.size()));

  EXPECT_EQ(Hex(b->got), Hex(kLinkTestReplyBytes));
  EXPECT_LT(aWhenBAnswered, answers.size())
      << "B was answered only after A's whole backlog (" << took.elapsed() << " ms)";
  EXPECT_EQ(a->got, answers);
  EXPECT_EQ(form->Setup.ModuleWidth, 4);
  EXPECT_EQ(form->Setup.ModuleHeight, 2);
}

// Host A's one write is a backlog of screen hides and shows; the display gives one host 1 ms of
// work in a row here, so the backlog's rest waits for later passes.  Host B's word, read after
// all of A's bytes, is the latest: the window, the saved hide and playing are B's, however many
// of A's frames are carried out after it.
struct BurstCase {
  const char* name;
  bool burstEndsHidden;  // A's last frame hides; B's word shows (or the other way round)
};

void PrintTo(const BurstCase& c, std::ostream* os) {
  *os << c.name;
}

class BurstThenAnotherHostsWord : public HostBurst,
                                  public ::testing::WithParamInterface<BurstCase> {};

TEST_P(BurstThenAnotherHostsWord, StandsOverTheBacklogCarriedOutAfterIt) {
  constexpr int kFrames = 4001;  // one write of about 36 KiB: read at once
  const bool bHides = !GetParam().burstEndsHidden;
  Host* a = Connect();
  Host* b = Connect();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  form->show();
  form->HostRxYieldAfterMs = 1;

  a->socket.write(HideShowBurst(kFrames, GetParam().burstEndsHidden));
  a->socket.flush();
  ASSERT_TRUE(Received(*a, kReplySize));
  // B's word comes in a later millisecond than A's bytes.
  const int64_t aRead = Clock::MillisecondTick();
  ASSERT_TRUE(PumpUntil([&] { return Clock::MillisecondTick() > aRead; }));
  Send(*b, kScreenControl, QByteArray(1, bHides));
  ASSERT_TRUE(Received(*b, kReplySize));
  const qsizetype aWhenBAnswered = a->got.size();
  ASSERT_TRUE(Received(*a, kFrames * kReplySize)) << a->got.size() << " bytes of replies";
  ASSERT_LT(aWhenBAnswered, kFrames * kReplySize) << "A's backlog was over before B's word";

  ASSERT_TRUE(PumpUntil([&] { return !form->SettingsSaveQueued && !form->PlayApplyPosted; }));
  EXPECT_EQ(form->isHidden(), bHides);
  EXPECT_EQ(form->MainFormHide, bHides ? 1 : 0);
  EXPECT_NE(Settings().find(bHides ? "MainFormHide=1\r\n" : "MainFormHide=0\r\n"),
            std::string::npos);
  EXPECT_EQ(form->Play.play, !bHides);
}

INSTANTIATE_TEST_SUITE_P(GiveWay, BurstThenAnotherHostsWord,
                         ::testing::Values(BurstCase{"BurstEndsHiddenThenAShow", true},
                                           BurstCase{"BurstEndsShownThenAHide", false}),
                         [](const ::testing::TestParamInfo<BurstCase>& info) {
                           return std::string(info.param.name);
                         });

// A host writes a long burst and closes its end: with a FIN, once every byte has left it; or
// with a reset, once its kernel has handed every byte over to the display's (nothing of it is
// waiting to be sent or acknowledged).  The display works through the burst many passes long,
// giving way between them, and meanwhile finds the host's end: every frame the host sent is
// carried out all the same.  Real loopback connections.
enum class HostEnd { Fin, Reset };

struct BurstEndCase {
  const char* name;
  uint8_t command;
  HostEnd end;
};

void PrintTo(const BurstEndCase& c, std::ostream* os) {
  *os << c.name;
}

class HostBurstThenEnd : public HostBurst, public ::testing::WithParamInterface<BurstEndCase> {
 protected:
  static constexpr int kFrames = 20000;
  // A wait fails once nothing of the burst has moved for this long (ms of real time): the
  // display at work moves many times a second however loaded the machine, and what it waits
  // for meanwhile (a host's end, a pass's writes) comes within a second or two.  So a state
  // that cannot come any more fails in seconds, not after a bound sized for the whole burst.
  static constexpr int64_t kStillMs = 10000;
  // A bound for a display that keeps moving but never gets there, in ms of real time: scales
  // with the frames sent, far beyond what a loaded machine takes for them.
  static constexpr int64_t kPerFrameMs = 10;
  static constexpr int64_t kBurstBoundMs = 20000 + kFrames * kPerFrameMs;

  // What moves while the burst is worked through: the host's bytes not yet sent, the replies
  // it got, the bytes the display has read (each takes a place among the words), those it
  // holds still to work through, and its connections.
  auto Moves(const Host& host) const {
    int64_t held = form->HostRxPendingBytes;
    for (const auto& [source, hold] : form->HostRxHolds) held += hold.bytes;
    return std::tuple{host.socket.bytesToWrite(), host.got.size(), form->Play.decided, held,
                      form->ServerSocket1->ActiveConnections()};
  }
  // Runs the event loop until `done`, as long as the burst moves (Moves): false once it has
  // stood still for kStillMs, or after kBurstBoundMs in all.
  bool WorkedUntil(const std::function<bool()>& done, const Host& host) const {
    QElapsedTimer all, still;
    all.start();
    still.start();
    auto last = Moves(host);
    while (!done()) {
      if (still.elapsed() > kStillMs || all.elapsed() > kBurstBoundMs) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      ::usleep(1000);
      if (const auto now = Moves(host); now != last) {
        last = now;
        still.restart();
      }
    }
    return true;
  }

  // The screen control lines of the log files, counted as frames: each pass says its first
  // frame in a line and the others in a count.  (The memo keeps only its last 500 lines.)
  int ScreenControlFramesLogged() const {
    int frames = 0;
    const QDir logs(dir.file("Log"));
    for (const QString& name : logs.entryList({"*.log"}, QDir::Files)) {
      QFile file(logs.filePath(name));
      if (!file.open(QIODevice::ReadOnly)) continue;
      for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.contains("Screen Control [")) continue;
        const qsizetype more = line.indexOf(" more since the line before)");
        if (more < 0) {
          ++frames;
          continue;
        }
        const qsizetype open = line.lastIndexOf('(', more);
        frames += line.mid(open + 1, more - open - 1).toInt();
      }
    }
    return frames;
  }
};

TEST_P(HostBurstThenEnd, EveryFrameSentBeforeTheEndIsCarriedOut) {
  const BurstEndCase& c = GetParam();
  form->Setup.LogAutoSave = 1;
  Host* host = Connect();
  ASSERT_NE(host, nullptr);
  form->show();
  const QByteArray layout = HostFrame(kScreenLayout, QByteArray("\x02\x04\x18", 3));
  QByteArray burst;
  if (c.command == kScreenControl) {
    burst = HideShowBurst(kFrames);  // the last one hides
  } else {
    for (int i = 0; i < kFrames - 1; ++i) burst += layout;
    burst += HostFrame(kScreenLayout, QByteArray("\x03\x06\x18", 3));  // the last: 3 x 6
  }
  host->socket.write(burst);
  const int fd = static_cast<int>(host->socket.socketDescriptor());
  ASSERT_TRUE(WorkedUntil([&] { return host->socket.bytesToWrite() == 0; }, *host));
  if (c.end == HostEnd::Fin) {
    ASSERT_EQ(::shutdown(fd, SHUT_WR), 0);  // it still reads its replies
  } else {
    const auto unacknowledged = [fd] {
      int queued = -1;
      return ::ioctl(fd, SIOCOUTQ, &queued) == 0 ? queued : -1;
    };
    ASSERT_TRUE(WorkedUntil([&] { return unacknowledged() == 0; }, *host));
    const linger abortive{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    host->socket.abort();
  }
  // The display has found the end: the connection is gone.
  ASSERT_TRUE(WorkedUntil([&] { return form->ServerSocket1->ActiveConnections() == 0; }, *host));

  if (c.command == kScreenControl) {
    EXPECT_TRUE(WorkedUntil([&] { return ScreenControlFramesLogged() >= kFrames; }, *host))
        << ScreenControlFramesLogged() << " frames logged";
    PumpUntil([] { return false; }, several_hosts::kQuietMs);
    EXPECT_EQ(ScreenControlFramesLogged(), kFrames);
    EXPECT_TRUE(form->isHidden());
    EXPECT_EQ(form->MainFormHide, 1);
  } else {
    EXPECT_TRUE(WorkedUntil([&] { return form->Setup.ModuleWidth == 6; }, *host))
        << "the screen is " << int(form->Setup.ModuleHeight) << " x "
        << int(form->Setup.ModuleWidth);
    EXPECT_EQ(form->Setup.ModuleHeight, 3);
  }
  EXPECT_TRUE(form->DepartedHosts.empty() || PumpUntil([&] { return form->DepartedHosts.empty(); }));
}

INSTANTIATE_TEST_SUITE_P(
    ABurstThenTheHostsEnd, HostBurstThenEnd,
    ::testing::Values(BurstEndCase{"LayoutsThenFin", kScreenLayout, HostEnd::Fin},
                      BurstEndCase{"HideShowThenFin", kScreenControl, HostEnd::Fin},
                      BurstEndCase{"HideShowThenReset", kScreenControl, HostEnd::Reset}),
    [](const ::testing::TestParamInfo<BurstEndCase>& info) { return std::string(info.param.name); });


// A UDP host may have 4,000 short frames in flight (the README's figure): a burst of that many
// hide and show frames, sent while the display reads nothing (a long pass), is carried out
// whole once it reads, every frame answered.
TEST(UdpBurst, AWindowOfHideAndShowSentWhileTheDisplayIsBusyLosesNothing) {
  constexpr int kInFlight = 4000;
  TempAppDir app;
  std::unique_ptr<TFormMain> form = app.makeForm();
  form->Language = FLanguage::BuiltIn(false);
  QUdpSocket host;
  ASSERT_TRUE(host.bind(QHostAddress("127.0.0.1"), 0));
  host.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 << 20);  // the replies
  form->Setup.ComKind = LinkUdp;
  form->Setup.UDPIPAddress = "127.0.0.1";
  form->Setup.Main_DSP_PORT = FreeUdpPort();
  form->Setup.Main_SRC_PORT = host.localPort();
  ASSERT_EQ(form->OpenHostLink(LinkUdp, "", 0, 0, 0, "", 0, 0), 1);
  if (Count(LogTexts(*form), "UDP receive buffer:") > 0) {
    form->CloseAllLinks();
    ZEBL_SKIP_FOR_MISSING_TOOL("the kernel caps the UDP receive buffer (net.core.rmem_max)");
  }

  for (int i = 0; i < kInFlight; ++i) {
    const QByteArray frame = HostFrame(kScreenControl, QByteArray(1, i % 2 == 0));
    ASSERT_EQ(host.writeDatagram(frame, QHostAddress::LocalHost, form->Setup.Main_DSP_PORT),
              frame.size());
  }
  int replies = 0;
  const QByteArray reply = GenericReply(kScreenControl);
  EXPECT_TRUE(PumpUntil(
      [&] {
        while (host.hasPendingDatagrams()) replies += host.receiveDatagram().data() == reply;
        return replies == kInFlight;
      },
      several_hosts::kWaitMs))
      << replies << " of " << kInFlight << " frames answered";
  EXPECT_EQ(form->MainFormHide, 0);  // the last frame shows
  form->CloseAllLinks();
}

}  // namespace host_burst
