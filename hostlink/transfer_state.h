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
  std::unique_ptr<QFile> TransferStream;
  int32_t ImageSendingBlockCount = 0;
  int32_t TransferTotal = 0;
  int32_t TransferIndex = 0;
  AnsiString TransferPath;
  int32_t TransferBlockSize = 1024;  // bytes of every block but the last
  AnsiString FileReadPath;
  // Set by the upload of main_000.pla (0) and book_000.bgp (1), cleared by their conversion.
  std::array<uint8_t, 2> PlaylistFresh{};
};
