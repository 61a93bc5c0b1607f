// Whether the screen plays follows what stands, whatever order the events come in: the display's
// own start (what stands before any word), the latest word by when it came (the weekly
// schedule's change at its edge, a host's start, stop or power), and the holds (a firmware
// upload being stored, the fill test while it shows).  Each row is an order of events on the
// real links: hosts on loopback connections to the server link and a board on a
// pseudo-terminal that answers at once or, when told, holds its answers back; rows about the
// schedule's edges run on a clock set just before one, which then goes on in real time.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <QDir>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTextEdit>
#include <QTimer>
#include <QUdpSocket>
#include <chrono>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "hostlink/board_commands.h"
#include "hostlink/host_commands.h"
#include "hostlink/scripted_board.h"
#include "hostlink/several_hosts.h"
#include "hostlink/upload_frames.h"
#include "platform/clock.h"
#include "platform/pty_pair.h"

namespace what_plays {

using several_hosts::GenericReply;
using several_hosts::kWaitMs;

constexpr uint8_t kScreenControl = 0x8F;  // a host's screen hide (d0 1) or show

enum class Ev {
  StartUp,       // the display's own first on/off decision (BootTimer's)
  ScheduleOn,    // the weekly schedule's decision turns on (all day) ...
  ScheduleOff,   // ... or off (every day), and the control acts on it
  Start,         // host A: start playback (0x45 01)
  Stop,          // host A: stop playback (0x3F with the guard word)
  StopByC,       // host C: the same
  PowerOn,       // host A: power on (0x41 01), relayed to the board
  PowerOff,      // host A: power off (0x41 00)
  FwBlock0,      // host B: firmware block 0 of 3
  FwBlock1,      // host B: firmware block 1
  FwLast,        // host B: the last blocks: the firmware is stored
  FwFails,       // host B: the last blocks, whose file cannot take its name: not stored
  FwLeaves,      // host B leaves before its last block: the upload is abandoned
  Fill,          // host C: fill the screen red (0x42), relayed to the board
  FillEnds,      // host C: a D-day (0x43), which ends the fill test
  ScreenReset,   // host C: a new screen size (0x40), relayed; the table falls back to one row
  BoardSlow,     // the board holds its answers back from now on
  BoardAnswers,  // the board answers what it holds back, and every request from now on
  BoardSilent,   // the board never answers from now on; the display waits 300 ms for it
  BoardShows,    // the board's own screen show (0x8F 00)
  ReadByC,       // host C: a light-sensor read (0x69), relayed to the board
  // Host A writes, in one go, a read (0x69) and then a start (0x45 01) or a power on, or three
  // reads and a power on: what follows the read waits for the board's answer to it.
  ReadThenStartByA,
  ReadThenPowerOnByA,
  ReadsThenPowerOnByA,
  ReadsThenPowerOffByA,
  BoardIgnoresReads,  // the board never answers a read from now on; the display waits 600 ms
  // Host C's D-day (0x43) whose reply's write waits, as a handler's wait does: meanwhile the
  // edge passes (EdgePasses) and the board's own screen show comes.
  BoardShowsInAWait,
  // Host A writes, in one go, a stop and an on/off-time change (0x46) to on all day.
  StopThenOnAllDay,
  // Host A writes, in one go, a read (0x69) and then a screen hide or show (0x8F) or a fill
  // (0x42): what follows the read waits for the board's answer to it.
  ReadThenHideByA,
  ReadThenShowByA,
  ReadThenFillByA,
  Later,     // the tick moves past the last millisecond anything was read in
  HideByB,   // host B: a screen hide (0x8F 01) ...
  ShowByB,   // ... or show (0x8F 00)
  StartByC,  // host C: start playback (0x45 01)
  // Host B sends a power off (0x41 00) and leaves while it waits for its turn at the board;
  // then host A leaves (with what it wrote still to be carried out).
  PowerOffByBThenLeaves,
  ALeaves,
  // Host A writes, in one go, an on/off-time change to on all day and then a stop ...
  OnAllDayThenStopByA,
  // ... or a start and then the on/off times the display has already (off every day), or
  // ones that turn it off (every day off while the schedule is on).
  StartThenOffEveryDayByA,
  // The window shown or hidden, and the hide saved for the next start saying the same.
  Shown,
  Hidden,
  MidMinute,  // the clock at 12:00:30, going on in real time
  // The weekly schedule on from 08:00 to 20:00 every day, and the clock 0.4 s before 21:00
  // (off hours), going on in real time; the display's own look stopped once the minute begins.
  NearMinute,
  MinuteBegins,  // the clock passes the start of 21:00 by 5 ms
  // The weekly schedule on from 08:00 to 20:00 every day, and the clock 0.4 s before its off
  // edge (20:00) or its on edge (08:00), going on in real time from there; the display's
  // own one-second look is stopped while the edge passes, so only Look notices it.
  NearOffEdge,
  NearOnEdge,
  EdgePasses,    // the clock passes the edge (by 50 ms)
  Look,          // the display's one-second look at the schedule
  Restart,       // the display ends and starts again in the same folder, on the same board
  Mark,          // from here ...
  Unstarted,     // ... to here playback was neither started nor stopped
  Plays,         // here the screen plays ...
  Dark,          // ... or does not
  PlaysTheFile,  // ... or plays the schedule file's table (two rows)
  // Host B's firmware upload when its host stays but sends nothing more (the program's tick
  // is moved on; no real time passes):
  FwQuiet,         // 20 s without a block: less than the silence that ends it
  FwSilent,        // 30 s without a block: abandoned, said once, its partial file gone
  UploadOnSerial,  // host B's frames go over the host serial line (a pseudo-terminal) ...
  UploadOnUdp,     // ... or UDP from now on: the host link the display answers on
  // Host A writes over UDP from now on (the UDP host link opened, as UploadOnUdp does).
  AOnUdp,
  // A hide saved by an earlier run (MainFormHide=1) before the display starts.
  StoredHide,
  BoardHides,  // the board's own screen hide (0x8F 01)
  // The board never answers a read from now on; the display waits 1.5 s for each.
  BoardIgnoresReadsLong,
  // Host A writes, in one go, three reads (0x69) and then a screen hide, a screen show or an
  // on/off-time change to on all day: what follows the reads waits for the board.
  ReadsThenHideByA,
  ReadsThenShowByA,
  ReadsThenOnAllDayByA,
  // Host A writes, in one go, five or twenty reads (0x69) and nothing else.
  FiveReadsByA,
  TwentyReadsByA,
  // The board answers reads again from now on (the one it ignored last is still waited out).
  BoardAnswersReads,
  // The display's one-second look runs on its timer from here; the schedule's change acts
  // (the board has it and it is carried out) while host A's words are still held.
  EdgeActsWhileHeld,
  // The schedule's change found by the last look waits for words placed before it.
  EdgeHeld,
  // Host B: on/off times of 10:00 to 23:00 every day.
  TenToElevenByB,
  // Host A writes, in one go, three reads then on/off times that switch every day off; host
  // B then sets on all day, carried out while A's are held behind the reads; then A's land.
  ReadsThenAllDaysOffByA,
  OnAllDayByB,
  HeldWordsCarriedOut,
  // Host A: on/off times to on all day, its reply's write waiting (as a handler's wait
  // does) while the off edge passes and the display looks at the schedule.
  OnAllDayByAWhoseReplyWaitsAcrossTheOffEdge,
  // The display's one-second look runs on its timer from here, until the schedule's
  // decision is carried out and nothing of it waits any more.
  ScheduleSettled,
  // The same words from host A alone.
  HideByA,
  ShowByA,
  OnAllDayByA,
  // Host A: on/off times of 08:00 to 20:00 every day, those the display has already.
  EightToEightByA,
  // Host A writes, in one go, a read and then a D-day (0x43), which ends a fill test.
  ReadThenDDayByA,
  // The display's one-second look while host A's words are still held behind its reads ...
  LookWhileHeld,
  // ... and then those words carried out, and the schedule looked at since.
  HeldWordsLand,
  // The window alone, whatever the saved hide says (the board's screen words save none).
  WindowShown,
  WindowHidden,
  // A user minimises the window; the window is not minimised (any more).
  Minimise,
  NotMinimised,
  // The program's tick stands still from here (whatever is read meanwhile is read in one
  // millisecond) ...
  FreezeTick,
  // ... and goes on with the real time again.
  ThawTick,
  // Host A writes, in one go, a read (0x69) and a screen hide; host B writes a screen show
  // 0.3 ms or 2 ms after it (real time, nothing run between), and waits for its reply.
  ReadThenHideByAThenShowByBAfter300us,
  ReadThenHideByAThenShowByBAfter2ms,
  // Host A writes, in one go, 10,000 screen hide/show pairs (180 KB, past what the display
  // reads of a host at once) and then a hide, a fill, a power on or an on/off-time change to
  // off every day; the display gives a host 1 ms of work in a row.  The event ends once every
  // byte of the write is with the display's kernel, while the display still works on them.
  BurstThenHideByA,
  BurstThenFillByA,
  BurstThenPowerOnByA,
  BurstThenOffEveryDayByA,
  AEndsByFin,    // host A closes its end in order (it still reads its replies) ...
  AEndsByReset,  // ... or resets the connection
  PowerOffByC,   // host C: power off (0x41 00), relayed
  // The last word came while the display still held bytes of A's burst: the burst's tail was
  // carried out after it.
  BurstNotOverYet,
  BurstOver,  // every frame of A's burst is carried out
};

struct Row {
  const char* name;
  bool scheduleOn;  // the weekly schedule at the start of the row
  std::vector<Ev> events;
  bool plays;                    // at the end of the row
  std::optional<uint8_t> power;  // the last BoardPower byte the board got, if any
  int powerFrames = -1;          // how many BoardPower frames it got, where it tells more
};

void PrintTo(const Row& r, std::ostream* os) {
  *os << r.name;
}

constexpr uint8_t kOn = 0, kOff = 1;  // the schedule's power bytes; a host's 1 is its "on"

class WhatPlays : public SeveralHosts, public ::testing::WithParamInterface<Row> {
 protected:
  void SetUp() override {
    SeveralHosts::SetUp();
    if (HasFatalFailure()) return;
    Configure();
    form->Setup.StartTime.Hour = form->Setup.StartTime.Minute = 0;
    form->Setup.EndTime.Hour = form->Setup.EndTime.Minute = 0;  // on all day ...
    SetSchedule(GetParam().scheduleOn);                         // ... unless every day is off
    ASSERT_TRUE(board.Open(*form));
    for (Host** h : {&a, &b, &c}) {
      *h = Connect();
      ASSERT_NE(*h, nullptr);
    }
  }
  void TearDown() override {
    form->CloseBoardLink();
    SeveralHosts::TearDown();
    Clock::SetNowSource({});
    Clock::SetTickSource({});
  }
  // Settings every display of a row starts with.
  void Configure() {
    form->Setup.LastSchName = WriteBlankSchedule(dir, {"first", "second"});
    form->Setup.CommWaitingTime = kWaitMs;  // a board that holds back is waited for
  }
  // The clock at `time` today, from now on going on in real time.
  static void SetClock(const QTime& time) {
    const QDateTime base(QDate::currentDate(), time);
    const int64_t from = Clock::MillisecondTick();
    Clock::SetNowSource([base, from] { return base.addMSecs(Clock::MillisecondTick() - from); });
  }
  void NearEdge(const QTime& edge) {
    SetSchedule(true);
    form->Setup.StartTime.Hour = 8;
    form->Setup.EndTime.Hour = 20;
    SetClock(edge.addMSecs(-400));
    edge_ = edge;
  }

  void SetSchedule(bool on) { form->Setup.Day = on ? 0 : 0x7F; }

  // Host A's burst ending in `last`: 10,000 hide/show pairs, then `last`, in one write, with
  // the display giving way every millisecond; waits until the display's kernel has it all.
  void BurstThen(const QByteArray& last) {
    constexpr int kPairs = 10000;
    QByteArray burst;
    for (int i = 0; i < kPairs; ++i) burst += Screen(true) + Screen(false);
    burst += last;
    form->HostRxYieldAfterMs = 1;
    a->socket.write(burst);
    const int fd = static_cast<int>(a->socket.socketDescriptor());
    const auto unacknowledged = [fd] {
      int queued = -1;
      return ::ioctl(fd, SIOCOUTQ, &queued) == 0 ? queued : -1;
    };
    ASSERT_TRUE(
        PumpUntil([&] { return a->socket.bytesToWrite() == 0 && unacknowledged() == 0; }, kWaitMs));
  }
  // Whether the display holds host bytes it has not carried out yet.
  bool HostBytesHeld() const {
    return form->WordHeldBefore(WordPlace{std::numeric_limits<int64_t>::max(), 0});
  }
  // Host A writes [read, hide]; host B a show `gap` later; B's reply is waited for.
  void ReadThenHideThenShowByB(std::chrono::microseconds gap) {
    SendTogether(*a, {Read(), Screen(true)});
    const auto from = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - from < gap) {
    }
    const qsizetype before = b->got.size();
    Send(*b, kScreenControl, QByteArray(1, '\0'));
    ASSERT_TRUE(Received(*b, before + GenericReply(kScreenControl).size()));
  }

  // `frames` from `host` in one write.
  static void SendTogether(Host& host, const std::vector<QByteArray>& frames) {
    QByteArray bytes;
    for (const QByteArray& frame : frames) bytes += frame;
    host.socket.write(bytes);
    host.socket.flush();
  }
  static QByteArray Read() { return HostFrame(CmdReadCds, QByteArray(1, '\0')); }
  static QByteArray Screen(bool hide) { return HostFrame(kScreenControl, QByteArray(1, hide)); }
  static QByteArray OnOff(uint8_t offDays) {
    return HostFrame(CmdOnOffTime, QByteArray(1, static_cast<char>(offDays)) + QByteArray(4, 0));
  }
  // Host A's frames in one write: on its TCP connection, or as one datagram once AOnUdp.
  void WriteByA(const std::vector<QByteArray>& frames) {
    if (!aOnUdp) {
      SendTogether(*a, frames);
      return;
    }
    QByteArray bytes;
    for (const QByteArray& frame : frames) bytes += frame;
    ASSERT_EQ(udpHost.writeDatagram(bytes, QHostAddress::LocalHost,
                                    static_cast<quint16>(form->Setup.Main_DSP_PORT)),
              bytes.size());
  }
  static QByteArray StopFrame() {
    return HostFrame(CmdStopPlayback, QByteArray("\x5A\x45\x42\x4C", 4));
  }
  // Sends `frames` from host A in one write, and waits for their generic replies.
  void SendTogetherAnswered(const std::vector<QByteArray>& frames) {
    const qsizetype before = a->got.size();
    qsizetype replies = 0;
    for (const QByteArray& frame : frames)
      replies += GenericReply(static_cast<uint8_t>(frame[5])).size();
    SendTogether(*a, frames);
    ASSERT_TRUE(Received(*a, before + replies));
    if (!board.HoldsBack()) {
      ASSERT_TRUE(BoardRequestsDone(*form));
    }
  }
  // Waits until the board has a request of `host`'s write under way.
  void BoardHasIt() {
    ASSERT_TRUE(PumpUntil([&] { return form->BoardCurrent.has_value(); }, kWaitMs));
  }

  // Sends `command` from `host` and waits for its generic reply, and for its status reply too
  // when it goes to a board that answers.
  void Command(Host& host, uint8_t command, const QByteArray& data, bool relayed) {
    const qsizetype before = host.got.size();
    Send(host, command, data);
    const qsizetype reply = GenericReply(command).size();
    ASSERT_TRUE(Received(host, before + (relayed && !board.HoldsBack() ? 2 * reply : reply)))
        << "command " << int(command);
    if (relayed && !board.HoldsBack()) {
      ASSERT_TRUE(BoardRequestsDone(*form));
    }
  }
  // A firmware block from `host` (host B, on the link it uses), waited for until it is
  // answered (stored).
  void Block(Host& host, int total, int index) {
    if (&host == b && uploaderLink != LinkServerSocket) {
      BlockOnLine(total, index);
      return;
    }
    const qsizetype before = host.got.size();
    Send(host, CmdFirmwareBlock, host::FirmwareBlock(total, index, QByteArray(1024, 'f')));
    ASSERT_TRUE(PumpUntil(
        [&] {
          return host.got.size() >= before + GenericReply(CmdFirmwareBlock).size() &&
                 host.got.endsWith("\x10\x03");
        },
        kWaitMs))
        << "block " << index;
  }
  // The same over the serial line or UDP.
  void BlockOnLine(int total, int index) {
    const QByteArray frame =
        HostFrame(CmdFirmwareBlock, host::FirmwareBlock(total, index, QByteArray(1024, 'f')));
    if (uploaderLink == LinkComPort1) {
      line.Write(frame.toStdString());
    } else {
      udpHost.writeDatagram(frame, QHostAddress::LocalHost,
                            static_cast<quint16>(form->Setup.Main_DSP_PORT));
    }
    QByteArray got;
    ASSERT_TRUE(PumpUntil(
        [&] {
          if (uploaderLink == LinkComPort1) {
            got += QByteArray::fromStdString(line.ReadAvailable());
          } else {
            while (udpHost.hasPendingDatagrams()) got += udpHost.receiveDatagram().data();
          }
          return got.size() >= GenericReply(CmdFirmwareBlock).size() && got.endsWith("\x10\x03");
        },
        kWaitMs))
        << "block " << index << " on link " << int(uploaderLink);
  }
  // Host B's frames go over `kind` from now on: the host link of that kind is opened and the
  // display answers there.
  void UploadOn(LinkKind kind) {
    form->Setup.ComKind = kind;
    if (kind == LinkComPort1) {
      ASSERT_TRUE(line.ok());
      ASSERT_EQ(
          form->OpenHostLink(LinkComPort1, QStringToCp949(line.SlavePath()), 9, 0, 0, "", 0, 0), 1);
    } else {
      ASSERT_TRUE(udpHost.bind(QHostAddress::LocalHost, 0));
      form->Setup.UDPIPAddress = "127.0.0.1";
      form->Setup.Main_DSP_PORT = FreeUdpPort();
      form->Setup.Main_SRC_PORT = udpHost.localPort();
      ASSERT_EQ(form->OpenHostLink(LinkUdp, "", 0, 0, 0, "", 0, 0), 1);
    }
    uploaderLink = kind;
  }
  // The program's tick moves `ms` on at once, then on with the real time.
  void MoveTick(int64_t ms) {
    if (!tickMoved) {
      const int64_t base = Clock::MillisecondTick();
      sinceMoved.start();
      Clock::SetTickSource([this, base] { return base + sinceMoved.elapsed() + skipped; });
      tickMoved = true;
    }
    skipped += ms;
  }
  bool PartialFirmware() const { return QFile::exists(dir.file("Sys/Firmware.dat.part")); }
  int Said(const char* text) const { return form->RichEditLog->toPlainText().count(text); }
  void Decide(bool on) {
    SetSchedule(on);
    form->DisplayTimerTimer();
    if (!board.HoldsBack()) {
      ASSERT_TRUE(BoardRequestsDone(*form));
    }
  }

  void Run(Ev ev) {
    switch (ev) {
      case Ev::StartUp:
        form->BootTimerTimer();
        if (!board.HoldsBack()) {
          ASSERT_TRUE(BoardRequestsDone(*form));
        }
        break;
      case Ev::ScheduleOn:
      case Ev::ScheduleOff:
        Decide(ev == Ev::ScheduleOn);
        break;
      case Ev::Start:
        Command(*a, CmdStartDisplay, QByteArray(1, '\x01'), false);
        break;
      case Ev::Stop:
      case Ev::StopByC:
        Command(ev == Ev::Stop ? *a : *c, CmdStopPlayback, QByteArray("\x5A\x45\x42\x4C", 4),
                false);
        break;
      case Ev::PowerOn:
      case Ev::PowerOff:
        Command(*a, CmdPower, QByteArray(1, ev == Ev::PowerOn ? '\x01' : '\x00'), true);
        break;
      case Ev::FwBlock0:
        Block(*b, 3, 0);
        break;
      case Ev::FwBlock1:
        Block(*b, 3, 1);
        break;
      case Ev::FwLast:
        Block(*b, 3, 1);
        Block(*b, 3, 2);
        ASSERT_TRUE(QFile::exists(dir.file("Sys/Firmware.dat")));
        break;
      case Ev::FwFails: {
        // A folder with a file in it where the firmware is to be stored: the rename fails.
        ASSERT_TRUE(QDir().mkpath(dir.file("Sys/Firmware.dat")));
        dir.write("Sys/Firmware.dat/keep", "x");
        Block(*b, 3, 1);
        Send(*b, CmdFirmwareBlock, host::FirmwareBlock(3, 2, QByteArray(1024, 'f')));
        ASSERT_TRUE(PumpUntil([&] { return Said("Firmware.dat not stored") == 1; }, kWaitMs));
        break;
      }
      case Ev::FwLeaves:
        b->socket.disconnectFromHost();
        ASSERT_TRUE(PumpUntil([&] { return Said("Firmware upload abandoned") == 1; }, kWaitMs));
        break;
      case Ev::Fill:
        Command(*c, CmdFillScreen, QByteArray("\x02\x55", 2), true);
        break;
      case Ev::FillEnds:
        Command(*c, CmdDDay, QByteArray("\x1A\x0C\x19", 3), false);
        break;
      case Ev::ScreenReset:
        Command(*c, CmdScreenSize, QByteArray("\x18\x04\x0A\x01\xF1", 5), true);
        ASSERT_EQ(form->Setup.ModuleWidth, 10);
        break;
      case Ev::BoardSlow:
        board.HoldBack();
        break;
      case Ev::BoardAnswers:
        board.AnswerHeldBack();
        ASSERT_TRUE(BoardRequestsDone(*form));
        break;
      case Ev::BoardSilent:
        form->Setup.CommWaitingTime = 300;
        board.HoldBack();
        break;
      case Ev::BoardShows: {
        const int shown = Said("Screen Control [Show]");
        board.SendScreen(0);
        ASSERT_TRUE(PumpUntil([&] { return Said("Screen Control [Show]") > shown; }, kWaitMs));
        break;
      }
      case Ev::ReadByC: {
        const qsizetype before = c->got.size();
        Send(*c, CmdReadCds, QByteArray(1, '\0'));
        if (!board.HoldsBack()) {
          ASSERT_TRUE(BoardRequestsDone(*form));
          ASSERT_TRUE(Received(*c, before + 1));
        } else {
          ASSERT_TRUE(PumpUntil([&] { return form->BoardCurrent.has_value(); }, kWaitMs));
        }
        break;
      }
      case Ev::ReadThenStartByA:
        SendTogether(*a, {Read(), HostFrame(CmdStartDisplay, QByteArray(1, '\x01'))});
        BoardHasIt();
        break;
      case Ev::ReadThenPowerOnByA:
        SendTogether(*a, {Read(), HostFrame(CmdPower, QByteArray(1, '\x01'))});
        BoardHasIt();
        break;
      case Ev::ReadsThenPowerOnByA:
      case Ev::ReadsThenPowerOffByA:
        SendTogether(*a, {Read(), Read(), Read(),
                          HostFrame(CmdPower, QByteArray(1, ev == Ev::ReadsThenPowerOnByA))});
        BoardHasIt();
        break;
      case Ev::BoardIgnoresReads:
        form->Setup.CommWaitingTime = 600;
        board.Ignore(BoardReadCds);
        break;
      case Ev::BoardShowsInAWait: {
        bool waited = false;
        form->LinkWriteHook = [&](LinkKind, const QByteArray&) {
          if (std::exchange(waited, true)) return;
          Run(Ev::EdgePasses);
          Run(Ev::BoardShows);
        };
        Send(*c, CmdDDay, QByteArray("\x1A\x0C\x19", 3));
        const bool over = PumpUntil([&] { return waited && !form->HostRxRunning; }, kWaitMs);
        form->LinkWriteHook = nullptr;
        ASSERT_TRUE(over);
        break;
      }
      case Ev::StopThenOnAllDay: {
        const qsizetype before = a->got.size();
        SendTogether(*a, {HostFrame(CmdStopPlayback, QByteArray("\x5A\x45\x42\x4C", 4)),
                          HostFrame(CmdOnOffTime, QByteArray(5, '\0'))});
        ASSERT_TRUE(Received(
            *a, before + GenericReply(CmdStopPlayback).size() + GenericReply(CmdOnOffTime).size()));
        ASSERT_TRUE(BoardRequestsDone(*form));
        break;
      }
      case Ev::ReadThenHideByA:
      case Ev::ReadThenShowByA:
        SendTogether(*a, {Read(), Screen(ev == Ev::ReadThenHideByA)});
        BoardHasIt();
        break;
      case Ev::ReadThenFillByA:
        SendTogether(*a, {Read(), HostFrame(CmdFillScreen, QByteArray("\x02\x55", 2))});
        BoardHasIt();
        break;
      case Ev::Later: {
        const int64_t now = Clock::MillisecondTick();
        ASSERT_TRUE(PumpUntil([&] { return Clock::MillisecondTick() > now; }, kWaitMs));
        break;
      }
      case Ev::HideByB:
      case Ev::ShowByB:
        Command(*b, kScreenControl, QByteArray(1, ev == Ev::HideByB), false);
        break;
      case Ev::StartByC:
        Command(*c, CmdStartDisplay, QByteArray(1, '\x01'), false);
        break;
      case Ev::PowerOffByBThenLeaves: {
        const size_t queued = form->BoardQueue.size();
        Send(*b, CmdPower, QByteArray(1, '\0'));
        ASSERT_TRUE(PumpUntil([&] { return form->BoardQueue.size() > queued; }, kWaitMs));
        b->socket.disconnectFromHost();
        ASSERT_TRUE(PumpUntil([&] { return !form->GoneBoardRequests.empty(); }, kWaitMs));
        break;
      }
      case Ev::ALeaves: {
        // What A wrote behind its read is carried out as a host's that left: its power on
        // is queued with B's off, and one of the two goes.
        const uint64_t dropped = form->BoardRequestsDropped;
        a->socket.disconnectFromHost();
        ASSERT_TRUE(PumpUntil([&] { return form->BoardRequestsDropped > dropped; }, kWaitMs));
        break;
      }
      case Ev::OnAllDayThenStopByA:
        SendTogetherAnswered({OnOff(0), StopFrame()});
        break;
      case Ev::StartThenOffEveryDayByA:
        SendTogetherAnswered({HostFrame(CmdStartDisplay, QByteArray(1, '\x01')), OnOff(0x7F)});
        break;
      case Ev::Shown:
      case Ev::Hidden: {
        const bool hidden = ev == Ev::Hidden;
        ASSERT_TRUE(BoardRequestsDone(*form));
        ASSERT_TRUE(PlaybackSettled(*form));
        ASSERT_TRUE(PumpUntil([&] { return !form->SettingsSaveQueued; }, kWaitMs));
        EXPECT_EQ(form->isHidden(), hidden) << "at step " << step;
        EXPECT_EQ(form->MainFormHide, hidden ? 1 : 0) << "at step " << step;
        const std::string saved = hidden ? "MainFormHide=1\r\n" : "MainFormHide=0\r\n";
        EXPECT_NE(dir.read("zebl-display.ini").find(saved), std::string::npos)
            << "at step " << step;
        break;
      }
      case Ev::MidMinute:
        SetClock(QTime(12, 0, 30));
        break;
      case Ev::NearMinute:
        NearEdge(QTime(21, 0));
        break;
      case Ev::MinuteBegins:
        form->DisplayTimer->stop();
        ASSERT_TRUE(PumpUntil([&] { return Clock::Now().time() >= edge_.addMSecs(5); }, kWaitMs));
        form->DisplayTimer->stop();
        break;
      case Ev::NearOffEdge:
        NearEdge(QTime(20, 0));
        break;
      case Ev::NearOnEdge:
        NearEdge(QTime(8, 0));
        break;
      case Ev::EdgePasses:
        form->DisplayTimer->stop();
        ASSERT_TRUE(PumpUntil([&] { return Clock::Now().time() >= edge_.addMSecs(50); }, kWaitMs));
        form->DisplayTimer->stop();
        break;
      case Ev::Look:
        form->DisplayTimerTimer();
        if (!board.HoldsBack()) {
          ASSERT_TRUE(BoardRequestsDone(*form));
        }
        break;
      case Ev::Restart: {
        // What a new process of the display has: its settings, and nothing said to it yet.
        const _STSetup setup = form->Setup;
        form->CloseBoardLink();
        CloseForm(form);
        form = dir.makeForm();
        form->Language = FLanguage::BuiltIn(false);
        form->Setup = setup;
        ASSERT_TRUE(board.Open(*form));
        break;
      }
      case Ev::Mark:
        generation_ = form->PlaybackGeneration;
        break;
      case Ev::Unstarted:
        ASSERT_TRUE(PlaybackSettled(*form));
        EXPECT_EQ(form->PlaybackGeneration, generation_) << "at step " << step;
        break;
      case Ev::Plays:
      case Ev::Dark:
      case Ev::PlaysTheFile:
        // The commands that ended before the board answered (a silent one) are over too.
        if (ev == Ev::PlaysTheFile) {
          ASSERT_TRUE(BoardRequestsDone(*form));
        }
        ASSERT_TRUE(PlaybackSettled(*form));
        EXPECT_EQ(form->DisplayRunning != 0, ev != Ev::Dark) << "at step " << step;
        if (ev == Ev::PlaysTheFile) {
          EXPECT_EQ(form->ScheduleCount, 2) << "at step " << step;
          EXPECT_EQ(Said("Nothing to play"), 0) << "at step " << step;
        }
        break;
      case Ev::FwQuiet: {
        const int before = Said(kSilentLine);
        MoveTick(kFirmwareSilenceMs - 10000);
        form->FirmwareSilenceTimerTimer();
        EXPECT_EQ(Said(kSilentLine), before);
        EXPECT_TRUE(PartialFirmware());
        EXPECT_TRUE(form->FirmwareSilenceTimer->isActive());
        break;
      }
      case Ev::FwSilent: {
        const int before = Said(kSilentLine);
        ASSERT_TRUE(PartialFirmware());
        form->FirmwareSilenceTimer->setInterval(10);  // looked at now, not a second later
        MoveTick(kFirmwareSilenceMs);
        ASSERT_TRUE(PumpUntil([&] { return Said(kSilentLine) == before + 1; }, kWaitMs));
        EXPECT_FALSE(PartialFirmware());
        // Said once: nothing is under way any more, and a further silence ends nothing.
        EXPECT_TRUE(PumpUntil([&] { return !form->FirmwareSilenceTimer->isActive(); }, kWaitMs));
        MoveTick(kFirmwareSilenceMs);
        form->FirmwareSilenceTimerTimer();
        EXPECT_EQ(Said(kSilentLine), before + 1);
        break;
      }
      case Ev::UploadOnSerial:
        UploadOn(LinkComPort1);
        break;
      case Ev::UploadOnUdp:
        UploadOn(LinkUdp);
        break;
      case Ev::AOnUdp:
        UploadOn(LinkUdp);
        aOnUdp = true;
        break;
      case Ev::StoredHide:
        form->MainFormHide = 1;
        break;
      case Ev::BoardHides: {
        const int hidden = Said("Screen Control [Hide]");
        board.SendScreen(1);
        ASSERT_TRUE(PumpUntil([&] { return Said("Screen Control [Hide]") > hidden; }, kWaitMs));
        break;
      }
      case Ev::BoardIgnoresReadsLong:
        form->Setup.CommWaitingTime = 1500;
        board.Ignore(BoardReadCds);
        break;
      case Ev::ReadsThenHideByA:
      case Ev::ReadsThenShowByA:
        WriteByA({Read(), Read(), Read(), Screen(ev == Ev::ReadsThenHideByA)});
        BoardHasIt();
        break;
      case Ev::ReadsThenOnAllDayByA:
        WriteByA({Read(), Read(), Read(), OnOff(0)});
        BoardHasIt();
        break;
      case Ev::FiveReadsByA:
      case Ev::TwentyReadsByA:
        WriteByA(std::vector<QByteArray>(ev == Ev::FiveReadsByA ? 5 : 20, Read()));
        BoardHasIt();
        break;
      case Ev::BoardAnswersReads:
        board.AnswerIgnored();
        break;
      case Ev::EdgeActsWhileHeld: {
        QObject::connect(form->DisplayTimer, &QTimer::timeout, form.get(),
                         &TFormMain::DisplayTimerTimer, Qt::UniqueConnection);
        const uint8_t decision = form->ScheduledDisplayStateAt(Clock::Now());
        ASSERT_TRUE(PumpUntil(
            [&] { return form->DisplayState == decision && !form->PowerDecisionQueued; }, kWaitMs))
            << "at step " << step << ": the edge never acted";
        EXPECT_FALSE(form->HostRxHolds.empty())
            << "at step " << step << ": the edge acted only once the words before it landed";
        break;
      }
      case Ev::EdgeHeld:
        ASSERT_TRUE(form->ScheduleDecisionHeld.has_value()) << "at step " << step;
        break;
      case Ev::TenToElevenByB:
        Command(*b, CmdOnOffTime, QByteArray("\x00\x10\x00\x23\x00", 5), false);
        break;
      case Ev::ReadsThenAllDaysOffByA:
        WriteByA({Read(), Read(), Read(), OnOff(0x7F)});
        BoardHasIt();
        break;
      case Ev::OnAllDayByB:
        Command(*b, CmdOnOffTime, QByteArray(5, '\0'), false);
        ASSERT_FALSE(form->HostRxHolds.empty()) << "at step " << step << ": A's words landed first";
        break;
      case Ev::HeldWordsCarriedOut:
        ASSERT_TRUE(PumpUntil([&] { return form->HostRxHolds.empty(); }, kWaitMs));
        break;
      case Ev::OnAllDayByAWhoseReplyWaitsAcrossTheOffEdge: {
        bool waited = false;
        form->LinkWriteHook = [&](LinkKind, const QByteArray&) {
          if (std::exchange(waited, true)) return;
          Run(Ev::EdgePasses);
          form->DisplayTimerTimer();  // the look; the board's answer to it waits for the frame
        };
        Send(*a, CmdOnOffTime, QByteArray(5, '\0'));
        const bool over = PumpUntil([&] { return waited && !form->HostRxRunning; }, kWaitMs);
        form->LinkWriteHook = nullptr;
        ASSERT_TRUE(over);
        break;
      }
      case Ev::ScheduleSettled:
        QObject::connect(form->DisplayTimer, &QTimer::timeout, form.get(),
                         &TFormMain::DisplayTimerTimer, Qt::UniqueConnection);
        ASSERT_TRUE(PumpUntil(
            [&] {
              return !form->PowerDecisionQueued && !form->ScheduleDecisionHeld &&
                     !form->ScheduleSettingsChangedPlace &&
                     form->DisplayState == form->ScheduledDisplayStateAt(Clock::Now()) &&
                     !form->BoardCurrent && form->BoardQueue.empty();
            },
            kWaitMs))
            << "at step " << step;
        break;
      case Ev::HideByA:
      case Ev::ShowByA:
        Command(*a, kScreenControl, QByteArray(1, ev == Ev::HideByA), false);
        break;
      case Ev::OnAllDayByA:
        Command(*a, CmdOnOffTime, QByteArray(5, '\0'), false);
        break;
      case Ev::EightToEightByA:
        Command(*a, CmdOnOffTime, QByteArray("\x00\x08\x00\x20\x00", 5), false);
        break;
      case Ev::ReadThenDDayByA:
        SendTogether(*a, {Read(), HostFrame(CmdDDay, QByteArray("\x1A\x0C\x19", 3))});
        BoardHasIt();
        break;
      case Ev::LookWhileHeld:
        // The row means what it says only while the words are still held.
        ASSERT_FALSE(form->HostRxHolds.empty()) << "at step " << step;
        form->DisplayTimerTimer();
        break;
      case Ev::HeldWordsLand:
        // The display's one-second look runs on its timer from here, as FormCreate wires it:
        // a decision held for the words before it is taken up again by that timer.
        QObject::connect(form->DisplayTimer, &QTimer::timeout, form.get(),
                         &TFormMain::DisplayTimerTimer, Qt::UniqueConnection);
        ASSERT_TRUE(PumpUntil(
            [&] {
              return form->HostRxHolds.empty() && form->ScheduleLookedAt.isValid() &&
                     form->ScheduleLookedAt.time() >= edge_;
            },
            kWaitMs));
        ASSERT_TRUE(BoardRequestsDone(*form));
        break;
      case Ev::WindowShown:
      case Ev::WindowHidden:
        ASSERT_TRUE(BoardRequestsDone(*form));
        ASSERT_TRUE(PlaybackSettled(*form));
        EXPECT_EQ(form->isHidden(), ev == Ev::WindowHidden) << "at step " << step;
        break;
      case Ev::Minimise:
        form->showMinimized();
        ASSERT_TRUE(form->isMinimized());
        break;
      case Ev::NotMinimised:
        ASSERT_TRUE(BoardRequestsDone(*form));
        EXPECT_FALSE(form->isMinimized()) << "at step " << step;
        break;
      case Ev::FreezeTick: {
        const int64_t frozen = Clock::MillisecondTick();
        Clock::SetTickSource([frozen] { return frozen; });
        break;
      }
      case Ev::ThawTick:
        Clock::SetTickSource({});
        break;
      case Ev::ReadThenHideByAThenShowByBAfter300us:
        ReadThenHideThenShowByB(std::chrono::microseconds(300));
        break;
      case Ev::ReadThenHideByAThenShowByBAfter2ms:
        ReadThenHideThenShowByB(std::chrono::microseconds(2000));
        break;
      case Ev::BurstThenHideByA:
        BurstThen(Screen(true));
        break;
      case Ev::BurstThenFillByA:
        BurstThen(HostFrame(CmdFillScreen, QByteArray("\x02\x55", 2)));
        break;
      case Ev::BurstThenPowerOnByA:
        BurstThen(HostFrame(CmdPower, QByteArray(1, '\x01')));
        break;
      case Ev::BurstThenOffEveryDayByA:
        BurstThen(OnOff(0x7F));
        break;
      case Ev::AEndsByFin:
        ASSERT_EQ(::shutdown(static_cast<int>(a->socket.socketDescriptor()), SHUT_WR), 0);
        break;
      case Ev::AEndsByReset: {
        const linger abortive{1, 0};
        ::setsockopt(static_cast<int>(a->socket.socketDescriptor()), SOL_SOCKET, SO_LINGER,
                     &abortive, sizeof abortive);
        a->socket.abort();
        break;
      }
      case Ev::PowerOffByC: {
        // Its generic reply and the board's status: the board's queue is not waited for, which
        // the burst behind keeps busy.
        const qsizetype before = c->got.size();
        Send(*c, CmdPower, QByteArray(1, '\x00'));
        ASSERT_TRUE(Received(*c, before + 2 * GenericReply(CmdPower).size()));
        break;
      }
      case Ev::BurstNotOverYet:
        ASSERT_TRUE(HostBytesHeld()) << "A's burst was over before the last word came";
        break;
      case Ev::BurstOver:
        ASSERT_TRUE(PumpUntil(
            [&] { return !HostBytesHeld() && form->DepartedHosts.empty() && !form->HostRxRunning; },
            kWaitMs));
        ASSERT_TRUE(BoardRequestsDone(*form));
        break;
    }
  }

  static constexpr const char* kSilentLine = "Firmware upload abandoned: no block came for 30 s";

  ScriptedBoard board;
  Host *a = nullptr, *b = nullptr, *c = nullptr;
  size_t step = 0;
  QTime edge_;
  uint64_t generation_ = 0;
  // The link host B uploads on, and its serial line and UDP socket.
  LinkKind uploaderLink = LinkServerSocket;
  PtyPair line;
  QUdpSocket udpHost;
  bool aOnUdp = false;  // host A writes over UDP
  // The tick as MoveTick moved it.
  bool tickMoved = false;
  QElapsedTimer sinceMoved;
  int64_t skipped = 0;
};

TEST_P(WhatPlays, AsTheLatestWordAndTheHoldsSay) {
  const Row& row = GetParam();
  for (step = 0; step < row.events.size(); ++step) {
    Run(row.events[step]);
    if (HasFatalFailure()) return;
  }
  ASSERT_TRUE(BoardRequestsDone(*form));
  ASSERT_TRUE(PlaybackSettled(*form));
  EXPECT_EQ(form->DisplayRunning != 0, row.plays);
  EXPECT_EQ(form->Preview != nullptr, row.plays);
  const std::vector<uint8_t> powers = board.Powers();
  if (row.power)
    EXPECT_EQ(powers.empty() ? -1 : powers.back(), *row.power);
  else
    EXPECT_TRUE(powers.empty()) << int(powers.back());
  if (row.powerFrames >= 0) {
    EXPECT_EQ(int(powers.size()), row.powerFrames);
  }
}

using E = Ev;

INSTANTIATE_TEST_SUITE_P(
    Orders, WhatPlays,
    ::testing::Values(
        // The display's own start.
        Row{"StartUpOn", true, {E::StartUp}, true, kOn},
        // ... tells the board whichever it decides.
        Row{"StartUpOff", false, {E::StartUp}, false, kOff, 1},
        // A word said after the launch, before the start-up's decision (or before it reached
        // the board), stands over it; the board is told the power that stands.
        Row{"StopBeforeTheStartUp", true, {E::Stop, E::StartUp}, false, kOn, 1},
        // ... and the board's last frame says it in the host's byte (0 off), as when the host
        // speaks after the start-up.
        Row{"PowerOffBeforeTheStartUp", true, {E::PowerOff, E::StartUp}, false, 0, 2},
        Row{"PowerOffAfterTheStartUp", true, {E::StartUp, E::PowerOff}, false, 0, 2},
        Row{"PowerOnBeforeTheStartUpOffHours", false, {E::PowerOn, E::StartUp}, true, 1, 2},
        Row{"PowerOnAfterTheStartUpOffHours", false, {E::StartUp, E::PowerOn}, true, 1, 2},
        Row{"PowerOffWhileTheStartUpWaitsForTheBoard",
            true,
            {E::BoardSlow, E::StartUp, E::PowerOff, E::BoardAnswers},
            false,
            0,
            2},
        Row{"StartBeforeTheStartUpOffHours", false, {E::Start, E::StartUp}, true, kOff, 1},
        // A display started again in the off hours after a host's power on: dark, and the
        // board told so (its last frame is the start-up's off, not the host's on).
        Row{"RestartOffHoursAfterAPowerOn",
            false,
            {E::StartUp, E::Start, E::PowerOn, E::Plays, E::Restart, E::StartUp},
            false,
            kOff,
            3},
        // A host's word holds until the schedule's own decision next changes.
        Row{"HostStopHoldsOverAnUnchangedSchedule",
            true,
            {E::StartUp, E::Stop, E::ScheduleOn},
            false,
            kOn},
        Row{"ScheduleChangeAfterAHostsPowerOff",
            true,
            {E::StartUp, E::PowerOff, E::Dark, E::ScheduleOff, E::ScheduleOn},
            true,
            kOn},
        Row{"HostStartOutsideTheHours", false, {E::StartUp, E::Start}, true, kOff},
        // A firmware upload holds the screen from its block 0 until it is stored ...
        Row{"FirmwareStoredWhilePlaying",
            true,
            {E::StartUp, E::FwBlock0, E::Dark, E::FwBlock1, E::Dark, E::FwLast},
            true,
            kOn},
        // ... fails ...
        Row{"FirmwareFailsWhilePlaying",
            true,
            {E::StartUp, E::FwBlock0, E::Dark, E::FwFails},
            true,
            kOn},
        // ... or is abandoned, and then what stands plays.
        Row{"FirmwareAbandonedWhilePlaying",
            true,
            {E::StartUp, E::FwBlock0, E::Dark, E::FwLeaves},
            true,
            kOn},
        Row{"FirmwareBeforeTheStartUpThenStored",
            true,
            {E::FwBlock0, E::StartUp, E::Dark, E::FwLast},
            true,
            kOn},
        // A start-up's power waits for a slow board; a host stops; another's firmware upload
        // begins and is abandoned: the stop stands, then and once the board answers.
        Row{"SlowStartUpHostStopsFirmwareAbandoned",
            true,
            {E::BoardSlow, E::StartUp, E::Stop, E::FwBlock0, E::FwLeaves, E::Dark, E::BoardAnswers},
            false,
            kOn},
        // Off at the start, firmware begun and abandoned: the screen stays off.
        Row{"OffAtStartFirmwareAbandoned",
            false,
            {E::StartUp, E::FwBlock0, E::FwLeaves},
            false,
            kOff},
        // What happens during an upload does not light the screen while it is stored.
        Row{"FillEndedByTheUploadersNextBlock",
            true,
            {E::StartUp, E::FwBlock0, E::Fill, E::Dark, E::FwBlock1, E::Dark, E::FwLast},
            true,
            kOn},
        Row{"PowerOnAnsweredAfterBlockZero",
            true,
            {E::StartUp, E::Stop, E::BoardSlow, E::PowerOn, E::FwBlock0, E::BoardAnswers, E::Dark,
             E::FwLast},
            true,
            1},
        // A word is placed when it is said: a stop said while a power on waits for the board
        // came later, and stands once the board answers.
        Row{"StopWhileAPowerOnWaits",
            true,
            {E::StartUp, E::BoardSlow, E::PowerOn, E::StopByC, E::BoardAnswers},
            false,
            1},
        Row{"ScheduleOnDuringTheUpload",
            false,
            {E::StartUp, E::FwBlock0, E::ScheduleOn, E::Dark, E::FwLast},
            true,
            kOn},
        Row{"HostStartDuringTheUpload",
            true,
            {E::StartUp, E::Stop, E::FwBlock0, E::Start, E::Dark, E::FwLeaves},
            true,
            kOn},
        // The end of an upload does not undo what was said while it was stored.
        Row{"HostStopDuringTheUpload",
            true,
            {E::StartUp, E::FwBlock0, E::Stop, E::FwLast},
            false,
            kOn},
        Row{"ScheduleOffDuringTheUpload",
            true,
            {E::StartUp, E::FwBlock0, E::ScheduleOff, E::FwLast},
            false,
            kOff},
        Row{"PowerOffDuringTheUploadThenAbandoned",
            true,
            {E::StartUp, E::FwBlock0, E::PowerOff, E::FwLeaves},
            false,
            0},
        // An upload its host begins again carries its hold on.
        Row{"FirmwareBegunAgain",
            true,
            {E::StartUp, E::FwBlock0, E::FwBlock0, E::Dark, E::FwLast},
            true,
            kOn},
        // The fill test holds while it shows; its end gives the screen to what stands.
        Row{"FillThenItsEnd", true, {E::StartUp, E::Fill, E::Dark, E::FillEnds}, true, kOn},
        Row{"StopThenFillThenItsEnd",
            true,
            {E::StartUp, E::Stop, E::Fill, E::FillEnds},
            false,
            kOn},
        Row{"PowerOffEndsTheFillTest",
            true,
            {E::StartUp, E::Fill, E::PowerOff, E::FillEnds},
            false,
            0},
        Row{"PowerOnDuringTheFillTest",
            true,
            {E::StartUp, E::Stop, E::Fill, E::PowerOn, E::Plays},
            true,
            1},
        // A new screen size: the default row plays where the screen played, and only there.
        Row{"ScreenResetWhilePlaying", true, {E::StartUp, E::ScreenReset}, true, kOn},
        Row{"ScreenResetWhileStopped", true, {E::StartUp, E::Stop, E::ScreenReset}, false, kOn},
        Row{"ScreenResetDuringTheUpload",
            true,
            {E::StartUp, E::FwBlock0, E::ScreenReset, E::Dark, E::FwLast},
            true,
            kOn},
        // Every start plays the schedule file's table, the first since the launch too, from
        // the end of a fill test that came before the start-up's decision ...
        Row{"FillBeforeTheStartUpThenItsEnd",
            true,
            {E::Fill, E::StartUp, E::Dark, E::FillEnds, E::PlaysTheFile},
            true,
            kOn},
        // ... from a schedule edge under the fill ...
        Row{"OffHoursFillThenScheduleOnThenItsEnd",
            false,
            {E::StartUp, E::Fill, E::ScheduleOn, E::Dark, E::FillEnds, E::PlaysTheFile},
            true,
            kOn},
        // ... from the board's show under it ...
        Row{"FillThenTheBoardShowsThenItsEnd",
            false,
            {E::Fill, E::BoardShows, E::Dark, E::FillEnds, E::PlaysTheFile},
            true,
            std::nullopt},
        // ... and from a power command the board never answers, which ends it.
        Row{"FillThenAnUnansweredPowerOn",
            true,
            {E::Fill, E::StartUp, E::BoardSilent, E::PowerOn, E::PlaysTheFile},
            true,
            1,
            2},
        // A command that ends the fill test and stops (or holds) the screen never starts
        // playback on the way.
        Row{"StopEndsTheFill",
            true,
            {E::StartUp, E::Fill, E::Dark, E::Mark, E::Stop, E::Unstarted},
            false,
            kOn},
        Row{"FirmwareBlockZeroEndsTheFill",
            true,
            {E::StartUp, E::Fill, E::Dark, E::Mark, E::FwBlock0, E::Unstarted, E::FwLast},
            true,
            kOn},
        // The schedule's change acts at its edge, whatever waited for the board across it: a
        // power on that came before the off edge, held behind another host's read and
        // answered after it ...
        Row{"PowerOnAnsweredAcrossTheOffEdge",
            true,
            {E::NearOffEdge, E::StartUp, E::BoardSlow, E::ReadByC, E::PowerOn, E::EdgePasses,
             E::BoardAnswers, E::Plays, E::Look},
            false,
            kOff,
            3},
        // ... and a power off before the on edge.
        Row{"PowerOffAnsweredAcrossTheOnEdge",
            true,
            {E::NearOnEdge, E::StartUp, E::Dark, E::BoardSlow, E::ReadByC, E::PowerOff,
             E::EdgePasses, E::BoardAnswers, E::Look},
            true,
            kOn,
            3},
        // A host's word that came after the edge stands over the edge's change, which the
        // display saw later.
        Row{"StartJustAfterTheOffEdge",
            true,
            {E::NearOffEdge, E::StartUp, E::Stop, E::EdgePasses, E::Start, E::Look},
            true,
            kOff,
            2},
        Row{"StopJustAfterTheOnEdge",
            true,
            {E::NearOnEdge, E::StartUp, E::EdgePasses, E::Stop, E::Look},
            false,
            kOn,
            2},
        // A host's power on that came after the edge: the board's last frame is the host's byte
        // (1 on), whether the edge's frame went before it or after it.
        Row{"PowerOnJustAfterTheOffEdgeBeforeItsLook",
            true,
            {E::NearOffEdge, E::StartUp, E::EdgePasses, E::PowerOn, E::Look},
            true,
            1,
            3},
        Row{"PowerOnAfterTheOffEdgesLook",
            true,
            {E::NearOffEdge, E::StartUp, E::EdgePasses, E::Look, E::Dark, E::PowerOn},
            true,
            1,
            3},
        // A word is placed by when its bytes came, also when they waited behind their host's
        // read for the board's answer across the edge: it came before the edge and gives way.
        Row{"PowerOnBehindItsOwnSlowReadBeforeTheOffEdge",
            true,
            {E::NearOffEdge, E::StartUp, E::BoardSlow, E::ReadThenPowerOnByA, E::EdgePasses,
             E::BoardAnswers, E::Look},
            false,
            kOff,
            3},
        Row{"StartBehindItsOwnSlowReadBeforeTheOffEdge",
            true,
            {E::NearOffEdge, E::StartUp, E::Stop, E::BoardSlow, E::ReadThenStartByA, E::EdgePasses,
             E::BoardAnswers, E::Look},
            false,
            kOff,
            2},
        // ... and the board's show that came after the edge, read inside a host frame's wait,
        // stands over it: its time is its own, not that frame's.
        Row{"BoardShowsInsideAWaitAfterTheOffEdge",
            true,
            {E::NearOffEdge, E::StartUp, E::BoardShowsInAWait, E::Look},
            true,
            kOff,
            2},
        // A host's power word held behind reads the board never answers came before the edge:
        // the edge acts on time all the same (it waits one board wait at most), the host's
        // frame reaches the board after the edge's, and the board is told the edge's change
        // again, which stands ...
        Row{"PowerOnHeldBehindUnansweredReadsAcrossTheOffEdge",
            true,
            {E::NearOffEdge, E::StartUp, E::BoardIgnoresReadsLong, E::ReadsThenPowerOnByA,
             E::EdgePasses, E::LookWhileHeld, E::EdgeActsWhileHeld, E::HeldWordsLand},
            false,
            kOff,
            4},
        // ... and at the on edge the board is told the schedule's own "on" last, in its byte.
        Row{"PowerOffHeldBehindUnansweredReadsAcrossTheOnEdge",
            true,
            {E::NearOnEdge, E::StartUp, E::BoardIgnoresReadsLong, E::ReadsThenPowerOffByA,
             E::EdgePasses, E::LookWhileHeld, E::EdgeActsWhileHeld, E::HeldWordsLand},
            true,
            kOn,
            4},
        // Twenty reads the board never answers (30 s of board waits) written just before the
        // off time: the edge still acts on time, while they wait.
        Row{"OffEdgeBehindTwentyUnansweredReadsActsOnTime",
            true,
            {E::NearOffEdge, E::StartUp, E::BoardIgnoresReadsLong, E::TwentyReadsByA, E::EdgePasses,
             E::LookWhileHeld, E::EdgeActsWhileHeld, E::BoardAnswersReads, E::HeldWordsLand},
            false,
            kOff,
            2},
        // On/off times another host sends after the off edge, while words placed before the
        // edge are still held, come after the edge: the board is told off at the edge, then
        // on, as without the held words ...
        Row{"OnOffTimesAfterAnOffEdgeHeldBehindUnansweredReads",
            true,
            {E::NearOffEdge, E::StartUp, E::BoardIgnoresReadsLong, E::FiveReadsByA, E::EdgePasses,
             E::LookWhileHeld, E::EdgeActsWhileHeld, E::TenToElevenByB, E::BoardAnswersReads,
             E::ScheduleSettled},
            true,
            kOn,
            3},
        // ... also when they come while the edge still waits for those words: nothing placed
        // after the edge folds into its decision.
        Row{"OnOffTimesWhileTheOffEdgeWaitsForHeldWords",
            true,
            {E::NearOffEdge, E::StartUp, E::BoardSlow, E::FiveReadsByA, E::EdgePasses, E::Look,
             E::EdgeHeld, E::TenToElevenByB, E::BoardAnswers, E::ScheduleSettled},
            true,
            kOn,
            3},
        // ... and when they come after the edge before the display has looked: the edge is
        // taken first, from the times it fell under.
        Row{"OnOffTimesAfterTheOffEdgeBeforeItsLook",
            true,
            {E::NearOffEdge, E::StartUp, E::EdgePasses, E::TenToElevenByB, E::ScheduleSettled},
            true,
            kOn,
            3},
        // ... and when the edge waits for the board to have the start-up's decision while
        // other times (the same) came before it: the edge is taken first, then the new times.
        Row{"OnOffTimesAfterTheOffEdgeWhileEarlierTimesWait",
            true,
            {E::NearOffEdge, E::BoardSlow, E::StartUp, E::EightToEightByA, E::EdgePasses,
             E::TenToElevenByB, E::BoardAnswers, E::ScheduleSettled},
            true,
            kOn,
            3},
        // Times that turn the screen off, waiting for a board read placed before them, then
        // another host's that turn it on: each change is taken in its place, off then on.
        Row{"OnOffTimesWhileEarlierTimesWaitForAHeldRead",
            true,
            {E::MidMinute, E::StartUp, E::BoardSlow, E::ReadByC, E::StartThenOffEveryDayByA,
             E::TenToElevenByB, E::BoardAnswers, E::ScheduleSettled},
            true,
            kOn,
            3},
        // On/off times held behind their host's reads land after another host's later ones:
        // the later stand, and the schedule never turns off.
        Row{"AllDaysOffHeldBehindReadsThenAnotherHostsOnAllDay",
            true,
            {E::StartUp, E::BoardIgnoresReadsLong, E::ReadsThenAllDaysOffByA, E::OnAllDayByB,
             E::HeldWordsCarriedOut, E::ScheduleSettled},
            true,
            kOn,
            1},
        // A frame placed before the edge whose handler waits (its reply's write) while the edge
        // is looked at holds the edge: its on/off times, on all day, land first, and the board
        // is told no off.
        Row{"OnAllDayWhoseReplyWaitsAcrossTheOffEdge",
            true,
            {E::NearOffEdge, E::StartUp, E::OnAllDayByAWhoseReplyWaitsAcrossTheOffEdge, E::Look},
            true,
            kOn,
            1},
        // ... and so do on/off times that came before the edge and are carried out after
        // it, before the display looked: the edge is theirs to decide.
        Row{"OnAllDayBehindItsOwnSlowReadsBeforeTheOffEdge",
            true,
            {E::NearOffEdge, E::StartUp, E::BoardSlow, E::ReadsThenOnAllDayByA, E::EdgePasses,
             E::BoardAnswers, E::ScheduleSettled},
            true,
            kOn,
            1},
        // A host's change of the on/off times is placed when it came, after the stop in the
        // same write, wherever in the minute it comes.
        Row{"StopThenOnAllDayMidMinute",
            false,
            {E::MidMinute, E::StartUp, E::Dark, E::StopThenOnAllDay},
            true,
            kOn,
            2},
        Row{"StopThenOnAllDayAtAMinutesStart",
            true,
            {E::NearMinute, E::StartUp, E::Dark, E::MinuteBegins, E::StopThenOnAllDay},
            true,
            kOn,
            2},
        // A change of the on/off times that waits while the display's own power frame is
        // with the board is placed when its frame was read: before the stop behind it.
        Row{"OnAllDayThenStopWhileTheStartUpsPowerWaits",
            false,
            {E::BoardSlow, E::StartUp, E::OnAllDayThenStopByA, E::BoardAnswers, E::Look},
            false,
            kOn,
            2},
        // Before the start-up's decision, on/off times that decide as the display's own do
        // change nothing: the start stands, and the board hears the start-up's off once ...
        Row{"StartThenTheSameOnOffTimesBeforeTheStartUpOffHours",
            false,
            {E::StartThenOffEveryDayByA, E::StartUp},
            true,
            kOff,
            1},
        // ... and ones that turn the start-up's decision are a change, placed after the start.
        Row{"StartThenOffOnOffTimesBeforeTheStartUp",
            true,
            {E::StartThenOffEveryDayByA, E::StartUp},
            false,
            kOff,
            2},
        // A screen hide or show held behind its host's own read changes nothing another host's
        // later word set: not the window, not the saved hide, not playing ...
        Row{"HideBehindItsOwnReadThenAnotherHostsShow",
            true,
            {E::StartUp, E::BoardSlow, E::ReadThenHideByA, E::Later, E::ShowByB, E::BoardAnswers,
             E::Shown},
            true,
            kOn},
        Row{"ShowBehindItsOwnReadThenAnotherHostsHide",
            true,
            {E::StartUp, E::BoardSlow, E::ReadThenShowByA, E::Later, E::HideByB, E::BoardAnswers,
             E::Hidden},
            false,
            kOn},
        // ... while one that came first is overtaken as it should be.
        Row{"HideBehindItsOwnReadAnsweredThenAnotherHostsShow",
            true,
            {E::StartUp, E::BoardSlow, E::ReadThenHideByA, E::BoardAnswers, E::Hidden, E::ShowByB,
             E::Shown},
            true,
            kOn},
        // Read in one millisecond (the tick stands still), the word held behind its host's
        // read keeps the order its bytes were read in: before the other host's.
        Row{"HideBehindItsOwnReadThenAnotherHostsShowInOneMillisecond",
            true,
            {E::StartUp, E::BoardSlow, E::FreezeTick, E::ReadThenHideByA, E::ShowByB, E::ThawTick,
             E::BoardAnswers, E::Shown},
            true,
            kOn},
        Row{"ShowBehindItsOwnReadThenAnotherHostsHideInOneMillisecond",
            true,
            {E::StartUp, E::BoardSlow, E::FreezeTick, E::ReadThenShowByA, E::HideByB, E::ThawTick,
             E::BoardAnswers, E::Hidden},
            false,
            kOn},
        Row{"FillBehindItsOwnReadThenAnotherHostsStartInOneMillisecond",
            true,
            {E::StartUp, E::BoardSlow, E::FreezeTick, E::ReadThenFillByA, E::StartByC, E::ThawTick,
             E::BoardAnswers},
            true,
            kOn},
        // ... and on the real clock, the other host's word written a moment after.
        Row{"HideBehindItsOwnReadThenAnotherHostsShow300usLater",
            true,
            {E::StartUp, E::BoardSlow, E::ReadThenHideByAThenShowByBAfter300us, E::BoardAnswers,
             E::Shown},
            true,
            kOn},
        Row{"HideBehindItsOwnReadThenAnotherHostsShow2msLater",
            true,
            {E::StartUp, E::BoardSlow, E::ReadThenHideByAThenShowByBAfter2ms, E::BoardAnswers,
             E::Shown},
            true,
            kOn},
        // The tail of a burst past what the display reads of a host at once was with the
        // display before another host's word: it keeps that place, read later or not, and
        // also when its host has left.
        Row{"BurstEndingInAHideThenAnotherHostsShow",
            true,
            {E::StartUp, E::BurstThenHideByA, E::ShowByB, E::BurstNotOverYet, E::BurstOver,
             E::Shown},
            true,
            kOn},
        Row{"BurstEndingInAHideThenFinThenAnotherHostsShow",
            true,
            {E::StartUp, E::BurstThenHideByA, E::AEndsByFin, E::ShowByB, E::BurstNotOverYet,
             E::BurstOver, E::Shown},
            true,
            kOn},
        Row{"BurstEndingInAHideThenResetThenAnotherHostsShow",
            true,
            {E::StartUp, E::BurstThenHideByA, E::AEndsByReset, E::ShowByB, E::BurstNotOverYet,
             E::BurstOver, E::Shown},
            true,
            kOn},
        Row{"BurstEndingInAFillThenAnotherHostsStart",
            true,
            {E::StartUp, E::BurstThenFillByA, E::StartByC, E::BurstNotOverYet, E::BurstOver},
            true,
            kOn},
        Row{"BurstEndingInAPowerOnThenAnotherHostsPowerOff",
            true,
            {E::StartUp, E::BurstThenPowerOnByA, E::PowerOffByC, E::BurstNotOverYet, E::BurstOver},
            false,
            0},
        Row{"BurstEndingInOffEveryDayThenAnotherHostsStart",
            true,
            {E::StartUp, E::BurstThenOffEveryDayByA, E::StartByC, E::BurstNotOverYet, E::BurstOver},
            true,
            kOff},
        // A fill held behind its host's own read starts no test once another host's later
        // start has been carried out; one that came after the start holds the screen.
        Row{"FillBehindItsOwnReadThenAnotherHostsStart",
            true,
            {E::StartUp, E::BoardSlow, E::ReadThenFillByA, E::Later, E::StartByC, E::BoardAnswers},
            true,
            kOn},
        Row{"StartThenAFillBehindItsOwnRead",
            true,
            {E::StartUp, E::BoardSlow, E::StartByC, E::Later, E::ReadThenFillByA, E::BoardAnswers},
            false,
            kOn},
        // Of two hosts that left, the board keeps the power word said last: B's off, said
        // after A's on that waited behind A's read, as when A stays.
        Row{"PowerOnBehindAReadThenAnotherHostsOffBothLeave",
            true,
            {E::StartUp, E::BoardSlow, E::ReadThenPowerOnByA, E::Later, E::PowerOffByBThenLeaves,
             E::ALeaves, E::BoardAnswers},
            false,
            0,
            2},
        Row{"PowerOnBehindAReadThenAnotherHostsOffWhoLeaves",
            true,
            {E::StartUp, E::BoardSlow, E::ReadThenPowerOnByA, E::Later, E::PowerOffByBThenLeaves,
             E::BoardAnswers},
            false,
            0},
        // A word that came before the edge gives way to the edge's change.
        Row{"StopJustBeforeTheOnEdge",
            true,
            {E::NearOnEdge, E::StartUp, E::Stop, E::EdgePasses, E::Look},
            true,
            kOn,
            2},
        // A firmware upload whose host stays but sends no block for 30 s is abandoned as one
        // whose host left; every block gives it another 30 s.  Then what stands plays.
        Row{"FirmwareSilentOnTcp",
            true,
            {E::StartUp, E::FwBlock0, E::Dark, E::FwSilent},
            true,
            kOn},
        Row{"FirmwareSilentWhileStopped",
            true,
            {E::StartUp, E::Stop, E::FwBlock0, E::FwSilent},
            false,
            kOn},
        Row{"FirmwareSilentAfterAHostsStart",
            true,
            {E::StartUp, E::Stop, E::FwBlock0, E::Start, E::Dark, E::FwSilent},
            true,
            kOn},
        Row{"FirmwareSilenceCountsFromTheLastBlock",
            true,
            {E::StartUp, E::FwBlock0, E::FwQuiet, E::FwBlock1, E::FwQuiet, E::Dark, E::FwSilent},
            true,
            kOn},
        Row{"FirmwareBegunAgainAfterItsSilence",
            true,
            {E::StartUp, E::FwBlock0, E::FwSilent, E::FwBlock0, E::Dark, E::FwLast},
            true,
            kOn},
        Row{"FirmwareSilentOnSerial",
            true,
            {E::StartUp, E::UploadOnSerial, E::FwBlock0, E::Dark, E::FwSilent},
            true,
            kOn},
        Row{"FirmwareSilentOnSerialWhileStopped",
            true,
            {E::StartUp, E::Stop, E::UploadOnSerial, E::FwBlock0, E::FwSilent},
            false,
            kOn},
        Row{"FirmwareSilentOnUdp",
            true,
            {E::StartUp, E::UploadOnUdp, E::FwBlock0, E::Dark, E::FwSilent},
            true,
            kOn},
        // The schedule's edge reads the saved hide, the on/off times and the latest word as
        // they stood at its own place: a word placed before it, still held behind its host's
        // reads the board never answers when the edge is looked at, gives what it gives alone
        // before the edge, whether it lands within the edge's wait or after the edge acted.
        // A hide before the on edge: dark and hidden ...
        Row{"HideBehindUnansweredReadsBeforeTheOnEdge",
            true,
            {E::NearOnEdge, E::StartUp, E::Dark, E::BoardIgnoresReadsLong, E::ReadsThenHideByA,
             E::EdgePasses, E::LookWhileHeld, E::HeldWordsLand, E::Hidden},
            false,
            kOn,
            2},
        Row{"HideBehindUnansweredReadsBeforeTheOnEdgeOnUdp",
            true,
            {E::AOnUdp, E::NearOnEdge, E::StartUp, E::Dark, E::BoardIgnoresReadsLong,
             E::ReadsThenHideByA, E::EdgePasses, E::LookWhileHeld, E::HeldWordsLand, E::Hidden},
            false,
            kOn,
            2},
        Row{"HideBeforeTheOnEdge",
            true,
            {E::NearOnEdge, E::StartUp, E::Dark, E::HideByA, E::EdgePasses, E::Look, E::Hidden},
            false,
            kOn,
            2},
        // ... a show with a hide stored: plays and shown ...
        Row{"ShowBehindUnansweredReadsBeforeTheOnEdgeWithAStoredHide",
            true,
            {E::StoredHide, E::NearOnEdge, E::StartUp, E::Dark, E::BoardIgnoresReadsLong,
             E::ReadsThenShowByA, E::EdgePasses, E::LookWhileHeld, E::HeldWordsLand, E::Shown},
            true,
            kOn,
            2},
        Row{"ShowBehindUnansweredReadsBeforeTheOnEdgeWithAStoredHideOnUdp",
            true,
            {E::AOnUdp, E::StoredHide, E::NearOnEdge, E::StartUp, E::Dark, E::BoardIgnoresReadsLong,
             E::ReadsThenShowByA, E::EdgePasses, E::LookWhileHeld, E::HeldWordsLand, E::Shown},
            true,
            kOn,
            2},
        Row{"ShowBeforeTheOnEdgeWithAStoredHide",
            true,
            {E::StoredHide, E::NearOnEdge, E::StartUp, E::Dark, E::ShowByA, E::EdgePasses, E::Look,
             E::Shown},
            true,
            kOn,
            2},
        // ... and on/off times that keep the screen on past the off edge, held past the edge's
        // wait: the edge acts on time, and the times, landing, take its place: the screen plays
        // and the board is told on again (with nothing held, it is told no off).
        Row{"OnAllDayBehindUnansweredReadsBeforeTheOffEdge",
            true,
            {E::NearOffEdge, E::StartUp, E::BoardIgnoresReadsLong, E::ReadsThenOnAllDayByA,
             E::EdgePasses, E::LookWhileHeld, E::EdgeActsWhileHeld, E::Dark, E::HeldWordsLand},
            true,
            kOn,
            3},
        Row{"OnAllDayBehindUnansweredReadsBeforeTheOffEdgeOnUdp",
            true,
            {E::AOnUdp, E::NearOffEdge, E::StartUp, E::BoardIgnoresReadsLong,
             E::ReadsThenOnAllDayByA, E::EdgePasses, E::LookWhileHeld, E::EdgeActsWhileHeld,
             E::Dark, E::HeldWordsLand},
            true,
            kOn,
            3},
        Row{"OnAllDayBeforeTheOffEdge",
            true,
            {E::NearOffEdge, E::StartUp, E::OnAllDayByA, E::EdgePasses, E::Look},
            true,
            kOn,
            1},
        // The board's own hide before the start-up hides the window as well as the screen, and
        // its show before it shows the window a stored hide kept hidden: the start's own
        // showing (or hiding) is no word, and undoes none that landed.
        Row{"BoardHidesBeforeTheStartUp",
            true,
            {E::BoardHides, E::StartUp, E::WindowHidden},
            false,
            kOn,
            1},
        Row{"BoardShowsBeforeTheStartUpWithAStoredHide",
            true,
            {E::StoredHide, E::BoardShows, E::StartUp, E::WindowShown},
            true,
            kOn,
            1},
        // The on edge's window: the board's show that came after the edge, with a hide
        // stored, keeps the window shown when the edge is looked at later ...
        Row{"BoardShowsAfterTheOnEdgeWithAStoredHide",
            true,
            {E::StoredHide, E::NearOnEdge, E::StartUp, E::WindowHidden, E::EdgePasses,
             E::BoardShows, E::Look, E::WindowShown},
            true,
            kOn,
            2},
        // ... and the on time brings a minimised window back.
        Row{"OnTimeBringsAMinimisedWindowBack",
            true,
            {E::NearOnEdge, E::StartUp, E::Minimise, E::EdgePasses, E::Look, E::NotMinimised},
            true,
            kOn,
            2},
        // On/off times that turn the start-up's off into on, said before the start-up after
        // a stop, are a change placed after that stop.
        Row{"StopThenOnAllDayBeforeTheStartUpOffHours",
            false,
            {E::StopThenOnAllDay, E::StartUp},
            true,
            kOn,
            2},
        // Times that change nothing when they come, said while the start-up's power waits for
        // the board: the off edge the clock brings under them later is placed at the edge,
        // after another host's start, not at the times' command.
        Row{"SameTimesWhileTheStartUpWaitsThenAStartBeforeTheOffEdge",
            true,
            {E::NearOffEdge, E::BoardSlow, E::StartUp, E::EightToEightByA, E::StartByC,
             E::EdgePasses, E::BoardAnswers, E::Look},
            false,
            kOff,
            2},
        // Times that decide as the start-up would, said before it, are no decision of the
        // schedule's: an edge that passes before the start-up tells the board nothing more.
        Row{"SameTimesBeforeTheStartUpThenTheOnEdge",
            true,
            {E::NearOnEdge, E::EightToEightByA, E::EdgePasses, E::Look, E::StartUp},
            true,
            kOn,
            1},
        // A command placed before a fill, held behind its host's read until after the fill,
        // does not end the fill test.
        Row{"DDayBehindItsOwnReadThenAnotherHostsFill",
            true,
            {E::StartUp, E::BoardSlow, E::ReadThenDDayByA, E::Later, E::Fill, E::BoardAnswers},
            false,
            kOn}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace what_plays
