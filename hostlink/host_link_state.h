#pragma once
// The host link subsystem's state: the receive records of the host and board links, the
// flags each received frame sets (CRC, stuffing, no reply), the chunks held while a frame is
// executed, and the links' connection state.  The main window inherits it, so the members
// keep their names; the receive loop (hostlink/receive_loop.h) needs nothing else.
#include <QByteArray>
#include <QPointer>
#include <QTcpSocket>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/word_place.h"
#include "hostlink/board_commands.h"
#include "hostlink/flood_log.h"
#include "hostlink/link_kind.h"
#include "hostlink/rx_frame.h"
#include "hostlink/rx_step.h"
#include "hostlink/screen_logic.h"
#include "platform/cp949.h"

class QTimer;
class QUdpSocket;

// How one request to the board went: its answer came (sound), it did not (silence, a CRC
// failure, the program closing), or the board port was closed and nothing was sent.
enum class RelayOutcome : uint8_t { Answered, NoAnswer, PortClosed };

struct HostLinkState {
  // ---- receiving ------------------------------------------------------------------------
  _STRxFrame HostRx{};
  _STRxFrame BoardRx{};
  uint8_t CrcFailed = 0;
  uint8_t RxStuffed = 0;      // the last frame came stuffed: 0x47 answers go out stuffed too
  uint8_t NoReplyWanted = 0;  // the host asked for no generic reply
  uint8_t CrcEnabled = 0;
  // FrameLength of the frame being executed, less its two CRC bytes: data count + 1.
  int32_t CommandLength = 0;
  // Where received bytes came from: a link, or a client of the server link.  Null is the
  // source of callers that name none.
  using RxSource = const void*;
  struct HeldChunk {
    RxSource source;
    QByteArray bytes;
    int64_t arrivedAt = 0;  // tick (ms) at which the link handed the bytes over
    // EventLoopBusyMs() then: the time the display spent on other work since the source's
    // last chunk is not the host's silence.
    int64_t busyAt = 0;
    // The place of the first byte (stamped where the bytes entered: their read, or the
    // count of them waiting unread before it); byte k's is WordPlaceAfter(place, k), and a
    // frame takes the place of the byte that ends it.  Kept with the bytes whatever holds
    // them (a part of the chunk keeps its own bytes' places): a word a frame says takes its
    // place by it, however late the frame is carried out.
    WordPlace place{};
    // How many of the bytes have a place of their own: past them, bytes share the last
    // (WordPlaceAfter with a spread), as a coarse counted run gave them.
    uint64_t spread = kEveryBytePlaced;
  };
  std::deque<HeldChunk> HostRxPending;  // chunks waiting for the frame being executed
  int64_t HostRxPendingBytes = 0;       // the bytes of HostRxPending's chunks
  bool HostRxRunning = false;
  // A link's read was left to its socket because HostRxPending was full (HostRxHasRoom):
  // the reads are taken up again once the frame being executed and the held chunks are done.
  bool HostReadsLeft = false;
  // Set while the bytes of one read of a host link are handled: block uploads leave their
  // file and log writes to FlushDeferredWrites, which runs before any reply leaves and when
  // the read's handling ends.
  bool DeferWrites = false;
  // Set by an upload's block that is not the last: what the read held stays held past its
  // end.  The blocks go out before the next reply or token, the log lines with anything
  // else the display does (another command, a log entry, the last block, the host leaving)
  // or when HeldWritesTimer runs out.  Cleared by every FlushDeferredWrites.
  bool HoldWritesPastRead = false;
  // Single shot, started when a read ends with writes held and stopped by the flush: held
  // writes wait no longer than its interval.
  QTimer* HeldWritesTimer = nullptr;
  // Writes to any link so far (replies, tokens, relays): a read whose frames sent nothing
  // has not been answered yet.
  uint64_t HostLinkWrites = 0;
  // The source whose bytes HostRx holds: a frame never spans two sources.
  RxSource HostRxSource = nullptr;
  // The frames other sources had begun when bytes of another came (two hosts on the server
  // link): each source goes on with its own half frame.  Kept only while a frame is begun,
  // and dropped when the source goes (ForgetHostSource).
  struct ParkedRx {
    _STRxFrame rx;
    int64_t lastChunkAt;    // HostRxLastChunkAt of that source
    int64_t lastChunkBusy;  // and HostRxLastChunkBusy
    // The flags its frame had set so far: another source's frame sets them anew meanwhile.
    uint8_t NoReplyWanted, CrcEnabled, RxStuffed, CrcFailed;
  };
  std::map<RxSource, ParkedRx> HostRxParked;
  // EventLoopBusyMs() when HostRxSource's last chunk was read (HostRxLastChunkAt's partner).
  int64_t HostRxLastChunkBusy = 0;
  // A frame whose command waits for the board: what its handler needs to finish it later,
  // from the event loop, as if the frame were still being handled (its request, its source
  // and link, the flags its replies follow).
  struct HeldFrame {
    _STRxFrame rx;
    RxSource source = nullptr;  // null also when its source had gone when it was held
    int link = -1;
    uint8_t NoReplyWanted = 0, CrcEnabled = 0, RxStuffed = 0, CrcFailed = 0;
    int32_t CommandLength = 0;
    // What it says when it finishes takes its frame's place (its request's `said`, given
    // back to the words its `done` says by FinishHeldFrame).
    bool gone = false;  // its source went meanwhile: what it says goes nowhere
  };
  // The bytes of a source that has a command waiting for the board: the frames after it are
  // carried out once it is finished, so a host's replies come in the order it asked, while
  // the other sources' frames go on meanwhile.
  struct SourceHold {
    int waits = 0;  // commands of the source not finished yet
    std::deque<HeldChunk> chunks;
    int64_t bytes = 0;
  };
  std::map<RxSource, SourceHold> HostRxHolds;
  // One host's frames give way to the others after this many ms of the display's work on them
  // (on HostRxWorkClock, not Clock's tick: the work is the display's own, not logic time):
  // the rest of its bytes wait in a hold of their own for a later event-loop pass, so the
  // other hosts are read and answered meanwhile.  The work is counted from when that host last
  // gave way, another host's bytes were fed, or the count was set back at the end of a pass
  // (HostRxWorkResetPosted); a pass that counted under 1 ms is not set back, so its few
  // microseconds carry on into the next pass's count.  0: never (a receive loop with no event
  // loop to come back to).
  int64_t HostRxYieldAfterMs = 0;
  RxSource HostRxWorkOf = nullptr;  // the source whose frames HostRxWorkNs was spent on
  int64_t HostRxWorkNs = 0;
  bool HostRxWorkResetPosted = false;  // the count is set back to 0 when the pass is over
  // The clock (ns, any origin) the work is counted on: steady_clock's when unset.  A harness
  // that must give the same result whatever the machine's load (a fuzz target) sets one it
  // steps itself.
  std::function<int64_t()> HostRxWorkClock;
  // Sources that gave way: HostRxTakeUpsToPost lists those whose take-up the owner has not
  // posted to the event loop yet; HostRxHeldForTakeUp holds every one whose bytes are held
  // until its take-up runs (a source that goes leaves it with its hold).
  std::vector<RxSource> HostRxTakeUpsToPost;
  std::set<RxSource> HostRxHeldForTakeUp;
  // Hosts that left with bytes still to be read: what they sent before they went is carried
  // out in order as if they had stayed, with their replies dropped.  Each goes on as a source
  // of its own, named by a key object owned here (never equal to a live source, even one at
  // a reused address), until the chunks it left (`chunks` of HostRxPending) are fed and no
  // frame of it is handled; what is left then (a half frame, an upload without its last
  // block) goes as a departed connection's does.
  struct DepartedHost {
    std::shared_ptr<char> key;  // shared: the state is copied whole (a fuzz target's reset)
    int chunks = 0;
    // It was a TCP connection (not the serial or UDP link): its link kind goes with it, so a
    // window it asks for is its own, or the link's setting, as it would have been.
    bool connection = true;
  };
  std::map<RxSource, DepartedHost> DepartedHosts;
  // The source that went while its frame was executed from HostRxPending: the rest of that
  // frame's chunk goes on as this departed host (set by ForgetHostSource, taken by the loop).
  RxSource HostRxRunningDeparted = nullptr;
  // The place the receive loop gave the frame being handled ({0, 0} while none is): that of
  // its last byte, as stamped where the bytes entered (HeldChunk::place).  Its handlers give
  // it to the words the frame says.
  WordPlace HostRxFrameRead{};
  // The place of the next byte of the chunk the receive loop is feeding, while a frame of it
  // is handled and bytes of the chunk are still to come ({0, 0} otherwise).
  WordPlace HostRxChunkRest{};
  // Bytes of a source counted waiting unread in its socket or port before they were read: a
  // run for each count that found more, with the place of its first byte.  The read that
  // takes them gives them these places, in order (TakeCountedPlaces).
  struct CountedRun {
    int64_t bytes = 0;
    WordPlace place{};
    // The bytes with a place of their own (the count reserved these); the rest share the last
    // of them: bytes counted once the source's runs reached kMaxCountedRuns join its last run
    // so, placed before every word decided after that run's count, never after one that came
    // later than they did.
    uint64_t spread = kEveryBytePlaced;
  };
  std::map<RxSource, std::deque<CountedRun>> HostRxCounted;
  // The places the receive loop gives bytes handed over with none (a harness that has no
  // play decision): the last order given.
  uint64_t HostRxPlacesGiven = 0;
  // The frames of each source whose handling is on the stack (a frame being executed, or a
  // command finished after the board answered): a source's records live while it has one.
  std::map<RxSource, int> SourcesInHandler;
  // The LinkKind the frame being executed came in on, where its reply goes back; -1 when its
  // reader named no source (then ComKind chooses, as for anything sent outside a frame).
  int HostRxLink = -1;
  // The source whose chunks are whole datagrams (the UDP binding while it is open): one that
  // begins with a frame's DLE STX abandons a frame left unfinished, since its host has moved
  // on to the next one.
  RxSource DatagramSource = nullptr;
  // Arrival tick (ms) of the last chunk of HostRxSource: a frame whose next byte comes a
  // second or more after it is abandoned, whatever the link.
  int64_t HostRxLastChunkAt = 0;
  // Frames abandoned so far (cut off in transit), and their red line's rate.
  uint64_t HostRxAbandoned = 0;
  uint64_t HostRxAbandonLogged = 0;
  FloodLog AbandonLog = NewFloodLog(0);
  // The rate of the red line about replies dropped because their host left while its command
  // was handled (WriteHostLink).
  FloodLog GoneReplyLog = NewFloodLog(0);
  std::array<uint8_t, 40960> StuffBuffer{};
  std::array<uint8_t, 70> NameBuffer{};
  AnsiString SentFrameText;

  // ---- links ------------------------------------------------------------------------------
  AnsiString ResolvedAddress;
  uint8_t LinkConnected = 0;
  // A connection attempt of the TCP client link is in its wait: the reconnect timer starts
  // no other, and a refusal during it leaves the next attempt to its end (ClientAttemptDropped).
  bool ClientAttemptRunning = false;
  bool ClientAttemptDropped = false;
  // The host serial line's device went away: ClientTimer reopens it, without a line per try.
  bool HostSerialGone = false;
  // A TCP server port that could not be listened on (another program holds it) is tried
  // again on this single-shot timer (kServerRetryMs) until it listens; the next link opened,
  // or the server link's close, stops it.
  QTimer* ServerRetryTimer = nullptr;
  // The rate of the lines of the TCP links' failed opens: an open that is asked for (the
  // start, a dialog) says its failure at once; the retries that follow say theirs once a
  // minute at most, with the count of failed tries.
  FloodLog ServerOpenFailLog = NewFloodLog(0);
  FloodLog ClientOpenFailLog = NewFloodLog(0);
  // The rate of the client link's " Open [OK]" lines on reconnections (a host that accepts and
  // closes in a loop): once a minute at most, with the count; an open that follows a failure
  // line that was said is said at once (ClientFailureSaid).
  FloodLog ClientOpenedLog = NewFloodLog(0);
  bool ClientFailureSaid = false;
  // Whether the last board request finished had its answer (see BoardAnswer).
  uint8_t BoardAnswered = 0;
  // What the board answered one request: written when its answer frame is read and kept with
  // that request until it is finished, so host frames read meanwhile (their CRC checks
  // included) never change it, and it never changes theirs.
  struct BoardReply {
    bool answered = false;
    bool crcFailed = false;  // the answer carried a CRC that did not match
    // The bytes the answer keeps: its status byte (codes 0x11-0x14, 0x17-0x1B), the
    // version text (0x1F, 113 bytes), nothing for any other code.
    QByteArray data;
  };
  // The board is one line: its requests (hosts' commands and the display's own) take their
  // turn in one queue, and the one under way is finished from the event loop when its answer
  // comes or its time runs out.
  struct BoardRequest {
    uint8_t address = 0;
    uint8_t command = 0;
    QByteArray data;
    // When set, gives `data` when the request's turn comes: what it says depends on what
    // stands then (the display's own power decision).
    std::function<QByteArray()> dataAtTurn;
    // With the port closed: a pause of kOfflinePauseMs keeps a host's timing as with a quick
    // board; without it the request ends at once.
    bool pauseWhenClosed = false;
    // Runs once the request is over (never once the program is closing), with the board's
    // first answer byte as status (0x80 unanswered, 0x00 port closed).
    std::function<void(RelayOutcome outcome, uint8_t status)> done;
    // The host frame the request belongs to, finished by `done`.
    std::optional<HeldFrame> frame;
    AnsiString sentText;      // the request's frame dump, to which the answer's is added
    BoardReply reply;         // its answer, once read
    bool portClosed = false;  // found closed when its turn came: nothing was sent
    // The next step of a command whose step before the board has answered (it goes first):
    // part of the command under way, carried out even when its host has left.
    bool continues = false;
    int64_t deadline = 0;  // tick (ms) at which its wait runs out
    // Its place in the order the requests were queued (BoardRequestsQueued then).
    uint64_t order = 0;
    // The place of the host frame that asked it ({0, 0} for the display's own).  Of two
    // requests of hosts that left, the one said later is kept, whichever was queued later (a
    // frame held behind its host's own board command is queued when that is answered).
    WordPlace said{};
  };
  // A list, so that the indexes below stay valid while other requests come and go.
  using BoardRequestList = std::list<BoardRequest>;
  BoardRequestList BoardQueue;
  uint64_t BoardRequestsQueued = 0;  // requests queued so far (BoardRequest::order)
  // The queued requests of each source still connected (its next frames wait for its
  // command, so at most one and the next step of a command under way): a host that goes
  // finds its own without a walk over every host's.
  std::multimap<RxSource, BoardRequestList::iterator> BoardQueuedOf;
  // The one queued request of each kind that changes the board or the display
  // (KindOfBoardRequest) kept for hosts that left; a later one of its kind replaces it.
  std::map<BoardRequestKind, BoardRequestList::iterator> GoneBoardRequests;
  std::optional<BoardRequest> BoardCurrent;
  QTimer* BoardTimer = nullptr;  // the current request's wait
  // The display's own power decision is with the board: the on/off tick sends no other.
  bool PowerDecisionQueued = false;
  // The handler of the frame being handled left it to finish once the board answers: its
  // frame log is written then.
  bool FrameFinishesLater = false;
  // A command is being finished after the board's answer: a request it makes goes first.
  bool BoardContinuing = false;
  QPointer<QTcpSocket> ServerClientSocket;  // null as soon as the client goes away
  QUdpSocket* UdpBinding = nullptr;
  // The answer of the last board request finished that had one (all zero before the first),
  // written as that request finishes; a request's own outcome never reads it back.
  std::array<uint8_t, 1024> BoardAnswer{};
  uint8_t PortOpen = 0;
  uint8_t WaitCancelled = 0;
  // The program is closing (set as exit is requested): every wait ends at its next pass,
  // nothing more goes to the board or a host, host bytes are left unread, and a handler that
  // waited drops what it had left to do.
  bool ClosingDown = false;
  // The code the waiting relay expects (the board answers with its request's code), -1 when
  // none waits or its answer came: any other board frame is the board's own or late.
  int BoardAwaited = -1;
  // The CRC result of the board frame being read, its own: the awaited answer keeps it in
  // its request's reply; the host frames' CrcFailed never hears of it.
  uint8_t BoardRxCrcFailed = 0;
  // The rate of the red line about board frames that answered nothing.
  FloodLog BoardStrayLog = NewFloodLog(0);
  // Requests of hosts that left, dropped before their turn came (MarkBoardRequestsGone: their
  // queries, and commands a later one of their kind replaced), and the rate of their red line.
  uint64_t BoardRequestsDropped = 0;
  FloodLog BoardDropLog = NewFloodLog(0);
  AnsiString UdpPeerAddress;
  // The address of the configured UDP host (UDPIPAddress, resolved): the only sender whose
  // datagrams are taken.
  AnsiString UdpHostAddress;
  // Datagrams dropped from senders other than the configured host, said once a minute per
  // sender with the count dropped since.
  FloodLogPerSender UdpDrops;
  // Datagrams dropped for being longer than a frame of the UDP link may be, likewise.
  FloodLogPerSender UdpOversizeDrops;
  // Host input the receiver refused or found broken (rx_step.h's RxRefusal kinds), by the
  // source that sent it, waiting for its log lines at the end of the read.  Bounded by the
  // chunks of one read: a source's next chunk joins its entry.
  std::vector<std::pair<RxSource, RxRefusals>> HostRxRefused;
  // Sources whose last chunk ended inside the rest of a refused frame (RxRefusals::passingOver).
  std::set<RxSource> HostRxPassingOver;
  // Those lines' rate: said once per host and kind, then counted, a line a minute while it
  // lasts.  Keyed by the host's name (its address), so a host that connects again is the same.
  std::array<FloodLogPerSender, kRxRefusalKinds> RefusedInputLogs;
  // Runs (1 s) while a line above or a datagram line has counts not said yet: says each
  // once its minute is over, whether or not its sender sends again.
  QTimer* FloodCountTimer = nullptr;
  // Test seam: when set, every write of SendFrame and SendRaw goes here instead of to a
  // link, and no link is opened or waited for.
  std::function<void(LinkKind, const QByteArray&)> LinkWriteHook;
  // The largest module count a side the screen commands accept.  Only a test harness lowers
  // it (a fuzz target that cannot afford screen-sized pictures on every input); the program
  // keeps kMaxModulesPerSide.
  int ScreenSideLimit = kMaxModulesPerSide;
  // Per LinkKind: output is being dropped because the peer takes none (logged once a spell).
  std::array<bool, 5> DroppingOutput{};
};
