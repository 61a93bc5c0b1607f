// The whole host receive path with every handler live: a main window in an empty program
// folder (settings as a first start leaves them, the host link's writes captured) takes the
// stream, and the stream is fed twice, whole and cut into chunks where the input says.  Both
// must give the same frames, the same writes to the host and the same files.  The window is
// built once and brought back to its start state before each feed (form_reset.h); its timers
// run on virtual time, one tick each after every frame (virtual_timers.h).
//
// The screen commands take at most kFuzzModulesPerSide modules a side here (the program takes
// kMaxModulesPerSide): a screen of 240 x 240 modules makes pictures of 3840 x 3840 pixels, up
// to three per input, and held the target to a few dozen inputs a second.  What the size
// checks refuse above the program's own limit is the same code with another bound.
//
// Input: byte 0 picks how many cuts (bits 0-2) and the stream's form (bit 3); the next two
// bytes per cut say where each falls; the rest is the stream.  In the raw form the rest is
// sent as it stands.  In the framed form it is a list of requests, each assembled into a
// frame with a valid CRC so the fuzzer gets past the checksum:
//   byte 0  command (index into the host command table)
//   byte 1  bit 0 CRC, bit 1 stuffed, bit 2 no reply wanted, bit 3 the CRC spoilt
//   byte 2, 3  data count (little-endian, taken modulo what is left + 1)
//   then the data.
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

#include "core/form_main.h"
#include "form_reset.h"
#include "fuzz_support.h"
#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/receive_loop.h"
#include "hostlink/rx_step.h"
#include "platform/clock.h"
#include "virtual_timers.h"

namespace {

constexpr int kRequestHeader = 4;
constexpr int kFuzzModulesPerSide = 8;  // 128 pixels a side
// The work clock's step at every read (fuzz::StepWorkClock), ms: past the 50-ms share after
// three frames of a source.
constexpr int64_t kWorkStepMs = 20;

// A request in the form the receiver reads it: by length (the first data byte is always
// read, so an empty request carries one zero byte) or stuffed (header as it stands, data and
// CRC with every DLE doubled, the CRC over the doubled image).
void AppendFrame(QByteArray& out, uint8_t command, uint8_t mode, const uint8_t* data, int count) {
  const bool withCrc = mode & 1;
  const bool noReply = mode & 4;
  const bool stuffed = (mode & 2) || ReadsStuffed(command, 0);
  const uint8_t zero = 0;
  if (!stuffed && count == 0) {
    data = &zero;
    count = 1;
  }
  const int length = count + 1 + (withCrc ? 2 : 0);
  uint8_t flags = static_cast<uint8_t>((length >> 8) & kFrameLengthHighMask);
  if (withCrc) flags |= FrameHasCrc;
  if (stuffed) flags |= FrameStuffed;
  if (noReply) flags |= FrameNoReply;
  const uint8_t lenLow = static_cast<uint8_t>(length & 0xFF);
  QByteArray body;
  for (uint8_t b : {uint8_t{1}, flags, lenLow, command}) body.append(static_cast<char>(b));
  body.append(reinterpret_cast<const char*>(data), count);
  const auto* image = reinterpret_cast<const uint8_t*>(body.constData());
  uint16_t crc = stuffed ? Crc16Doubled(image, static_cast<int>(body.size()))
                         : Crc16(image, static_cast<int>(body.size()));
  if (mode & 8) crc ^= 0x0101;
  const uint8_t crcBytes[2] = {static_cast<uint8_t>(crc & 0xFF), static_cast<uint8_t>(crc >> 8)};

  out.append(static_cast<char>(kDle)).append(static_cast<char>(kStx));
  if (stuffed) {
    out.append(body.left(kRequestHeader));
    AppendDoubled(out, image + kRequestHeader, count);
    if (withCrc) AppendDoubled(out, crcBytes, 2);
  } else {
    out.append(body);
    if (withCrc) out.append(reinterpret_cast<const char*>(crcBytes), 2);
  }
  out.append(static_cast<char>(kDle)).append(static_cast<char>(kEtx));
}

QByteArray AssembleFrames(const uint8_t* in, size_t size) {
  QByteArray stream;
  const HostCommandInfo* table = HostCommandTable();
  size_t at = 0;
  while (at + kRequestHeader <= size) {
    const uint8_t command = table[in[at] % kHostCommandCount].code;
    const uint8_t mode = in[at + 1];
    const size_t left = size - at - kRequestHeader;
    const size_t wanted = in[at + 2] | in[at + 3] << 8;
    // A plain frame's data, CRC included, must fit the record.
    const int count = static_cast<int>(std::min<size_t>({wanted % (left + 1), kFrameDataSize - 3}));
    AppendFrame(stream, command, mode, in + at + kRequestHeader, count);
    at += kRequestHeader + static_cast<size_t>(count);
  }
  return stream;
}

// One completed frame as the loop hands it to the handler, with the flags it set.
QByteArray Snapshot(const TFormMain& form) {
  const _STRxFrame& rx = form.HostRx;
  QByteArray out;
  for (uint8_t b : {rx.FrameAddr, rx.FrameFlags, rx.FrameLenLow, rx.FrameCmd})
    out.append(static_cast<char>(b));
  const int count = std::clamp(RxReceivedDataCount(rx), 0, kFrameDataSize);
  out.append(reinterpret_cast<const char*>(rx.FrameData), count);
  out.append(reinterpret_cast<const char*>(rx.FrameCrc), 2);
  for (uint8_t flag : {form.CrcEnabled, form.RxStuffed, form.NoReplyWanted, form.CrcFailed})
    out.append(static_cast<char>(flag));
  return out;
}

struct Outcome {
  std::vector<QByteArray> frames;
  std::vector<QByteArray> writes;
  std::map<QString, QByteArray> files;
  bool operator==(const Outcome&) const = default;
};

fuzz::SteppedTick* tick = nullptr;
fuzz::ReusedForm* reused = nullptr;
fuzz::VirtualTimers* timers = nullptr;

Outcome Feed(const QByteArray& stream, const std::vector<int>& cuts) {
  Outcome outcome;
  if (!reused->Reset()) std::abort();
  tick->Reset();
  TFormMain& f = reused->form();
  f.Setup.ComKind = LinkServerSocket;
  f.ScreenSideLimit = kFuzzModulesPerSide;
  f.LinkWriteHook = [&outcome](LinkKind, const QByteArray& bytes) {
    outcome.writes.push_back(bytes);
  };
  // What ReceiveHostData does, with each frame recorded before its handler runs; then every
  // running timer ticks once (timers run on virtual time: virtual_timers.h).
  const auto onFrame = [&] {
    outcome.frames.push_back(Snapshot(f));
    f.ExecuteHostFrame();
    timers->TickAll();
  };
  // The stream's host gives way every few frames (kWorkStepMs a frame against the window's
  // share): what it held is taken up before the next piece comes, as the owner's take-up
  // (TFormMain::TakeUpYieldedHost) feeds it, with each frame recorded here.
  fuzz::StepWorkClock(f, kWorkStepMs);
  const auto takeUp = [&](const void* source) {
    std::deque<HostLinkState::HeldChunk> chunks;
    if (ReleaseGiveWayHold(f, source, chunks) != GiveWayRelease::Released) return;
    for (HostLinkState::HeldChunk& chunk : chunks) {
      f.HostRxPendingBytes += chunk.bytes.size();
      f.HostRxPending.push_back(std::move(chunk));
    }
    FeedHostBytes(f, onFrame);
  };
  const auto* bytes = reinterpret_cast<const uint8_t*>(stream.constData());
  int from = 0;
  std::vector<int> ends = cuts;
  ends.push_back(static_cast<int>(stream.size()));
  for (int end : ends) {
    // The pieces come back to back: the virtual time the handlers' waits take between them is
    // no silence on the link, which would abandon a frame cut there (a second of it does).
    f.HostRxLastChunkAt = Clock::MillisecondTick();
    ReceiveHostBytes(f, bytes + from, end - from, onFrame);
    fuzz::TakeUpYieldedHosts(f, takeUp);
    from = end;
  }
  if (!f.HostRxPending.empty() || f.HostRxRunning || !f.HostRxHeldForTakeUp.empty())
    std::abort();
  f.LinkWriteHook = nullptr;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  outcome.files = fuzz::FolderContents(reused->folder());
  return outcome;
}

void Report(const char* what, size_t whole, size_t cut) {
  std::fprintf(stderr, "whole and cut differ in %s (%zu against %zu)\n", what, whole, cut);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartQt();
  tick = new fuzz::SteppedTick(250);
  timers = new fuzz::VirtualTimers;
  reused = fuzz::NewReusedForm("host_path", true);
  timers->Watch(&reused->form());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::KeepCurrentFolder keep;
  if (size < 1) return 0;
  // Now and again: the start state both feeds begin from is that of a new window.
  if (reused->CheckThisRun() && !(reused->Reset() && reused->MatchesNewWindow())) std::abort();
  const size_t cutCount = std::min<size_t>(data[0] & 7, (size - 1) / 2);
  const uint8_t* rest = data + 1 + 2 * cutCount;
  const size_t restSize = size - 1 - 2 * cutCount;
  const QByteArray stream = (data[0] & 8) ? AssembleFrames(rest, restSize)
                                          : QByteArray(reinterpret_cast<const char*>(rest),
                                                       static_cast<qsizetype>(restSize));
  std::vector<int> cuts;
  for (size_t i = 0; i < cutCount; ++i) {
    const int at = (data[1 + 2 * i] | data[2 + 2 * i] << 8) % (static_cast<int>(stream.size()) + 1);
    cuts.push_back(at);
  }
  std::sort(cuts.begin(), cuts.end());
  // One window and program folder for both, brought back to the start state before each.
  const Outcome whole = Feed(stream, {});
  const Outcome cut = Feed(stream, cuts);
  if (whole == cut) return 0;
  if (whole.frames != cut.frames) Report("frames", whole.frames.size(), cut.frames.size());
  if (whole.writes != cut.writes) Report("writes", whole.writes.size(), cut.writes.size());
  if (whole.files != cut.files) {
    Report("files", whole.files.size(), cut.files.size());
    for (const auto& [name, bytes] : whole.files) {
      auto it = cut.files.find(name);
      if (it == cut.files.end()) {
        std::fprintf(stderr, "  %s (only whole)\n", qPrintable(name));
      } else if (it->second != bytes) {
        // Where they part, with some of what comes before.
        qsizetype at = 0;
        while (at < bytes.size() && at < it->second.size() && bytes[at] == it->second[at]) ++at;
        const qsizetype from = std::max<qsizetype>(0, at - 80);
        std::fprintf(stderr, "  %s from byte %lld\n    whole: %s\n    cut:   %s\n",
                     qPrintable(name), static_cast<long long>(at),
                     bytes.mid(from, 240).toPercentEncoding(" ").constData(),
                     it->second.mid(from, 240).toPercentEncoding(" ").constData());
      }
    }
  }
  std::abort();
}
