// The host receiver: bytes of whichever host link is open, assembled into frames and run.
#include <QPalette>
#include <QTimer>
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "core/form_main.h"
#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/input_log.h"
#include "hostlink/receive_loop.h"
#include "hostlink/rx_step.h"
#include "platform/clock.h"

namespace {

// Reads of bytes that arrived while a read was handled, at most, and their size: a window of
// 8 frames of 1 KiB arrives in a few.
constexpr int kArrivedReads = 8;
constexpr size_t kArrivedChunk = 16384;

// How soon a take-up of a host that gave way is tried again when it came while a frame was
// handled, in ms: not at once, which inside a handler's wait would spin that wait's loop.
constexpr int kTakeUpRetryMs = 10;

// The block uploads whose file and log writes wait for the end of the read (or the next
// reply): pictures, videos, play lists and the glyph file.  The firmware upload stops and
// restarts playback, so what was held back goes out before it, as before any other command.
bool HoldsWritesBack(HostCommandHandler handler) {
  return handler == &TFormMain::CmdImageBlockHandler ||
         handler == &TFormMain::CmdVideoBlockHandler ||
         handler == &TFormMain::CmdPlaylistBlockHandler ||
         handler == &TFormMain::CmdFontImageBlockHandler;
}

// The link whose reader handed over `source`: a client of the server link is a socket of its
// own, every other link is one object.
int LinkOfSource(const TFormMain& form, HostLinkState::RxSource source) {
  if (!source) return -1;
  if (source == form.ComPort1) return LinkComPort1;
  if (source == form.ClientSocket1) return LinkClientSocket;
  if (source == form.UdpBinding) return LinkUdp;
  return LinkServerSocket;
}

// The block uploads, which send the generic reply themselves: before the block is written,
// or, for the block that completes the file, once the file is stored under its name.
bool AnswersItsOwnBlocks(HostCommandHandler handler) {
  return HoldsWritesBack(handler) || handler == &TFormMain::CmdFirmwareBlockHandler;
}

// The red line for frames the receive loop abandoned since the last call, at most once a
// minute: a host on a lossy link cuts frames as often as it likes.
void LogAbandonedFrames(TFormMain& form) {
  while (form.HostRxAbandonLogged < form.HostRxAbandoned) {
    ++form.HostRxAbandonLogged;
    const uint64_t count = CountForLogOrWatch(form, form.AbandonLog);
    if (count == 0) continue;
    form.WriteLog("",
                  "Host frame cut off in transit, dropped" +
                      (count > 1 ? " (" + std::to_string(count) + " frames)" : AnsiString()),
                  kLogRed);
  }
}

}  // namespace

void TFormMain::ReceiveHostData(int count, const uint8_t* bytes, RxSource source,
                                const std::function<int(uint8_t*, int)>& arrived) {
  // The outermost call handles the read; a call nested in a handler's wait only holds the
  // bytes for it.  What the read's frames held back is put out before control goes back,
  // unless the read ended in the middle of an upload.
  const bool handlesRead = !HostRxRunning;
  if (handlesRead) DeferWrites = true;
  const uint64_t writesBefore = HostLinkWrites;
  // The bytes take the places their counts gave them while they waited unread, or now.
  const std::vector<CountedRun> places =
      bytes ? TakeCountedPlaces(*this, source, count, PlaceBytesNow()) : std::vector<CountedRun>{};
  ReceiveHostBytes(
      *this, bytes, count, [this] { ExecuteHostFrame(); }, source, places);
  PostYieldedHosts();
  PostWorkCountReset();
  if (!handlesRead) return;
  LogAbandonedFrames(*this);
  SayRefusedHostInput(*this);
  // A host in the middle of a window writes its next frames while these are handled; they
  // join this read, which saves a trip through the event loop and a write of the file and
  // the log for each.  A read that sent a reply stops: its host waits for the reply and
  // sends nothing more.  Bounded, so a host that never waits cannot keep the event loop out.
  // A read whose host has a command waiting for the board stops too: its next frames wait for
  // the board's answer, and until then its bytes stay in the kernel, holding the host back.
  if (arrived) {
    thread_local std::array<uint8_t, kArrivedChunk> more;
    for (int i = 0;
         i < kArrivedReads && HostLinkWrites == writesBefore && !HostSourceHeld(*this, source);
         ++i) {
      const int got = arrived(more.data(), static_cast<int>(more.size()));
      if (got <= 0) break;
      const std::vector<CountedRun> morePlaces =
          TakeCountedPlaces(*this, source, got, PlaceBytesNow());
      ReceiveHostBytes(
          *this, more.data(), got, [this] { ExecuteHostFrame(); }, source, morePlaces);
      PostYieldedHosts();
      PostWorkCountReset();
      LogAbandonedFrames(*this);
      SayRefusedHostInput(*this);
    }
  }
  DeferWrites = false;
  // Connections that went while these frames were handled are let go now that no handler
  // holds their records, from the event loop.
  PostGoneRelease();
  // Links that left their bytes unread while this read's frames ran read them now, from the
  // event loop: not in this call, which a handler further up may be waiting in.
  if (HostReadsLeft) {
    HostReadsLeft = false;
    QTimer::singleShot(0, this, [this] { ResumeHostReads(); });
  }
  // In the middle of an upload the next frames' writes join these: the blocks go out before
  // the next reply or token, the log lines once a while (HeldWritesTimer).
  if (HoldWritesPastRead && HeldWritesTimer) {
    // A host answered block by block is busy with the answer now: its block goes to the
    // file at once rather than in front of the next answer it waits for.  A window's
    // blocks wait for its token, one write for the window.
    if (AckWindowOf(source) <= 0) FlushHeldBlocks();
    if (!HeldWritesTimer->isActive()) HeldWritesTimer->start();
    return;
  }
  FlushDeferredWrites();
}

void TFormMain::PostWorkCountReset() {
  // A pass that did little carries its few microseconds on rather than cost an event for
  // each read: what it carries is small beside a host's share.
  constexpr int64_t kCarriedOnNs = 1000000;
  if (HostRxWorkNs < kCarriedOnNs || std::exchange(HostRxWorkResetPosted, true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        HostRxWorkResetPosted = false;
        HostRxWorkOf = nullptr;
        HostRxWorkNs = 0;
      },
      Qt::QueuedConnection);
}

void TFormMain::PostYieldedHosts() {
  for (const RxSource source : std::exchange(HostRxTakeUpsToPost, {}))
    QTimer::singleShot(0, this, [this, source] { TakeUpYieldedHost(source); });
}

void TFormMain::TakeUpYieldedHost(RxSource source) {
  if (ClosingDown) return;
  std::deque<HeldChunk> chunks;
  switch (ReleaseGiveWayHold(*this, source, chunks)) {
    case GiveWayRelease::NotHeld:
      return;
    case GiveWayRelease::PutOff:
      // A frame is handled further up the stack (this runs in its wait): tried again shortly,
      // from the event loop, as the departed hosts are.
      QTimer::singleShot(kTakeUpRetryMs, this, [this, source] { TakeUpYieldedHost(source); });
      return;
    case GiveWayRelease::Released:
      break;
  }
  if (!chunks.empty()) {
    PendHostChunks(*this, std::move(chunks));
    ReceiveHostData(0, nullptr, source);
  }
  // What its link kept unread meanwhile (the bytes past the hold's bound) is read now.
  ResumeHostReads();
}

std::function<WordPlace(int64_t)> TFormMain::PlaceBytesNow() {
  return [this](int64_t count) {
    return DecideWords(Play, Clock::MillisecondTick(), static_cast<uint64_t>(count));
  };
}

bool TFormMain::WordHeldBefore(WordPlace place) {
  // What waits unread at the links takes its place first.  Bytes found now are placed after
  // every place decided before this call: they hold no word before a `place` decided
  // earlier (an edge's), only before one past every decision, as a look for anything still
  // to be carried out asks; the edge counts on the loop's looks at each pass for the rest.
  CountWaitingHostBytes();
  if (HostBytesPlacedBefore(*this, place)) return true;
  // A frame being handled (a handler's wait runs this), or finished once the board answers.
  if (HostRxFramePlace.seq != 0 && HostRxFramePlace < place) return true;
  const auto heldFrame = [&place](const BoardRequest& request) {
    return request.frame.has_value() && request.said < place;
  };
  if (BoardCurrent && heldFrame(*BoardCurrent)) return true;
  return std::any_of(BoardQueue.begin(), BoardQueue.end(), heldFrame);
}

void TFormMain::ExecuteHostFrame() {
  const uint8_t command = HostRx.FrameCmd;
  const HostCommandInfo* info = FindHostCommand(command);
  HostRxLink = LinkOfSource(*this, HostRxSource);
  const RxSource source = HostRxSource;
  EnterFrameHandler(source);
  // The frame's place among the words, stamped on its bytes where they entered (its last
  // byte's): whatever it says, and whatever it says once the board has answered it, takes
  // this place, however long it waited to be carried out.
  const WordPlace place =
      HostRxFrameRead.seq != 0 ? HostRxFrameRead : DecideWord(Play, HostRxFrameRead.at);
  const WordPlace placeBefore = std::exchange(HostRxFramePlace, place);
  // Every command but a held-back block upload finds the files and the log complete.
  if (!HoldsWritesBack(info->handler)) FlushDeferredWrites();
  CommandLength = FrameLengthOf(HostRx.FrameFlags, HostRx.FrameLenLow) - (CrcEnabled ? 2 : 0);
  SentFrameText.clear();
  // What the host sent before this frame that could not be taken is said before it.  A frame
  // whose CRC does not match is carried out as a sound one (the protocol has no answer for
  // it), and said first.
  if (CrcEnabled && CrcFailed) {
    RxRefusals badCrc;
    badCrc.counts[RxBadCrc] = 1;
    NoteRefusedHostInput(*this, source, badCrc);
  }
  SayRefusedHostInput(*this);

  const bool replies = info->reply == GenericReply::Yes ||
                       (info->reply == GenericReply::Window && AckWindowOf(HostRxSource) <= 0);
  if (replies && !NoReplyWanted) {
    if (AnswersItsOwnBlocks(info->handler)) {
      UploadReplyHeld = true;
    } else {
      const uint8_t status = StatusReceived;
      SendFrame(Setup.ComKind, HostRx.FrameAddr, command, &status, 1);
    }
  }

  // A fill test ends with any command placed after it; all but power and fill take its colour
  // off the panel and give the screen back to what stands.  A power command's own end does
  // that (its word, or none when the board did not answer), fill sets the test again.  A
  // command placed before the fill (held behind its host's board command meanwhile) leaves
  // it be.
  if (Play.fillPlaced < place) {
    if (Play.FillTestActive && command != CmdPower && command != CmdFillScreen) EndColourTest();
    Play.FillTestActive = false;
  }

  FrameFinishesLater = false;
  if (info->handler) (this->*(info->handler))();
  UploadReplyHeld = false;

  // A command that waits for the board is logged when it is finished.
  if (!FrameFinishesLater) LogHandledFrame();
  FrameFinishesLater = false;
  // A fill placed before this command is over before it begins.
  LandPlace(Play.commandPlaced, place);
  HostRxFramePlace = placeBefore;
  LeaveFrameHandler(source);
}

WordPlace TFormMain::HostFramePlace() {
  if (HostRxFramePlace.seq != 0) return HostRxFramePlace;
  return DecideWord(Play, HostRxFrameRead.at);
}

void TFormMain::LogHandledFrame() {
  if (!Setup.FlagPacketLogView) return;
  // The stop command's guard word never reaches the log in the clear.
  const int masked = HostRx.FrameCmd == CmdStopPlayback ? 4 : 0;
  SentFrameText = ReceivedFrameDump(SentFrameText, HostRx, RxReceivedDataCount(HostRx), masked);
  WriteFrameDump(SentFrameText);
}

void TFormMain::EnterFrameHandler(RxSource source) {
  ++SourcesInHandler[source];
}

void TFormMain::LeaveFrameHandler(RxSource source) {
  const auto it = SourcesInHandler.find(source);
  if (it == SourcesInHandler.end()) return;
  if (--it->second > 0) return;
  SourcesInHandler.erase(it);
  // What of a connection that went was kept for this frame's handler is let go now, from the
  // event loop, whatever other hosts' frames are doing.
  PostGoneRelease();
}

void TFormMain::EndColourTest() {
  if (pnPreveiw) {
    QPalette black = pnPreveiw->palette();
    black.setColor(QPalette::Window, Qt::black);
    pnPreveiw->setPalette(black);
    pnPreveiw->update();
  }
  Play.FillTestActive = false;
  // Playback begins at the first row when the screen may play; a stop that stands stays.
  if (!DisplayRunning) ScheduleIndex = 0;
  AskPlayDecision(PlayBegin::FirstRow);
}
