#pragma once
// The state of the file transfers in both directions, per connection: the upload being written
// block by block, the stored file being read, and the window of acknowledgements.  The main
// window inherits it, so the members keep their names.
#include <QFile>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/cp949.h"

class QTimer;

// A firmware upload whose host sends no block for this long (ms) is abandoned as one whose
// host left: a serial line or UDP has no "host left", and a TCP host may stay connected
// while its uploader is gone.  A whole upload sends a block every few milliseconds; a host
// that resumes later asks for the next block and begins again from block 0.
constexpr int64_t kFirmwareSilenceMs = 30000;
// How often (ms) uploads under way are looked at for that silence: one is abandoned between
// kFirmwareSilenceMs and this much later.
constexpr int kFirmwareSilenceCheckMs = 1000;

// Closes a file that a connection's conversation held (an upload's partial file, a file being
// read) and takes it off its owner's count (TransferState::HostFilesHeld).
struct HostFileClose {
  int* held = nullptr;
  void operator()(QFile* file) const {
    if (held) --*held;
    delete file;
  }
};
using HostFile = std::unique_ptr<QFile, HostFileClose>;

// One connection's conversation: its upload under way, its file read, the block its next-block
// query answers after, and its acknowledgement window.  Each receive source (a link, a client
// of the server link) has its own, so two hosts uploading or reading at once each get their
// own file and their own answers, and a host that leaves takes only its own upload with it.
struct HostTransfer {
  // The upload's file while it arrives: a partial file beside TransferPath, held open from
  // block 0 until every block has come; then it is synced, closed and renamed to TransferPath.
  HostFile TransferStream;
  // Blocks written into TransferStream's buffer and not flushed yet (DeferWrites was set).
  // Set and cleared through TransferState::HoldBlocks and LetGoOfHeldBlocks only, which keep
  // the list of such records.
  bool TransferUnflushed = false;
  // Every block has come and the file has its own name: the upload takes no more blocks.
  bool TransferFinished = false;
  // The hold (PlayDecision) of the firmware upload under way, 0 for none: taken when its
  // block 0 is stored, given back when the file is stored, fails, or the upload ends early
  // (its connection goes, another block 0 of its connection replaces it).  A refused or
  // failed block 0 holds nothing.
  uint64_t FirmwareHold = 0;
  // When this connection's last upload block came (Clock::MillisecondTick, ms) and
  // EventLoopBusyMs() then: a firmware upload is abandoned once kFirmwareSilenceMs pass
  // without a block, less the time the display spent on other work meanwhile (the host's
  // blocks waited unread then).
  int64_t LastBlockAt = 0;
  int64_t LastBlockBusy = 0;
  // The upload's file could not be stored (logged once); its partial file is gone and its
  // later blocks are dropped.
  bool TransferFailed = false;
  // The block count that block 0 of the upload declared, and the blocks stored so far as
  // runs [first, end) keyed by their first index: a run per gap, however many blocks came.
  uint32_t TransferCount = 0;
  std::map<uint32_t, uint32_t> TransferStored;
  uint32_t TransferStoredCount = 0;
  // The upload's family; -1 before any block 0 of this connection.
  int TransferFamily = -1;
  // Where the file goes; empty when no upload takes blocks (refused or never begun).
  AnsiString TransferPath;
  // For the upload's closing log line: the name its host gave, the tick (ms) its block 0
  // came, and the bytes its stored blocks wrote (a block sent again counts once).
  AnsiString TransferName;
  int64_t TransferBeganAt = 0;
  int64_t TransferBytes = 0;
  // The next-block query answers TransferIndex + 1: after an upload block the last block of
  // the run stored from block 0 (-1 while none is, so a new connection is asked for block 0),
  // after a file read the block read.
  int32_t TransferIndex = -1;
  // The file read: the path its block 0 resolved (a delete of the same connection replaces it
  // and ends the read) and the block count the host declared.
  AnsiString FileReadPath;
  int32_t ReadCount = 0;
  // The file that FileReadPath named when the read found it, held open: its later blocks read
  // those bytes, whatever is deleted or stored under the name meanwhile (an unlinked or
  // replaced file stays readable while it is open).  Closed by the next block 0, a delete of
  // this connection, or the record going with its connection.
  HostFile FileReadStream;
  // Blocks per window token of this connection's windowed uploads (0: a generic reply per
  // block).  Taken from Setup.AckWindow when the connection is made (a client taken by the
  // server link, the client link connected, a serial line or UDP binding opened) and changed
  // only by this connection's own requests; -1 for frames of no link, which follow
  // Setup.AckWindow as it stands.
  int32_t AckWindow = -1;
  // Whether this connection's upload blocks come compressed (1) or plain (0): taken from
  // Setup.ImageComp when the connection is made, like AckWindow; -1 for frames of no link.
  int32_t ImageComp = -1;
};

struct TransferState {
  // The files that connections' records hold open (TransferStream and FileReadStream, given
  // by HoldHostFile), kept as they open and close: the server link asks how many its hosts
  // hold at every accept, which must not walk every connection's record.  First, so it
  // outlives the records.
  int HostFilesHeld = 0;
  // `file`, opened, held by a connection's record and counted until it is let go.
  HostFile HoldHostFile(std::unique_ptr<QFile> file) {
    ++HostFilesHeld;
    return HostFile(file.release(), HostFileClose{&HostFilesHeld});
  }
  // The files held by the records of connections still connected: those of connections that
  // went wait in GoneTransfers and GoneSourceTransfer (a few at most: only while a frame of
  // theirs is handled) and belong to nobody connected.
  int FilesOfConnected() const {
    const auto filesOf = [](const HostTransfer& up) {
      return (up.TransferStream ? 1 : 0) + (up.FileReadStream ? 1 : 0);
    };
    int held = HostFilesHeld - filesOf(GoneSourceTransfer);
    for (const auto& gone : GoneTransfers) held -= filesOf(gone.mapped());
    return held;
  }
  // Each connection's transfers, by the receive source whose frames they came in; a record
  // goes with its connection (ConnectionGone).
  using TransferMap = std::map<const void*, HostTransfer>;
  TransferMap Transfers;
  // The records whose TransferUnflushed is set, in the order their first held block came: a
  // reply flushes these, not every connection's record, so its work does not grow with the
  // hosts connected.  A record leaves the list before it is destroyed (its flag is cleared by
  // DropPartialUpload, which every record's end runs).
  std::vector<HostTransfer*> HeldBlockTransfers;
  // `up` holds blocks in its file's buffer.
  void HoldBlocks(HostTransfer& up) {
    if (up.TransferUnflushed) return;
    up.TransferUnflushed = true;
    HeldBlockTransfers.push_back(&up);
  }
  // `up` holds no blocks any more (flushed, failed, closed or dropped).  The list holds a few
  // records at most: every reply empties it.
  void LetGoOfHeldBlocks(HostTransfer& up) {
    if (!up.TransferUnflushed) return;
    up.TransferUnflushed = false;
    std::erase(HeldBlockTransfers, &up);
  }
  // Records of connections that went while a frame was handled: out of Transfers at once, so a
  // connection that comes later, even at the same address, starts afresh, but still in memory
  // (a map node keeps its place), since the handler up the stack may hold one.  Their partial
  // files go and they are freed from the event loop once no frame is handled
  // (ReleaseGoneConnections).
  std::vector<TransferMap::node_type> GoneTransfers;
  bool GoneReleasePosted = false;
  // What CurrentTransfer gives a handler whose connection has gone: answers to nobody, kept apart
  // from every real record.  Cleared with the gone records.
  HostTransfer GoneSourceTransfer;
  // The receiver left the generic reply of an upload block to its handler, which sends it
  // once the block is written, or for the block that completes the file once the file is
  // stored under its name; a block that is not stored is never answered.
  bool UploadReplyHeld = false;
  // Runs while a firmware upload holds the screen, every kFirmwareSilenceCheckMs, and
  // abandons those whose host fell silent (FirmwareSilenceTimerTimer); stops once none is
  // under way.
  QTimer* FirmwareSilenceTimer = nullptr;
  int32_t ImageSendingBlockCount = 0;
  int32_t TransferTotal = 0;         // the block count the block being handled declares
  int32_t TransferBlockSize = 1024;  // bytes of every block but the last
};
