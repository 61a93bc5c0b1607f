#pragma once
// The state of the file transfers in both directions: the upload being written block by
// block and the stored file being read.  The main window inherits it, so the members keep
// their names.
#include <QFile>
#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "platform/cp949.h"

struct TransferState {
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
  // The receiver left the generic reply of an upload block to its handler, which sends it
  // before the block is written, or for the block that completes the file once the file is
  // stored under its name.
  bool UploadReplyHeld = false;
  // Who started the upload with block 0 (the receive source) and its family: later blocks
  // from another connection or of another family never land in its file.
  const void* TransferSource = nullptr;
  int TransferFamily = -1;
  int32_t ImageSendingBlockCount = 0;
  int32_t TransferTotal = 0;
  int32_t TransferIndex = 0;
  AnsiString TransferPath;
  int32_t TransferBlockSize = 1024;  // bytes of every block but the last
  AnsiString FileReadPath;
};
