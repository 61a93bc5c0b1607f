// A firmware upload stops playback from its block 0 to its last.  Ended any other way (its
// host goes with a FIN or an RST, its link closes, another upload of its host begins), it gives
// playback back at once, unless a host started or stopped playback meanwhile: that start or
// stop stands.  Real loopback connections to the display's server link.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QFile>
#include <QTextEdit>
#include <string>

#include "hostlink/host_commands.h"
#include "hostlink/several_hosts.h"
#include "hostlink/upload_frames.h"

namespace {

using several_hosts::GenericReply;
using several_hosts::kWaitMs;

constexpr char kAbandoned[] = "Firmware upload abandoned";

// What the firmware's host sends after its block 0, on the same connection.
enum class Then { Nothing, Picture, FirmwareAgain };
// What the other host does while the firmware arrives (or, StopsBefore, before it begins).
enum class Other { Nothing, Stops, StopsBefore };
// How the firmware's host ends: FIN, RST, its link (the server link) closed, or not at all.
enum class End { Fin, Rst, LinkClosed, Stays };

struct EarlyEndCase {
  const char* name;
  Then then;
  Other other;
  End end;
  bool running;  // playback once the firmware upload has ended
  int said;      // red lines saying that it was abandoned: none when it held nothing at its end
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
  int Abandoned() const { return form->RichEditLog->toPlainText().count(kAbandoned); }
};

TEST_P(FirmwareEndsEarly, GivesPlaybackBackUnlessAHostChoseMeanwhile) {
  const EarlyEndCase& c = GetParam();
  form->SetDisplayRunning(true);
  ASSERT_EQ(form->DisplayRunning, 1);
  Host* firmware = Connect();
  ASSERT_NE(firmware, nullptr);
  Host* other = Connect();
  ASSERT_NE(other, nullptr);

  if (c.other == Other::StopsBefore) {
    ASSERT_TRUE(Stop(*other));
  }
  const QByteArray blockZero = host::FirmwareBlock(4, 0, QByteArray(1024, 'f'));
  // Block 0 is answered (its reply carries a CRC: any bytes will do here).
  ASSERT_TRUE(Exchange(*firmware, CmdFirmwareBlock, blockZero, 1));
  EXPECT_EQ(form->DisplayRunning, 0) << "playback stops while the firmware arrives";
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
  EXPECT_EQ(form->DisplayRunning, c.running ? 1 : 0);
  EXPECT_FALSE(QFile::exists(dir.file("Sys/Firmware.dat.part"))) << "its partial file is gone";
  EXPECT_FALSE(QFile::exists(dir.file("Sys/Firmware.dat"))) << "no firmware was stored";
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
        // The upload begun again finds playback stopped by the other host, not by the
        // firmware: it holds nothing, and its end gives nothing back.
        EarlyEndCase{"OtherHostStopsThenBegunAgainThenFin", Then::FirmwareAgain, Other::Stops,
                     End::Fin, false, 0},
        EarlyEndCase{"StoppedBeforeItBeganThenFin", Then::Nothing, Other::StopsBefore, End::Fin,
                     false, 0}),
    [](const ::testing::TestParamInfo<EarlyEndCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
