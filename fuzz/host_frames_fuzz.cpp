// Frames of two hosts, either of which may go while one of its frames is being handled: a
// main window in an empty program folder takes the frames of two receive sources (two
// clients of the server link), its link writes captured.  At the writes the input chooses,
// the source of the frame being handled goes (ConnectionGone), as a connection whose reply
// write failed does.  The handler must finish without touching what went (the sanitizers
// report any use of a freed upload record), and once the event loop has run, nothing of a
// source that went is left: no upload record of it, none waiting to be let go, and every
// partial file on disk is that of an upload still under way.
//
// Input:
//   bytes 0, 1  the writes (counted from 1 over the input) at which the frame's source goes;
//               0: none
//   byte 2      the acknowledgement window (modulo 9; 0: a generic reply per block)
//   then requests, each:
//     byte 0      bit 7 the source (A or B), bits 0-6 the command (index into kCommands)
//     byte 1      bit 0 CRC; without it, bit 1 no reply wanted
//     byte 2, 3   data count (little-endian, taken modulo what is left + 1)
//     then the data.
// Consecutive requests of one source come in one read, as frames that arrived together; a
// source that went sends nothing more.
#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

#include "core/form_main.h"
#include "form_reset.h"
#include "fuzz_support.h"
#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/upload_names.h"
#include "platform/fspath.h"
#include "virtual_timers.h"

namespace {

constexpr int kRequestHeader = 4;

// The commands whose handlers keep or read a source's records: the block uploads of every
// family, the stored-file commands, the next-block query, and a link test between them.
constexpr uint8_t kCommands[] = {
    CmdImageBlock,    CmdImageBlock92,     CmdVideoBlock,     CmdVideoBlock93,
    CmdPlaylistBlock, CmdFontImageBlock86, CmdFirmwareBlock,  CmdFileList,
    CmdFileRead,      CmdFileDelete,       CmdNextBlockIndex, CmdLinkTest,
};
constexpr size_t kCommandCount = sizeof kCommands;

// Two receive sources: the addresses of two objects, as two clients' sockets are.
char hostA = 0;
char hostB = 0;

struct Read {
  const void* source;
  QByteArray bytes;
};

std::vector<Read> Reads(const uint8_t* in, size_t size) {
  std::vector<Read> reads;
  size_t at = 0;
  while (at + kRequestHeader <= size) {
    const void* source = (in[at] & 0x80) ? &hostB : &hostA;
    const uint8_t command = kCommands[(in[at] & 0x7F) % kCommandCount];
    const uint8_t mode = in[at + 1];
    const size_t left = size - at - kRequestHeader;
    const size_t wanted = in[at + 2] | in[at + 3] << 8;
    const int count = static_cast<int>(std::min<size_t>(wanted % (left + 1), kFrameDataSize - 3));
    // The receiver always reads a first data byte: an empty request carries one zero byte.
    const uint8_t zero = 0;
    const uint8_t* bytes = count > 0 ? in + at + kRequestHeader : &zero;
    QByteArray frame = BuildLinkFrame(1, command, bytes, std::max(count, 1), mode & 1, false);
    // The no-reply flag sits in the header's flag byte, which a CRC covers.
    if ((mode & 3) == 2) frame[3] = static_cast<char>(frame[3] | FrameNoReply);
    if (reads.empty() || reads.back().source != source) reads.push_back({source, {}});
    reads.back().bytes += frame;
    at += kRequestHeader + static_cast<size_t>(count);
  }
  return reads;
}

// The work clock's step at every read (fuzz::StepWorkClock), ms: a source gives way after
// three frames of a read when more of its bytes wait.
constexpr int64_t kWorkStepMs = 20;

fuzz::SteppedTick* tick = nullptr;
fuzz::ReusedForm* reused = nullptr;
fuzz::VirtualTimers* timers = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartQt();
  tick = new fuzz::SteppedTick(250);
  timers = new fuzz::VirtualTimers;
  reused = fuzz::NewReusedForm("host_frames", true);
  timers->Watch(&reused->form());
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
  fuzz::StepWorkClock(f, kWorkStepMs);

  const uint8_t goAt[2] = {data[0], data[1]};
  std::set<const void*> gone;
  uint64_t writes = 0;
  f.LinkWriteHook = [&](LinkKind, const QByteArray&) {
    ++writes;
    if (writes != goAt[0] && writes != goAt[1]) return;
    const void* source = f.HostRxSource;
    if (source != &hostA && source != &hostB) return;  // gone already
    gone.insert(source);
    f.ConnectionGone(source);
  };
  for (const Read& read : Reads(data + kHead, size - kHead)) {
    if (gone.count(read.source)) continue;
    f.ReceiveHostData(static_cast<int>(read.bytes.size()),
                      reinterpret_cast<const uint8_t*>(read.bytes.constData()), read.source);
    timers->TickAll();
  }
  // The hosts that gave way are taken up, as the event loop's next passes would.
  fuzz::TakeUpYieldedHosts(f, [&f](const void* source) { f.TakeUpYieldedHost(source); });
  f.LinkWriteHook = nullptr;
  // What was left to the event loop runs: the release of what went.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();

  bool sound = !f.HostRxRunning;
  for (const void* source : gone) {
    if (f.Transfers.count(source)) {
      std::fprintf(stderr, "the upload record of source %c outlived its source\n",
                   source == &hostA ? 'A' : 'B');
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
