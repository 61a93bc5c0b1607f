// Two hosts sharing the board: a main window in an empty program folder takes the frames of
// two receive sources (two clients of the server link), its board port open on one end of a
// pseudo-terminal pair.  Among the hosts' commands are those that wait for the board (board
// parameters, power, switch, fill, screen size, brightness, read sensor, version): each is
// finished from the event loop once the board answers or its wait runs out, and meanwhile
// the other source's frames are carried out, while the waiting source's next frames are held
// for it.  The input chooses when the board answers (a frame written to the far end of the
// pair, read by the display as from a real board), when it sends something else, when time
// passes (every timer one tick: a board wait runs out), and when a source goes: at a write
// the input names (as a connection whose reply write failed) or between two reads.  A host
// that went and sends again is a new connection (a source of its own), so many hosts may
// leave requests behind.
//
// Properties, checked after every step: no request in the board queue still names a source
// that went, and nothing of it is held (no hold, no parked half frame, no pending chunk).
// A live host's request waits at most for the live hosts' requests ahead of it, the command
// under way and one request of each kind that changes the board or the display: of the
// requests of sources that went, only the next step of the command under way (first in the
// queue) and at most one of each such kind wait, never a query; the display's indexes of
// the queue (the requests of each live source, the one kept of each kind) name exactly
// those.  Once the queue has run empty, the latest request of each kind ever seen waiting
// for a host that went has reached the board (or a later one of its kind did), "latest" by
// the place of the word that asked it, not by when it was queued: a frame held behind its
// host's own board command is queued when that is answered, after frames said later.
// Once the input is over, time passes and the event loop runs until the board queue has run
// empty and no host's bytes wait to be fed or taken up (what departed hosts left is fed from
// the event loop, and may queue requests in turn): besides the above, no upload record of a source
// that went, none waiting to be let go, no hold of any source (a hold that outlived its commands
// would keep that host's frames forever), no frame handler on the books, and every partial file on
// disk is that of an upload still under way.  The sanitizers report any use of freed memory.
//
// Input:
//   bytes 0, 1  the writes (counted from 1 over the input, host and board) at which the
//               source of the frame being handled goes; 0: none
//   byte 2      the acknowledgement window (modulo 9; 0: a generic reply per block)
//   then steps, each beginning with byte 0: bit 7 the source (A or B), bit 6 an event.
//   A request (bit 6 clear):
//     byte 0      bits 0-5 the command (index into kCommands)
//     byte 1      bit 0 CRC; without it, bit 1 no reply wanted; bit 2 stuffed
//     byte 2, 3   data count (little-endian, taken modulo what is left + 1)
//     then the data.
//     Consecutive requests of one source come in one read, as frames that arrived together.
//   An event (bit 6 set), two bytes:
//     byte 0      bits 0-1: 0 the board answers the request under way with byte 1 as its
//                 status (with the code of a board parameter request when none is under
//                 way); 1 the board sends the frame of code kBoardCodes[byte 1 % n], status
//                 byte 1; 2 time passes; 3 the source goes now, between reads.
// A source that went and sends again connects anew: its frames come from a new source.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/form_main.h"
#include "core/word_place.h"
#include "form_reset.h"
#include "fuzz_support.h"
#include "hostlink/board_commands.h"
#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/upload_names.h"
#include "platform/fspath.h"
#include "platform/pty_pair.h"
#include "virtual_timers.h"

namespace {

constexpr int kRequestHeader = 4;
constexpr int kEventSize = 2;
constexpr uint8_t kEventBit = 0x40;
constexpr uint8_t kSourceBit = 0x80;
// Each tick of every timer ends the board request under way.  Each request step of the
// input (kRequestHeader bytes at least) may queue one, the display a few of its own: a
// queue that needs more ticks than those and this many to run empty is stuck.
constexpr size_t kDrainTicks = 64;
// How long the display may take to read what the board wrote (ms of real time): the
// pseudo-terminal passes bytes on from a kernel worker.
constexpr int kBoardReadWaitMs = 2000;
constexpr int kBaudIndex = 6;

// The commands that wait for the board, and those whose handlers keep or read a source's
// records (block uploads, the next-block query, a stored-file command, a link test).
constexpr uint8_t kCommands[] = {
    CmdBoardParameters, CmdPower,           CmdBoardSwitch, CmdReadCds,
    CmdImageBlock,      CmdVideoBlock93,    CmdFileDelete,  CmdNextBlockIndex,
    CmdLinkTest,        CmdBoardParameters, CmdReadCds,     CmdBoardSwitch,
    CmdFillScreen,      CmdScreenSize,      CmdBrightness,  CmdVersionInfo,
};
constexpr size_t kCommandCount = sizeof kCommands;

// Codes the board may send: its answers to each kind of request, and its own screen command.
constexpr uint8_t kBoardCodes[] = {BoardFillColor,  BoardPower,   BoardSwitch,       BoardReadCds,
                                   BoardParameters, BoardVersion, BoardScreenControl};

// The screen commands take at most this many modules a side here (16 pixels each).
constexpr int kFuzzModulesPerSide = 4;
// The work clock's step at every read (fuzz::StepWorkClock), ms: a source gives way after
// three frames of a read when more of its bytes wait.
constexpr int64_t kWorkStepMs = 20;
// Connections each host may make: one that went and sends again takes the next.
constexpr int kConnections = 64;

// Two hosts, each connection of theirs a receive source: the addresses of objects, as
// clients' sockets are.
char hostA[kConnections] = {};
char hostB[kConnections] = {};

bool IsHost(const void* source) {
  const auto* c = static_cast<const char*>(source);
  return (c >= hostA && c < hostA + kConnections) || (c >= hostB && c < hostB + kConnections);
}

// A host's connection as A0, B3...; any other source is one the display made itself (the
// record a departed host's bytes go on under).
std::string Name(const void* source) {
  if (!IsHost(source)) return "<the display's own>";
  const auto* c = static_cast<const char*>(source);
  const bool a = c >= hostA && c < hostA + kConnections;
  return std::string(1, a ? 'A' : 'B') + std::to_string(c - (a ? hostA : hostB));
}

enum class EventKind : uint8_t { Answer, BoardFrame, TimePasses, SourceGoes };

struct Step {
  int host;  // 0 A, 1 B
  bool event;
  QByteArray bytes;  // a request step: the read's frames
  EventKind kind = EventKind::Answer;
  uint8_t value = 0;
};

std::vector<Step> Steps(const uint8_t* in, size_t size) {
  std::vector<Step> steps;
  size_t at = 0;
  while (at < size) {
    const int source = (in[at] & kSourceBit) ? 1 : 0;
    if (in[at] & kEventBit) {
      if (at + kEventSize > size) break;
      steps.push_back({source, true, {}, static_cast<EventKind>(in[at] & 3), in[at + 1]});
      at += kEventSize;
      continue;
    }
    if (at + kRequestHeader > size) break;
    const uint8_t command = kCommands[(in[at] & 0x3F) % kCommandCount];
    const uint8_t mode = in[at + 1];
    const size_t left = size - at - kRequestHeader;
    const size_t wanted = in[at + 2] | in[at + 3] << 8;
    const int count = static_cast<int>(std::min<size_t>(wanted % (left + 1), kFrameDataSize - 3));
    // The receiver always reads a first data byte: an empty request carries one zero byte.
    const uint8_t zero = 0;
    const uint8_t* bytes = count > 0 ? in + at + kRequestHeader : &zero;
    // Power is always read stuffed; any other command when its flags say so.
    const bool stuffed = command == CmdPower || (mode & 4);
    QByteArray frame = BuildLinkFrame(1, command, bytes, std::max(count, 1), mode & 1, stuffed);
    // The no-reply flag sits in the header's flag byte, which a CRC covers.
    if ((mode & 3) == 2) frame[3] = static_cast<char>(frame[3] | FrameNoReply);
    if (steps.empty() || steps.back().event || steps.back().host != source)
      steps.push_back({source, false, {}});
    steps.back().bytes += frame;
    at += kRequestHeader + static_cast<size_t>(count);
  }
  return steps;
}

// The board's line: the display opens the far end by its path; the target writes the
// board's frames here.  The display's own writes go to the link write hook, never here.
class BoardLine {
 public:
  BoardLine() {
    char name[128] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
    path_ = name;
    PtyPair::RemoveLeftLock(QString::fromLocal8Bit(name));  // a lock left for its number
    termios raw{};
    ::tcgetattr(slave_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave_, TCSANOW, &raw);
  }
  bool ok() const { return master_ >= 0; }
  const AnsiString& Path() const { return path_; }

  // Writes `frame` as the board and runs the event loop until the display has read all of
  // it (the bytes reach the display's end from a kernel worker, so first waits until they
  // are there); false when that took longer than kBoardReadWaitMs.
  bool Send(const QByteArray& frame) const {
    if (::write(master_, frame.constData(), static_cast<size_t>(frame.size())) != frame.size())
      return false;
    pollfd p{slave_, POLLIN, 0};
    if (::poll(&p, 1, kBoardReadWaitMs) <= 0) return false;
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoardReadWaitMs);
    for (;;) {
      int waiting = 0;
      if (::ioctl(slave_, FIONREAD, &waiting) != 0) return false;
      if (waiting == 0) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
  }

 private:
  int master_ = -1;
  int slave_ = -1;  // kept open, so the line stays up whatever the display does with its end
  AnsiString path_;
};

fuzz::SteppedTick* tick = nullptr;
fuzz::ReusedForm* reused = nullptr;
fuzz::VirtualTimers* timers = nullptr;
BoardLine* board = nullptr;

bool NamesSource(const HostLinkState::BoardRequest& request, const void* source) {
  return request.frame && !request.frame->gone && request.frame->source == source;
}

// What of a source that went may never be left, at any point.
bool NothingLeftOf(const TFormMain& f, const void* source) {
  bool sound = true;
  const auto fail = [&](const char* what) {
    std::fprintf(stderr, "source %s went, but %s\n", Name(source).c_str(), what);
    sound = false;
  };
  if (f.BoardCurrent && NamesSource(*f.BoardCurrent, source))
    fail("the board request under way still names it");
  for (const auto& request : f.BoardQueue) {
    if (NamesSource(request, source)) fail("a queued board request still names it");
  }
  if (f.HostRxHolds.count(source)) fail("its frames are still held");
  if (f.HostRxParked.count(source)) fail("its half frame is still parked");
  for (const auto& chunk : f.HostRxPending) {
    if (chunk.source == source) fail("a chunk of it is still pending");
  }
  return sound;
}

bool OfGone(const HostLinkState::BoardRequest& request, const std::set<const void*>& gone) {
  return request.frame && (request.frame->gone || gone.count(request.frame->source) > 0);
}

// Which of two requests of one kind has the last word: the one whose word was said later,
// and of two steps of one command (one word's place), the one queued later.
using RequestRank = std::pair<WordPlace, uint64_t>;

RequestRank RankOf(const HostLinkState::BoardRequest& request) {
  return {request.said, request.order};
}

// Requests of sources that went never make a live host wait beyond the bound: of them, the
// next step of the command under way may be first in the queue, and at most one request of
// each kind that changes the board or the display waits anywhere, never a query.  The
// queue's indexes say the same.
bool GoneRequestsWithinBound(const TFormMain& f, const std::set<const void*>& gone) {
  bool sound = true;
  std::set<BoardRequestKind> kinds;
  size_t at = 0, live = 0;
  for (const auto& request : f.BoardQueue) {
    const bool first = at++ == 0;
    if (!request.frame || !OfGone(request, gone)) {
      live += request.frame ? 1 : 0;
      continue;
    }
    if (first && request.continues) continue;
    const BoardRequestKind kind = KindOfBoardRequest(request.command);
    if (kind == BoardRequestKind::Query) {
      std::fprintf(stderr, "a query 0x%02X of a source that went waits\n", request.command);
      sound = false;
    } else if (!kinds.insert(kind).second) {
      std::fprintf(stderr, "two requests of kind %d of sources that went wait\n",
                   static_cast<int>(kind));
      sound = false;
    } else {
      const auto kept = f.GoneBoardRequests.find(kind);
      if (kept == f.GoneBoardRequests.end() || &*kept->second != &request) {
        std::fprintf(stderr, "the request kept of kind %d is not the one waiting\n",
                     static_cast<int>(kind));
        sound = false;
      }
    }
  }
  if (f.GoneBoardRequests.size() != kinds.size()) {
    std::fprintf(stderr, "%zu kinds kept for sources that went, %zu waiting\n",
                 f.GoneBoardRequests.size(), kinds.size());
    sound = false;
  }
  for (const auto& [source, request] : f.BoardQueuedOf) {
    if (!request->frame || request->frame->gone || request->frame->source != source) {
      std::fprintf(stderr, "the queue's index names a request not of its source\n");
      sound = false;
    }
  }
  if (f.BoardQueuedOf.size() != live) {
    std::fprintf(stderr, "%zu requests of live sources indexed, %zu waiting\n",
                 f.BoardQueuedOf.size(), live);
    sound = false;
  }
  return sound;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartQt();
  tick = new fuzz::SteppedTick(250);
  timers = new fuzz::VirtualTimers;
  reused = fuzz::NewReusedForm("board_wait", true);
  timers->Watch(&reused->form());
  board = new BoardLine;
  if (!board->ok()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::KeepCurrentFolder keep;
  constexpr size_t kHead = 3;
  if (size < kHead) return 0;
  if (reused->CheckThisRun() && !(reused->Reset() && reused->MatchesNewWindow())) std::abort();
  if (!reused->Reset()) std::abort();
  tick->Reset();
  TFormMain& f = reused->form();
  f.Setup.ComKind = LinkServerSocket;
  f.Setup.AckWindow = data[2] % 9;
  f.ScreenSideLimit = kFuzzModulesPerSide;
  fuzz::StepWorkClock(f, kWorkStepMs);
  if (f.OpenBoardLink(board->Path(), kBaudIndex, 0, 0) != 1) std::abort();

  const uint8_t goAt[2] = {data[0], data[1]};
  std::set<const void*> gone;
  bool sound = true;
  // Each host's connection now: the next once it went.
  int connection[2] = {0, 0};
  const auto sourceOf = [&](int host) -> const void* {
    return connection[host] < kConnections ? (host ? hostB : hostA) + connection[host] : nullptr;
  };
  const auto goes = [&](const void* source) {
    gone.insert(source);
    f.ConnectionGone(source);
  };
  // Per kind: the latest request (RankOf) seen waiting for a host that went, and the latest
  // of a host that went that the board was sent.
  std::map<BoardRequestKind, RequestRank> latestLeft, latestSent;
  uint64_t writes = 0;
  f.LinkWriteHook = [&](LinkKind kind, const QByteArray&) {
    if (kind == LinkComPort2 && f.BoardCurrent && OfGone(*f.BoardCurrent, gone)) {
      RequestRank& sent = latestSent[KindOfBoardRequest(f.BoardCurrent->command)];
      sent = std::max(sent, RankOf(*f.BoardCurrent));
    }
    ++writes;
    if (writes != goAt[0] && writes != goAt[1]) return;
    const void* source = f.HostRxSource;
    if (!IsHost(source) || gone.count(source)) return;  // gone already, or nobody's frame
    goes(source);
  };
  const auto check = [&] {
    for (const void* source : gone) sound = NothingLeftOf(f, source) && sound;
    // Past the bound is a trap at once: the step that broke it is the last one run.
    if (!GoneRequestsWithinBound(f, gone)) std::abort();
    for (const auto& request : f.BoardQueue) {
      if (!OfGone(request, gone) || request.continues) continue;
      RequestRank& left = latestLeft[KindOfBoardRequest(request.command)];
      left = std::max(left, RankOf(request));
    }
  };

  for (const Step& step : Steps(data + kHead, size - kHead)) {
    if (!step.event) {
      if (gone.count(sourceOf(step.host))) ++connection[step.host];
      const void* source = sourceOf(step.host);
      if (!source) continue;  // no connection left to make
      f.ReceiveHostData(static_cast<int>(step.bytes.size()),
                        reinterpret_cast<const uint8_t*>(step.bytes.constData()), source);
    } else if (step.kind == EventKind::Answer || step.kind == EventKind::BoardFrame) {
      uint8_t code = BoardParameters;
      if (step.kind == EventKind::BoardFrame)
        code = kBoardCodes[step.value % sizeof kBoardCodes];
      else if (f.BoardCurrent)
        code = f.BoardCurrent->command;
      const uint8_t status = step.value;
      if (!board->Send(BuildLinkFrame(0, code, &status, 1, false, false))) {
        std::fprintf(stderr, "the display did not read the board's frame\n");
        std::abort();
      }
    } else if (step.kind == EventKind::TimePasses) {
      timers->TickAll();
    } else if (const void* source = sourceOf(step.host); source && !gone.count(source)) {
      goes(source);
    }
    check();
  }
  // Time passes until every request has had its turn (each tick ends the one under way), and
  // meanwhile the event loop's passes run what they would: what hosts that went left is fed
  // (posted when they went), which may queue more requests and give way in turn, and the
  // hosts that gave way are taken up.  A pass that only ticked the timers would leave a
  // departed host's frames unfed and its give-way's take-up unrun, as no event loop does.
  const size_t drainTicks = kDrainTicks + size / kRequestHeader;
  const auto takeUp = [&f](const void* source) { f.TakeUpYieldedHost(source); };
  const auto boardBusy = [&f] { return f.BoardCurrent || !f.BoardQueue.empty(); };
  const auto loopBusy = [&f] { return !f.HostRxPending.empty() || !f.HostRxHeldForTakeUp.empty(); };
  for (size_t i = 0; i < drainTicks && (boardBusy() || loopBusy()); ++i) {
    QCoreApplication::sendPostedEvents();
    fuzz::TakeUpYieldedHosts(f, takeUp);
    if (boardBusy()) timers->TickAll();
    check();
  }
  f.LinkWriteHook = nullptr;
  if (boardBusy()) {
    std::fprintf(stderr, "the board queue did not run empty (%zu waiting)\n",
                 f.BoardQueue.size() + (f.BoardCurrent ? 1 : 0));
    sound = false;
  }
  if (loopBusy()) {
    std::fprintf(stderr, "host bytes still wait to be fed (%zu chunks) or taken up (%zu hosts)\n",
                 f.HostRxPending.size(), f.HostRxHeldForTakeUp.size());
    sound = false;
  }
  for (const auto& [kind, left] : latestLeft) {
    const RequestRank& sent = latestSent[kind];
    if (sent < left) {
      std::fprintf(
          stderr,
          "request %llu of kind %d (said at tick %lld, word %llu), left by a host that "
          "went, never reached the board; the latest of its kind sent: request %llu "
          "(tick %lld, word %llu)\n",
          static_cast<unsigned long long>(left.second), static_cast<int>(kind),
          static_cast<long long>(left.first.at), static_cast<unsigned long long>(left.first.seq),
          static_cast<unsigned long long>(sent.second), static_cast<long long>(sent.first.at),
          static_cast<unsigned long long>(sent.first.seq));
      sound = false;
    }
  }
  // What was left to the event loop runs: the release of what went, reads taken up again.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  check();

  if (f.HostRxRunning) {
    std::fprintf(stderr, "a frame is still on the books as being handled\n");
    sound = false;
  }
  if (!f.SourcesInHandler.empty()) {
    std::fprintf(stderr, "%zu sources still count a frame handler\n", f.SourcesInHandler.size());
    sound = false;
  }
  for (const auto& [source, hold] : f.HostRxHolds) {
    std::fprintf(stderr, "source %s is still held (%d commands, %zu chunks) with nothing queued\n",
                 Name(source).c_str(), hold.waits, hold.chunks.size());
    sound = false;
  }
  for (const void* source : gone) {
    if (f.Transfers.count(source)) {
      std::fprintf(stderr, "the upload record of source %s outlived its source\n",
                   Name(source).c_str());
      sound = false;
    }
  }
  if (!f.GoneTransfers.empty()) {
    std::fprintf(stderr, "%zu upload records still wait to be let go\n", f.GoneTransfers.size());
    sound = false;
  }
  std::set<QString> underWay;
  for (const auto& [source, up] : f.Transfers) {
    if (up.TransferStream)
      underWay.insert(QDir::cleanPath(FsPath(PartialUploadName(up.TransferPath))));
  }
  for (const auto& [name, bytes] : fuzz::FolderContents(reused->folder())) {
    const QString path = QDir::cleanPath(reused->folder() + '/' + name);
    if (name.endsWith(".part") && !underWay.count(path)) {
      std::fprintf(stderr, "partial file %s belongs to no upload under way\n", qPrintable(name));
      sound = false;
    }
  }
  if (!sound) std::abort();
  return 0;
}
