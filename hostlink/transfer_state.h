#pragma once
// The state of the file transfers in both directions: the upload being written block by
// block and the stored file being read.  The main window inherits it, so the members keep
// their names.
#include <QFile>
#include <array>
#include <cstdint>
#include <memory>

#include "platform/cp949.h"

struct TransferState {
  // The upload's file while it arrives: a partial file beside TransferPath, held open from
  // block 0 to the last block, which renames it to TransferPath.
  std::unique_ptr<QFile> TransferStream;
  // Blocks written into TransferStream's buffer and not flushed yet (DeferWrites was set).
  bool TransferUnflushed = false;
  // The last block has come and the file has its own name: a block that comes after it
  // (out of order) is the upload's last word, so it is not held for blocks to come.
  bool TransferFinished = false;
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
  // Set by the upload of main_000.pla (0) and book_000.bgp (1), cleared by their conversion.
  std::array<uint8_t, 2> PlaylistFresh{};
};
