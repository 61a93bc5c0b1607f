#pragma once
// The state of the file transfers in both directions: each connection's upload being written
// block by block, and the stored file being read.  The main window inherits it, so the
// members keep their names.
#include <QFile>
#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "platform/cp949.h"

// One connection's transfers: its upload under way and the block its next-block query
// answers after.  Each receive source (a link, a client of the server link) has its own, so
// two hosts uploading at once each store their own file, and a host that leaves takes only
// its own upload with it.
struct HostTransfer {
  // The upload's file while it arrives: a partial file beside TransferPath, held open from
  // block 0 until every block has come; then it is synced, closed and renamed to TransferPath.
  std::unique_ptr<QFile> TransferStream;
  // Blocks written into TransferStream's buffer and not flushed yet (DeferWrites was set).
  bool TransferUnflushed = false;
  // Every block has come and the file has its own name: the upload takes no more blocks.
  bool TransferFinished = false;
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
  // The next-block query answers TransferIndex + 1: after an upload block the last block of
  // the run stored from block 0, after a file read the block read.
  int32_t TransferIndex = 0;
};

struct TransferState {
  // Each connection's transfers, by the receive source whose frames they came in; a record
  // goes with its connection (AbandonTransfer).
  std::map<const void*, HostTransfer> Transfers;
  // The receiver left the generic reply of an upload block to its handler, which sends it
  // once the block is written, or for the block that completes the file once the file is
  // stored under its name; a block that is not stored is never answered.
  bool UploadReplyHeld = false;
  int32_t ImageSendingBlockCount = 0;
  int32_t TransferTotal = 0;         // the block count the block being handled declares
  int32_t TransferBlockSize = 1024;  // bytes of every block but the last
  AnsiString FileReadPath;
};
