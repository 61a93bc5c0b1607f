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

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <string>

#include "platform/clock.h"
#include "several_hosts.h"

namespace host_burst {

using several_hosts::GenericReply;
using several_hosts::Hex;

constexpr uint8_t kScreenControl = 0x8F;
constexpr uint8_t kScreenLayout = 0x4A;
constexpr uint8_t kLinkTest = 0x6A;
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
};

TEST_F(HostBurst, HideShowBurstIsAnsweredFrameByFrameAndSavedOncePerPass) {
  constexpr int kFrames = 200;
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

  // Said once, then counted: the log is not a line a frame, and its last line says the last
  // frame's state.
  PumpUntil([] { return false; }, several_hosts::kQuietMs);
  const std::vector<std::string> log = LogTexts(*form);
  const int lines = Count(log, "Screen Control");
  EXPECT_GE(lines, 2);
  EXPECT_LE(lines, kFrames / 10);
  const auto last = std::find_if(log.rbegin(), log.rend(), [](const std::string& line) {
    return line.find("Screen Control") != std::string::npos;
  });
  ASSERT_NE(last, log.rend());
  EXPECT_NE(last->find("ZEBL Display Screen Control [Hide] ("), std::string::npos) << *last;
}

// Each layout command leaves one default row in the schedule table: the schedule file is
// written a pass, not a frame, and whatever reads it finds the table of the last frame.
TEST_F(HostBurst, LayoutBurstWritesTheScheduleFileOncePerPass) {
  constexpr int kFrames = 200;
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
  Send(*b, kLinkTest, QByteArray(1, '\x30'));
  ASSERT_TRUE(Received(*b, kReplySize));
  const qsizetype aWhenBAnswered = a->got.size();
  ASSERT_TRUE(Received(*a, answers.size()));

  EXPECT_EQ(Hex(b->got), Hex(GenericReply(kLinkTest)));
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
  static constexpr int kCarriedOutMs = 120000;  // the whole burst, on a loaded machine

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
  ASSERT_TRUE(PumpUntil([&] { return host->socket.bytesToWrite() == 0; }, kCarriedOutMs));
  if (c.end == HostEnd::Fin) {
    ASSERT_EQ(::shutdown(fd, SHUT_WR), 0);  // it still reads its replies
  } else {
    const auto unacknowledged = [fd] {
      int queued = -1;
      return ::ioctl(fd, SIOCOUTQ, &queued) == 0 ? queued : -1;
    };
    ASSERT_TRUE(PumpUntil([&] { return unacknowledged() == 0; }, kCarriedOutMs));
    const linger abortive{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    host->socket.abort();
  }
  // The display has found the end: the connection is gone.
  ASSERT_TRUE(PumpUntil([&] { return form->ServerSocket1->ActiveConnections() == 0; },
                        kCarriedOutMs));

  if (c.command == kScreenControl) {
    EXPECT_TRUE(PumpUntil([&] { return ScreenControlFramesLogged() >= kFrames; }, kCarriedOutMs));
    PumpUntil([] { return false; }, several_hosts::kQuietMs);
    EXPECT_EQ(ScreenControlFramesLogged(), kFrames);
    EXPECT_TRUE(form->isHidden());
    EXPECT_EQ(form->MainFormHide, 1);
  } else {
    EXPECT_TRUE(PumpUntil([&] { return form->Setup.ModuleWidth == 6; }, kCarriedOutMs))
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

}  // namespace host_burst
