// A firmware upload stops playback from its block 0 to its last.  Ended any other way (its
// host goes with a FIN or an RST, its link closes, another upload of its host begins, its host
// stays but sends no block for 30 s), it gives
// playback back at once, unless a host started or stopped playback meanwhile: that start or
// stop stands; and it says so in one line, whatever playback does.  An upload whose file
// cannot be stored holds nothing; one begun before the display's own first start holds
// playback from starting.  Real loopback connections to the display's server link.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextEdit>
#include <QTimer>
#include <string>

#include "hostlink/host_commands.h"
#include "hostlink/several_hosts.h"
#include "hostlink/upload_frames.h"
#include "platform/clock.h"

namespace firmware_ends_early {

using several_hosts::GenericReply;
using several_hosts::kWaitMs;

constexpr char kAbandoned[] = "Firmware upload abandoned";
constexpr char kNotStored[] = "Upload Firmware.dat not stored";

// How playback runs when the firmware's block 0 comes: started by a host long before, or
// not yet, the display having just started (FormCreate) and its own first on/off decision
// (BootTimer's, which would start playback) still to come.
enum class Start { Playing, JustStarted };
// Whether block 0's file can be created: a folder in the way of its partial file makes it fail.
enum class File { Writable, CannotCreate };
// What the firmware's host sends after its block 0, on the same connection.  NextBlock: block
// 1, then the next-block query, whose answer shows that both were handled.
enum class Then { Nothing, Picture, FirmwareAgain, NextBlock };
// What the other host does while the firmware arrives (or, StopsBefore, before it begins).
enum class Other { Nothing, Stops, StopsBefore };
// How the firmware's host ends: FIN, RST, its link (the server link) closed, not at all, or
// it stays and sends nothing for 30 s (the program's tick moved on).
enum class End { Fin, Rst, LinkClosed, Stays, FallsSilent };

struct EarlyEndCase {
  const char* name;
  Then then;
  Other other;
  End end;
  bool running;  // playback once the firmware upload has ended
  int said;      // red lines saying that it was abandoned: none for one whose file failed
  Start start = Start::Playing;
  File file = File::Writable;
};

void PrintTo(const EarlyEndCase& c, std::ostream* os) {
  *os << c.name;
}

class FirmwareEndsEarly : public SeveralHosts, public ::testing::WithParamInterface<EarlyEndCase> {
 protected:
  // Sends `data` as `command` and waits for `count` more bytes to come back to `host`.
  static bool Exchange(Host& host, uint8_t command, const QByteArray& data, qsizetype count) {
    const qsizetype before = host.got.size();
    Send(host, command, data);
    return Received(host, before + count);
  }
  // The stop command with the default stop guard word; true once it was answered.
  static bool Stop(Host& host) {
    return Exchange(host, CmdStopPlayback, QByteArray("\x5A\x45\x42\x4C", 4),
                    GenericReply(CmdStopPlayback).size());
  }
  int Said(const char* text) const { return form->RichEditLog->toPlainText().count(text); }
  int Abandoned() const { return Said(kAbandoned); }
  // The display started in this folder as a service manager starts it: its settings name the
  // server link on the fixture's port (FormCreate opens it afresh), a schedule and the weekly
  // control on all day.  BootTimer's first on/off decision is held back and comes only when
  // StartUpDecides is called: block 0 comes first whatever the machine's load.
  void StartDisplay() {
    const AnsiString schedule = WriteBlankSchedule(dir, {"first"});
    dir.write("zebl-display.ini",
              "[Main]\r\nLang=english\r\nComKind=2\r\nCommWaitingTime=0\r\nServerPort=" +
                  std::to_string(port) + "\r\nLastSchName=" + schedule +
                  "\r\n[Time]\r\nDay=0\r\nStartTime.Hour=0\r\nStartTime.Minute=0\r\n"
                  "EndTime.Hour=0\r\nEndTime.Minute=0\r\n");
    form->FormCreate();
    form->BootTimer->stop();
  }
  // BootTimer's decision as the timer gives it, from the event loop.
  bool StartUpDecides() {
    form->BootTimer->start();
    return PumpUntil([&] { return !form->BootTimer->isActive(); }, kWaitMs);
  }

  QElapsedTimer sinceSilent;  // real time since the tick was moved on (End::FallsSilent)
};

TEST_P(FirmwareEndsEarly, GivesPlaybackBackUnlessAHostChoseMeanwhile) {
  const EarlyEndCase& c = GetParam();
  if (c.start == Start::JustStarted) {
    StartDisplay();
    ASSERT_TRUE(form->ServerSocket1->Active());
    ASSERT_FALSE(form->Play.startUpPlays) << "the start-up's decision is not made yet";
    ASSERT_EQ(form->DisplayRunning, 0);
  } else {
    ASSERT_TRUE(PlayAsSet(*form));
    ASSERT_EQ(form->DisplayRunning, 1);
  }
  if (c.file == File::CannotCreate) {
    ASSERT_TRUE(QDir().mkpath(dir.file("Sys/Firmware.dat.part")));
  }
  Host* firmware = Connect();
  ASSERT_NE(firmware, nullptr);
  Host* other = Connect();
  ASSERT_NE(other, nullptr);

  if (c.other == Other::StopsBefore) {
    ASSERT_TRUE(Stop(*other));
  }
  const QByteArray blockZero = host::FirmwareBlock(4, 0, QByteArray(1024, 'f'));
  if (c.file == File::CannotCreate) {
    // Not stored, so not answered, and playback goes on: an upload that failed holds nothing.
    Send(*firmware, CmdFirmwareBlock, blockZero);
    ASSERT_TRUE(PumpUntil([&] { return Said(kNotStored) == 1; }, kWaitMs));
    EXPECT_EQ(form->DisplayRunning, 1) << "playback goes on while the host stays";
  } else {
    // Block 0 is answered (its reply carries a CRC: any bytes will do here).
    ASSERT_TRUE(Exchange(*firmware, CmdFirmwareBlock, blockZero, 1));
    EXPECT_EQ(form->DisplayRunning, 0) << "playback stops while the firmware arrives";
  }
  if (c.start == Start::JustStarted) {
    ASSERT_TRUE(StartUpDecides());
    EXPECT_EQ(form->DisplayRunning, 0) << "the display's own first start yields to the upload";
  }
  if (c.other == Other::Stops) {
    ASSERT_TRUE(Stop(*other));
  }

  switch (c.then) {
    case Then::Picture: {
      const QByteArray picture = host::RandomBytes(700, 7);
      Send(*firmware, CmdImageBlock, host::ImageBlock(1, 0, "pic.bin", picture));
      ASSERT_TRUE(PumpUntil(
          [&] { return QByteArray::fromStdString(dir.read("Data/Image/pic.bin")) == picture; },
          kWaitMs))
          << "the other upload is stored";
      break;
    }
    case Then::FirmwareAgain:
      // The host begins its firmware again: the hold passes to the new upload.
      ASSERT_TRUE(Exchange(*firmware, CmdFirmwareBlock, blockZero, 1));
      EXPECT_EQ(form->DisplayRunning, 0) << "still held by the upload begun again";
      EXPECT_EQ(Abandoned(), 0);
      break;
    case Then::NextBlock: {
      Send(*firmware, CmdFirmwareBlock, host::FirmwareBlock(4, 1, QByteArray(1024, 'g')));
      const QByteArray next = HostFrame(CmdNextBlockIndex, QByteArray(4, '\0'));
      ASSERT_TRUE(Exchange(*firmware, CmdNextBlockIndex, QByteArray(1, '\0'), next.size()));
      EXPECT_EQ(firmware->got, next) << "neither block was stored or answered: block 0 is next";
      EXPECT_EQ(form->DisplayRunning, c.file == File::CannotCreate ? 1 : 0);
      break;
    }
    case Then::Nothing:
      break;
  }

  const int connected = form->ServerSocket1->ActiveConnections();
  switch (c.end) {
    case End::Fin:
      firmware->socket.disconnectFromHost();
      break;
    case End::Rst: {
      const linger abortive{1, 0};  // SO_LINGER with no time: the close sends an RST
      ::setsockopt(static_cast<int>(firmware->socket.socketDescriptor()), SOL_SOCKET, SO_LINGER,
                   &abortive, sizeof abortive);
      firmware->socket.abort();
      break;
    }
    case End::LinkClosed:
      EXPECT_TRUE(form->CloseHostLink(LinkServerSocket));
      break;
    case End::Stays:
      break;
    case End::FallsSilent: {
      const int64_t base = Clock::MillisecondTick();
      sinceSilent.start();
      Clock::SetTickSource(
          [this, base] { return base + sinceSilent.elapsed() + kFirmwareSilenceMs; });
      form->FirmwareSilenceTimer->setInterval(10);  // looked at now, not a second later
      break;
    }
  }
  // The display has let the connection go (or it stays), and said so once.
  if (c.end == End::Fin || c.end == End::Rst) {
    ASSERT_TRUE(PumpUntil(
        [&] {
          return form->ServerSocket1->ActiveConnections() < connected &&
                 form->GoneTransfers.empty();
        },
        kWaitMs));
  }
  ASSERT_TRUE(PumpUntil([&] { return Abandoned() == c.said; }, kWaitMs)) << Abandoned();
  ASSERT_TRUE(PlaybackSettled(*form));
  EXPECT_EQ(form->DisplayRunning, c.running ? 1 : 0);
  EXPECT_EQ(Said(kNotStored), c.file == File::CannotCreate ? 1 : 0);
  EXPECT_FALSE(QFileInfo(dir.file("Sys/Firmware.dat.part")).isFile()) << "its partial file is gone";
  EXPECT_FALSE(QFile::exists(dir.file("Sys/Firmware.dat"))) << "no firmware was stored";
  if (c.end == End::FallsSilent) {
    // The host is still there: a later block of the upload is refused with its line, and
    // the next-block query tells it to begin again from block 0.
    Send(*firmware, CmdFirmwareBlock, host::FirmwareBlock(4, 2, QByteArray(1024, 'h')));
    ASSERT_TRUE(PumpUntil(
        [&] {
          return Said(
                     "Upload block 2 refused: no upload of its kind under way on its "
                     "connection") == 1;
        },
        kWaitMs));
    const QByteArray next = HostFrame(CmdNextBlockIndex, QByteArray("\x00\x00\x00\x00", 4));
    firmware->got.clear();
    ASSERT_TRUE(Exchange(*firmware, CmdNextBlockIndex, QByteArray(1, '\0'), next.size()));
    EXPECT_EQ(firmware->got, next);
    EXPECT_EQ(Abandoned(), c.said) << "said once";
    EXPECT_TRUE(PumpUntil([&] { return !form->FirmwareSilenceTimer->isActive(); }, kWaitMs))
        << "nothing is left to watch";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FirmwareEndsEarly,
    ::testing::Values(
        EarlyEndCase{"AnotherUploadThenFin", Then::Picture, Other::Nothing, End::Fin, true, 1},
        EarlyEndCase{"AnotherUploadThenRst", Then::Picture, Other::Nothing, End::Rst, true, 1},
        EarlyEndCase{"AnotherUploadHostStays", Then::Picture, Other::Nothing, End::Stays, true, 1},
        EarlyEndCase{"FinAfterBlockZero", Then::Nothing, Other::Nothing, End::Fin, true, 1},
        EarlyEndCase{"RstAfterBlockZero", Then::Nothing, Other::Nothing, End::Rst, true, 1},
        EarlyEndCase{"LinkClosed", Then::Nothing, Other::Nothing, End::LinkClosed, true, 1},
        EarlyEndCase{"BegunAgainThenFin", Then::FirmwareAgain, Other::Nothing, End::Fin, true, 1},
        EarlyEndCase{"OtherHostStopsThenAnotherUploadThenFin", Then::Picture, Other::Stops,
                     End::Fin, false, 1},
        EarlyEndCase{"OtherHostStopsThenRst", Then::Nothing, Other::Stops, End::Rst, false, 1},
        // The upload begun again carries on the first one: the other host's stop stands when
        // it ends, which is said.
        EarlyEndCase{"OtherHostStopsThenBegunAgainThenFin", Then::FirmwareAgain, Other::Stops,
                     End::Fin, false, 1},
        EarlyEndCase{"OtherHostStopsThenBegunAgainThenRst", Then::FirmwareAgain, Other::Stops,
                     End::Rst, false, 1},
        // Begun while a host had stopped playback: it held nothing, gives nothing back, and
        // its end is said all the same.
        EarlyEndCase{"StoppedBeforeItBeganThenFin", Then::Nothing, Other::StopsBefore, End::Fin,
                     false, 1},
        EarlyEndCase{"StoppedBeforeItBeganThenAnotherUpload", Then::Picture, Other::StopsBefore,
                     End::Stays, false, 1},
        // Its partial file cannot be created: block 0 and the blocks after it go unanswered,
        // and playback never stops, however long the host stays.  The failure is its line.
        EarlyEndCase{"CannotBeCreatedHostStays", Then::NextBlock, Other::Nothing, End::Stays, true,
                     0, Start::Playing, File::CannotCreate},
        EarlyEndCase{"CannotBeCreatedThenFin", Then::Nothing, Other::Nothing, End::Fin, true, 0,
                     Start::Playing, File::CannotCreate},
        // Block 0 before the display's own first start: held until the upload ends.
        EarlyEndCase{"BeforeTheFirstStartThenFin", Then::Nothing, Other::Nothing, End::Fin, true, 1,
                     Start::JustStarted},
        EarlyEndCase{"BeforeTheFirstStartThenAnotherUpload", Then::Picture, Other::Nothing,
                     End::Stays, true, 1, Start::JustStarted},
        EarlyEndCase{"BeforeTheFirstStartOtherHostStopsThenFin", Then::Nothing, Other::Stops,
                     End::Fin, false, 1, Start::JustStarted},
        // A host that stays but sends no block for 30 s is taken as gone, as far as its
        // upload goes.
        EarlyEndCase{"FallsSilentAfterBlockZero", Then::Nothing, Other::Nothing, End::FallsSilent,
                     true, 1},
        EarlyEndCase{"OtherHostStopsThenFallsSilent", Then::Nothing, Other::Stops, End::FallsSilent,
                     false, 1},
        EarlyEndCase{"BegunAgainThenFallsSilent", Then::FirmwareAgain, Other::Nothing,
                     End::FallsSilent, true, 1},
        EarlyEndCase{"BeforeTheFirstStartThenFallsSilent", Then::Nothing, Other::Nothing,
                     End::FallsSilent, true, 1, Start::JustStarted}),
    [](const ::testing::TestParamInfo<EarlyEndCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace firmware_ends_early
