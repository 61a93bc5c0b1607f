// The relay to the panel's controller board and the board link's receiver.
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "core/form_main.h"
#include "hostlink/board_commands.h"
#include "hostlink/frame_codec.h"
#include "hostlink/input_log.h"
#include "hostlink/receive_loop.h"
#include "hostlink/rx_step.h"
#include "platform/anti_freeze.h"
#include "platform/clock.h"
#include "platform/com_port.h"

namespace {
constexpr int kBoardVersionSize = 113;  // bytes of the board's version text
constexpr uint8_t kStatusNoAnswer = 0x80;
constexpr uint8_t kStatusBoardOffline = 0x00;
constexpr int kOfflinePauseMs = 100;  // keeps a host's timing as with a quick board
// A request whose end comes while a frame is handled further up the stack tries again after
// this (ms).
constexpr int kBoardRetryMs = 10;
constexpr int kDumpWholeBelow = 25;  // data bytes a dump shows in full
constexpr int kDumpHead = 21;        // data bytes a long dump shows before "~ "

// The board's answer codes and every host command code.
bool BoardAcceptsCode(uint8_t c) {
  return (c >= 0x11 && c <= 0x14) || (c >= 0x17 && c <= 0x1B) || c == 0x1F || c == 0x31 ||
         (c >= 0x3F && c <= 0x4F) || (c >= 0x51 && c <= 0x5A) || (c >= 0x61 && c <= 0x67) ||
         (c >= 0x69 && c <= 0x6B) || c == 0x6F || c == 0x81 || (c >= 0x83 && c <= 0x86) ||
         c == 0x88 || c == 0x89 || c == 0x8E || c == 0x8F || (c >= 0x91 && c <= 0x9C) ||
         (c >= 0x9F && c <= 0xA6);
}

bool KeepsStatusByte(uint8_t c) {
  return (c >= 0x11 && c <= 0x14) || (c >= 0x17 && c <= 0x1B);
}

AnsiString Hex2(uint8_t b) {
  static const char digits[] = "0123456789ABCDEF";
  return AnsiString{digits[b >> 4], digits[b & 0x0F], ' '};
}

// "\r\n", 16 blanks, "\t ZEBLReceive : 10 02 ", header, data (long data cut as "~ "), "10 03 ".
AnsiString BoardFrameDump(const _STRxFrame& rx) {
  const bool hasCrc = (rx.FrameFlags & 0x40) != 0;
  int length = (rx.FrameFlags & 0x1F) * 256 + rx.FrameLenLow;
  if (length == 0) length = 2;
  // The stated length may claim more than the record holds; the dump never reads past it.
  const int m = std::clamp(length - 1 - (hasCrc ? 2 : 0), 0, kFrameDataSize);
  AnsiString text(kLogDumpBreak);
  text += " ZEBLReceive : 10 02 ";
  text += Hex2(rx.FrameAddr) + Hex2(rx.FrameFlags) + Hex2(rx.FrameLenLow) + Hex2(rx.FrameCmd);
  if (m < kDumpWholeBelow) {
    for (int i = 0; i < m; ++i) text += Hex2(rx.FrameData[i]);
  } else {
    for (int i = 0; i < kDumpHead; ++i) text += Hex2(rx.FrameData[i]);
    text += "~ " + Hex2(rx.FrameData[m - 2]) + Hex2(rx.FrameData[m - 1]);
    if (hasCrc) text += Hex2(rx.FrameCrc[0]) + Hex2(rx.FrameCrc[1]);
  }
  return text + "10 03 ";
}

AnsiString CodeText(uint8_t code) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", code);
  return text;
}

// The red line for a board frame that ended no wait, at most once a minute with the count
// since: a board that floods its line costs a few lines, not the log.
void LogIgnoredBoardFrame(TFormMain& form, const AnsiString& what) {
  const uint64_t count = CountForLogOrWatch(form, form.BoardStrayLog);
  if (count == 0) return;
  const AnsiString waiting =
      form.BoardAwaited < 0
          ? " with no request waiting for it"
          : " while " + CodeText(static_cast<uint8_t>(form.BoardAwaited)) + " was awaited";
  form.WriteLog("",
                what + waiting + "; ignored" +
                    (count > 1 ? " (" + std::to_string(count) + " frames)" : AnsiString()),
                kLogRed);
}

// The red line for requests of hosts that left, dropped before their turn: said at once,
// then at most once a minute with the count since, so a thousand hosts that leave cost a
// few lines.
void LogDroppedBoardRequests(TFormMain& form, uint64_t dropped) {
  form.BoardRequestsDropped += dropped;
  const uint64_t count = CountForLogOrWatch(form, form.BoardDropLog, dropped);
  if (count == 0) return;
  form.WriteLog(
      "", "Board requests of hosts that left, dropped before their turn: " + std::to_string(count),
      kLogRed);
}

bool OfSource(const HostLinkState::BoardRequest& request, HostLinkState::RxSource source) {
  return request.frame && !request.frame->gone && request.frame->source == source;
}

using QueuedRequest = HostLinkState::BoardRequestList::iterator;

// A queued request whose host has left: a query goes (nobody waits for its answer), and of
// the commands of one kind only the one said last (by its frame's place, not by when it was
// queued) stays, where it is in the queue, so hosts that stay wait for at most one such
// request of each kind.  Returns the requests this drops (0 or 1).
uint64_t KeepLatestOfItsKind(HostLinkState& state, QueuedRequest request) {
  const BoardRequestKind kind = KindOfBoardRequest(request->command);
  if (kind == BoardRequestKind::Query) {
    state.BoardQueue.erase(request);
    return 1;
  }
  const auto [kept, first] = state.GoneBoardRequests.try_emplace(kind, request);
  if (first) return 0;
  if (std::tie(kept->second->said, kept->second->order) > std::tie(request->said, request->order)) {
    state.BoardQueue.erase(request);  // the one kept was said later: it has the last word
    return 1;
  }
  state.BoardQueue.erase(kept->second);
  kept->second = request;
  return 1;
}

// A request just queued: its host's departure, or the departure already past, finds it.
// Returns the requests dropped by it (see KeepLatestOfItsKind).
uint64_t IndexQueuedRequest(HostLinkState& state, QueuedRequest request) {
  if (!request->frame) return 0;  // the display's own, or a dialog's: nobody leaves
  if (!request->frame->gone) {
    state.BoardQueuedOf.emplace(request->frame->source, request);
    return 0;
  }
  // The next step of a command under way goes first, whatever its kind.
  return request->continues ? 0 : KeepLatestOfItsKind(state, request);
}

// The request at the queue's front takes its turn: no index names it any more.
void ForgetQueuedPlace(HostLinkState& state, QueuedRequest request) {
  if (!request->frame) return;
  if (request->frame->gone) {
    const auto kept = state.GoneBoardRequests.find(KindOfBoardRequest(request->command));
    if (kept != state.GoneBoardRequests.end() && kept->second == request)
      state.GoneBoardRequests.erase(kept);
    return;
  }
  auto [at, end] = state.BoardQueuedOf.equal_range(request->frame->source);
  for (; at != end; ++at) {
    if (at->second == request) {
      state.BoardQueuedOf.erase(at);
      return;
    }
  }
}
}  // namespace

bool TFormMain::RelayCommand(uint8_t link, uint8_t address, bool showFailureBox, uint8_t command,
                             const uint8_t* data, int length) {
  (void)link;  // the board's line: the one queue serves it
  // Nothing goes to the board once the program is closing: the port is closed or about to be.
  if (ClosingDown) return false;
  // The request takes its turn behind those already waiting; `over` outlives a wait that the
  // program's close or a Cancel ended first.
  struct Result {
    bool over = false;
    RelayOutcome outcome = RelayOutcome::NoAnswer;
    // This request's own answer and exchange text, as they were when it finished: another
    // request may finish before the wait below notices.
    std::array<uint8_t, 1024> answer{};
    uint8_t answered = 0;
    AnsiString sentText;
  };
  const auto result = std::make_shared<Result>();
  BoardRequest request;
  request.address = address;
  request.command = command;
  request.data = QByteArray(reinterpret_cast<const char*>(data), std::max(length, 0));
  request.done = [this, result](RelayOutcome outcome, uint8_t) {
    result->over = true;
    result->outcome = outcome;
    result->answer = BoardAnswer;
    result->answered = BoardAnswered;
    result->sentText = SentFrameText;
  };
  // One Cancel ends one wait, as with the connection waits.
  WaitCancelled = 0;
  const int64_t span = BoardQueueSpanMs();
  QueueBoardRequest(std::move(request));
  PumpEventsUntil(span, [&](int64_t) {
    if (!result->over) EndOverdueBoardRequest();
    return result->over || WaitCancelled != 0 || ClosingDown;
  });
  if (result->over) {
    BoardAnswer = result->answer;
    BoardAnswered = result->answered;
    SentFrameText = result->sentText;
  } else {
    BoardAnswered = 0;  // its answer has not come (yet): what BoardAnswer holds is not it
  }
  // With FlagReplyPacket the board is taken to have done it once paused, port open or not.
  const bool answered =
      result->over && (result->outcome == RelayOutcome::Answered || Setup.FlagReplyPacket == 1);
  if (!answered && showFailureBox && !WaitCancelled && !ClosingDown) {
    const QString text = Language.Text("Message", "Message44");
    ShowMessageBox("\r\n" + text + "\r\n", Language.Text("Message", "MessageButton04"), QString(),
                   QString(), static_cast<int32_t>(text.size()) - 2, 3, 1, kLogRed);
  }
  return answered;
}

void TFormMain::QueueBoardRequest(BoardRequest request) {
  if (ClosingDown) return;
  request.order = ++BoardRequestsQueued;
  QueuedRequest queued;
  if (BoardContinuing) {
    // A command finishing after the board's answer that asks the board again keeps its turn:
    // the board has its first step, so the rest goes too, also for a host that has left.
    request.continues = true;
    queued = BoardQueue.insert(BoardQueue.begin(), std::move(request));
  } else {
    // A command in the name of a host that has left (its handler went on after a wait) is
    // kept as those of hosts that leave while it waits: the latest of its kind.
    queued = BoardQueue.insert(BoardQueue.end(), std::move(request));
  }
  if (const uint64_t dropped = IndexQueuedRequest(*this, queued); dropped > 0)
    LogDroppedBoardRequests(*this, dropped);
  StartBoardRequest();
}

void TFormMain::StartBoardRequest() {
  if (BoardCurrent || BoardQueue.empty() || ClosingDown) return;
  ForgetQueuedPlace(*this, BoardQueue.begin());
  BoardCurrent = std::move(BoardQueue.front());
  BoardQueue.pop_front();
  BoardRequest& request = *BoardCurrent;
  if (request.dataAtTurn) request.data = request.dataAtTurn();
  if (!ComPort2 || !ComPort2->IsOpen()) {
    // Nothing is sent; a host's command keeps its timing as with a quick board.
    request.portClosed = true;
    BoardTimer->start(request.pauseWhenClosed ? kOfflinePauseMs : 0);
    return;
  }
  ResetRx(BoardRx);
  // The board answers with the request's code; only that frame can end this wait.
  BoardAwaited = request.command;
  // Board frames carry no CRC, whatever the frame being handled asked for; its own replies
  // and its log text stay as they were.
  const uint8_t crcEnabled = CrcEnabled;
  const AnsiString sentBefore = SentFrameText;
  CrcEnabled = 0;
  SentFrameText.clear();
  SendFrame(LinkComPort2, request.address, request.command, 0,
            reinterpret_cast<const uint8_t*>(request.data.constData()),
            static_cast<int>(request.data.size()));
  request.sentText = SentFrameText;
  SentFrameText = sentBefore;
  CrcEnabled = crcEnabled;
  const int32_t wait = Setup.FlagReplyPacket == 1 ? Setup.CommDelayTime : Setup.CommWaitingTime;
  request.deadline = Clock::MillisecondTick() + std::max(wait, 0);
  BoardTimer->start(std::max(wait, 0));
}

void TFormMain::BoardTimerTimer() {
  if (!BoardCurrent) return;
  RelayOutcome outcome = RelayOutcome::NoAnswer;
  if (BoardCurrent->portClosed)
    outcome = RelayOutcome::PortClosed;
  else if (Setup.FlagReplyPacket == 1)
    outcome = RelayOutcome::Answered;  // the board is taken to have done it once paused
  else if (BoardCurrent->reply.answered && !BoardCurrent->reply.crcFailed)
    outcome = RelayOutcome::Answered;
  EndBoardRequest(outcome);
}

void TFormMain::EndOverdueBoardRequest() {
  if (BoardCurrent && !BoardCurrent->portClosed &&
      Clock::MillisecondTick() >= BoardCurrent->deadline) {
    BoardTimerTimer();
  }
}

int64_t TFormMain::BoardQueueSpanMs() const {
  const int64_t each =
      std::max({Setup.CommWaitingTime, Setup.CommDelayTime, int32_t{kOfflinePauseMs}, 0}) + 100;
  return static_cast<int64_t>(BoardQueue.size() + (BoardCurrent ? 2 : 1)) * each + 1000;
}

void TFormMain::EndBoardRequest(RelayOutcome outcome) {
  if (!BoardCurrent) return;
  // However its wait ended, an answer that comes from now on is late: it answers nothing.
  BoardAwaited = -1;
  BoardTimer->stop();
  if (HostRxRunning) {
    // A frame is being handled further up the stack (a wait inside its handler let the event
    // loop run): this request finishes once it has returned.
    BoardTimer->start(kBoardRetryMs);
    return;
  }
  BoardRequest request = std::move(*BoardCurrent);
  BoardCurrent.reset();
  if (ClosingDown) {
    // What the waiting commands had left to do is dropped with the program.
    BoardQueue.clear();
    BoardQueuedOf.clear();
    GoneBoardRequests.clear();
    return;
  }
  // Its answer, failed CRC or not, becomes the board's last answer.
  const BoardReply& reply = request.reply;
  if (reply.answered) {
    BoardAnswer.fill(0);
    std::copy(reply.data.begin(), reply.data.end(), BoardAnswer.begin());
  }
  BoardAnswered = reply.answered ? 1 : 0;
  // Answered without an answer only with FlagReplyPacket: then the board's last answer
  // stands for it.
  const uint8_t answerByte = !reply.answered        ? BoardAnswer[0]
                             : reply.data.isEmpty() ? uint8_t{0}
                                                    : static_cast<uint8_t>(reply.data[0]);
  const uint8_t status = outcome == RelayOutcome::Answered     ? answerByte
                         : outcome == RelayOutcome::PortClosed ? kStatusBoardOffline
                                                               : kStatusNoAnswer;
  if (reply.crcFailed) request.sentText += "[CRC FAIL]";
  if (request.frame) {
    FinishHeldFrame(request, outcome, status);
  } else if (request.done) {
    SentFrameText = request.sentText;
    request.done(outcome, status);
  }
  StartBoardRequest();
}

void TFormMain::FinishHeldFrame(BoardRequest& request, RelayOutcome outcome, uint8_t status) {
  EnterHeldFrame(*this, *request.frame);
  const RxSource source = HostRxSource;
  EnterFrameHandler(source);
  // What the command says now takes its frame's place.  No frame is handled while a held one
  // finishes (EndBoardRequest waits for that), so the place given back after it is {0, 0}:
  // none is handled any more, which WordHeldBefore and HostFramePlace read.
  const WordPlace placeBefore = std::exchange(HostRxFramePlace, request.said);
  SentFrameText = request.sentText;
  FrameFinishesLater = false;
  BoardContinuing = true;
  if (request.done) request.done(outcome, status);
  BoardContinuing = false;
  // A command that asked the board again finishes, and is logged, with its last answer.
  if (!FrameFinishesLater) LogHandledFrame();
  FrameFinishesLater = false;
  const bool sourceStays = !request.frame->gone && HostRxSource == source;
  HostRxFramePlace = placeBefore;
  LeaveHeldFrame(*this);
  LeaveFrameHandler(source);
  FlushDeferredWrites();
  if (sourceStays) {
    // The source's next frames, held while this one waited, are carried out now.  They go
    // through HostRxPending, where the source's departure finds them: a host that goes
    // while one of its frames is handled leaves no later chunk to run as if it were still
    // there (holding a board request in its name, or answered at an address reused since).
    // Each keeps the place it entered with (HeldChunk::place): the words its frames say
    // take their place by it, not by now.
    std::deque<HeldChunk> chunks = ReleaseHold(*this, source);
    if (!chunks.empty()) {
      PendHostChunks(*this, std::move(chunks));
      ReceiveHostData(0, nullptr, source);
    }
  }
  if (HostReadsLeft) {
    HostReadsLeft = false;
    QTimer::singleShot(0, this, [this] { ResumeHostReads(); });
  }
}

void TFormMain::MarkBoardRequestsGone(RxSource source) {
  const auto markGone = [](BoardRequest& request) {
    request.frame->gone = true;
    request.frame->source = nullptr;
  };
  // The request under way is with the board already: it runs to its end, and its answer or
  // its time running out finishes it for nobody.  So does the next step of a command the
  // board has begun.
  if (BoardCurrent && OfSource(*BoardCurrent, source)) markGone(*BoardCurrent);
  // Its requests still waiting for their turn: what changes the board or the display goes
  // when its turn comes (the display has taken it on already, or will when the board has
  // it), the latest of each kind; its queries are dropped.
  const auto [first, last] = BoardQueuedOf.equal_range(source);
  std::vector<QueuedRequest> queued;
  for (auto at = first; at != last; ++at) queued.push_back(at->second);
  BoardQueuedOf.erase(first, last);
  uint64_t dropped = 0;
  for (const QueuedRequest request : queued) {
    markGone(*request);
    dropped += IndexQueuedRequest(*this, request);
  }
  if (dropped > 0) LogDroppedBoardRequests(*this, dropped);
}

void TFormMain::ReceiveBoardData(const uint8_t* bytes, int count,
                                 std::span<const CountedRun> places) {
  // The board's frames set only their own CRC result; the host link's flags stay as they are.
  // The awaited answer's result goes to its request, which keeps it until it is finished.
  uint8_t noReply = 0, crcEnabled = 0, stuffed = 0;
  const RxFrameFlags flags{noReply, crcEnabled, stuffed, BoardRxCrcFailed};
  const RxOptions options{&BoardAcceptsCode, false};
  // Where a frame among them stands among the words: the place of its last byte, as the
  // look that found it waiting gave it (`places`, run by run), or its read's.
  const int64_t cameAt = Clock::MillisecondTick();
  size_t run = 0;
  int64_t runFrom = 0;
  const auto placeOf = [&](int i) {
    while (run < places.size() && i >= runFrom + places[run].bytes) runFrom += places[run++].bytes;
    if (run == places.size()) return DecideWord(Play, cameAt);
    return WordPlaceAfter(places[run].place, static_cast<uint64_t>(i - runFrom),
                          places[run].spread);
  };
  for (int i = 0; i < count; ++i) {
    if (!RxFeedByte(BoardRx, bytes[i], options, flags)) continue;

    const uint8_t command = BoardRx.FrameCmd;
    // BoardRxCrcFailed is written at the CRC bytes, so it speaks only for a frame with a CRC.
    const bool crcFailed = (BoardRx.FrameFlags & FrameHasCrc) != 0 && BoardRxCrcFailed != 0;
    const AnsiString dump = Setup.FlagPacketLogView == 1 ? BoardFrameDump(BoardRx) : AnsiString();
    if (BoardCurrent && command == BoardAwaited) {
      // The waiting relay's answer, sound or failed: one per request, so a second frame of
      // the code before the wait notices is late like any other.
      BoardAwaited = -1;
      BoardReply& reply = BoardCurrent->reply;
      reply.answered = true;
      reply.crcFailed = crcFailed;
      const auto* data = reinterpret_cast<const char*>(BoardRx.FrameData);
      if (KeepsStatusByte(command)) {
        reply.data = QByteArray(data, 1);
      } else if (command == BoardVersion) {
        reply.data = QByteArray(data, kBoardVersionSize);
      }
      ResetRx(BoardRx);
      // The request relayed to the board and its answer make one line.
      if (Setup.FlagPacketLogView == 1) {
        BoardCurrent->sentText += dump;
        WriteFrameDump(BoardCurrent->sentText);
      }
      // The request ends from the event loop, not inside this read; with FlagReplyPacket its
      // pause runs its full length.
      if (Setup.FlagReplyPacket != 1) BoardTimer->start(0);
      continue;
    }

    // Anything else came on the board's own: its screen command, or an answer that is late,
    // for another request, or unasked for.  It answers nothing, and its dump is a line of its
    // own that leaves the dump of a request under way whole.
    const uint8_t d0 = BoardRx.FrameData[0];
    // Reset before the screen step: it runs playback, which may relay and read board frames.
    ResetRx(BoardRx);
    if (Setup.FlagPacketLogView == 1) WriteFrameDump(dump);
    if (crcFailed) {
      // Noise may have made any byte of it, the code too: nothing in it is acted on.
      LogIgnoredBoardFrame(*this, "Board frame " + CodeText(command) + " failed its CRC check");
    } else if (command == BoardScreenControl) {
      BoardScreenControlFrame(d0, placeOf(i));
    } else {
      LogIgnoredBoardFrame(*this, "Board answer " + CodeText(command) + " came");
    }
  }
}
