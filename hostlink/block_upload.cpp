// Block uploads: play lists, pictures and text pages, animations and videos, the glyph file
// and the firmware file, each a run of frames of at most 1,024 file bytes; and the query of
// the next block index.
#include <QFile>
#include <algorithm>
#include <array>
#include <cstring>

#include "core/form_main.h"
#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/upload_names.h"
#include "platform/file_cache.h"
#include "platform/fspath.h"
#include "playback/form_preview.h"

namespace {

// Compressed payloads below this length are RLE; from it on they are stored as sent.
constexpr int kRleLimit = 900;
constexpr int kScratchSize = 2048;
constexpr int kNameFieldSize = 70;
constexpr int kGlyphHeadSize = 16;
// Block offsets are signed 32-bit numbers on the host's side: index x 1,024 below 2 GiB.
constexpr qint64 kOffsetLimit = qint64{1} << 31;

enum class UploadFamily { MainList, BgList, Picture, Video, Glyph, Firmware };

struct FamilyLayout {
  int totalAt;
  int indexAt;
  int fieldSize;         // 1, 2 or 4 bytes, little-endian
  int payloadStart;      // every block
  int payloadStartZero;  // block 0 (after the name or the glyph head)
};

FamilyLayout LayoutOf(UploadFamily family) {
  switch (family) {
    case UploadFamily::MainList:
    case UploadFamily::BgList:
      return {0, 1, 1, 2, 2};
    case UploadFamily::Picture:
    case UploadFamily::Glyph:
      return {4, 6, 2, 9, 9 + (family == UploadFamily::Glyph ? kGlyphHeadSize : kNameFieldSize)};
    case UploadFamily::Video:
      return {4, 8, 4, 13, 13 + kNameFieldSize};
    case UploadFamily::Firmware:
      return {0, 2, 2, 4, 4};
  }
  return {0, 1, 1, 2, 2};
}

uint32_t ReadLittleEndian(const uint8_t* data, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | data[i];
  return value;
}

}  // namespace

int TFormMain::RequestDataCount() const {
  return std::clamp(CommandLength - 1, 0, kFrameDataSize);
}

bool TFormMain::TransferPayload(int start, const uint8_t*& payload, int& length, uint8_t* scratch) {
  const int count = RequestDataCount();
  const uint8_t* data = HostRx.FrameData;
  if (start > count) {
    WriteLog("", "Upload block shorter than its header [FAIL]", kLogRed);
    return false;
  }
  if (Setup.ImageComp != 1) {
    payload = data + start;
    length = count - start;
    return true;
  }
  if (start + 2 > count) {
    WriteLog("", "Upload block without its length [FAIL]", kLogRed);
    return false;
  }
  const int coded = data[start] | (data[start + 1] << 8);
  if (coded > count - start - 2) {
    WriteLog("", "Upload block length past the frame [FAIL]", kLogRed);
    return false;
  }
  payload = data + start + 2;
  length = coded;
  if (coded >= kRleLimit) return true;
  std::memset(scratch, 0, kScratchSize);
  const int decoded = RleDecodeBlock(payload, coded, scratch, kScratchSize);
  if (decoded < 0) return false;  // refused with its own log line
  payload = scratch;
  length = decoded;
  return true;
}

void TFormMain::WriteTransferBlock(int32_t index, const QByteArray& head, const uint8_t* payload,
                                   int length) {
  const qint64 offset = static_cast<qint64>(static_cast<uint32_t>(index)) * TransferBlockSize;
  if (TransferPath.empty() || offset >= kOffsetLimit) return;
  TransferStream = std::make_unique<QFile>(FsPath(TransferPath));
  const QIODevice::OpenMode mode = index == 0 ? QIODevice::WriteOnly | QIODevice::Truncate
                                              : QIODevice::ReadWrite | QIODevice::ExistingOnly;
  // A failed open, seek or write is dropped: the generic reply has gone already and the
  // host learns of nothing; the next block tries again on its own.
  if (TransferStream->open(mode) && TransferStream->seek(offset)) {
    if (!head.isEmpty()) TransferStream->write(head);
    if (length > 0) TransferStream->write(reinterpret_cast<const char*>(payload), length);
  }
  TransferStream.reset();
  // Readers that hold the file in memory (the glyph drawing) see the block at their next use.
  ForgetCachedFile(TransferPath);
}

void TFormMain::HandleUploadBlock(int familyCode) {
  const auto family = static_cast<UploadFamily>(familyCode);
  const FamilyLayout layout = LayoutOf(family);
  const uint8_t* data = HostRx.FrameData;
  TransferTotal = static_cast<int32_t>(ReadLittleEndian(data + layout.totalAt, layout.fieldSize));
  TransferIndex = static_cast<int32_t>(ReadLittleEndian(data + layout.indexAt, layout.fieldSize));
  // Compared as the unsigned wire values: a total of 0x80000000 must not overflow a signed
  // subtraction.
  const bool last =
      static_cast<uint32_t>(TransferIndex) == static_cast<uint32_t>(TransferTotal) - 1u;

  // The token acknowledges the frame's arrival, so it goes before the block is written.
  const bool windowed = family == UploadFamily::Picture || family == UploadFamily::Video ||
                        family == UploadFamily::Glyph;
  if (windowed && Setup.AckWindow > 0 &&
      (TransferIndex % Setup.AckWindow == Setup.AckWindow - 1 || last)) {
    const auto token = WindowToken(Setup.AckWindow);
    SendRaw(Setup.ComKind, token.data(), static_cast<int>(token.size()));
  }

  std::array<uint8_t, kScratchSize> scratch;
  const uint8_t* payload = nullptr;
  int length = 0;
  const int start = TransferIndex == 0 ? layout.payloadStartZero : layout.payloadStart;
  bool usable = TransferPayload(start, payload, length, scratch.data());

  if (TransferIndex == 0) {
    TransferStream.reset();
    AnsiString folder = PlaylistDir;
    AnsiString name;
    bool temporaryNames = true;
    switch (family) {
      case UploadFamily::MainList:
        name = "main_000.pla";
        break;
      case UploadFamily::BgList:
        name = "book_000.bgp";
        break;
      case UploadFamily::Picture:
      case UploadFamily::Video:
        folder = family == UploadFamily::Picture ? ImageDir : VideoDir;
        StoreWideName(data + (family == UploadFamily::Picture ? 9 : 13), kNameFieldSize);
        name.assign(reinterpret_cast<const char*>(NameBuffer.data()),
                    strnlen(reinterpret_cast<const char*>(NameBuffer.data()), NameBuffer.size()));
        break;
      case UploadFamily::Glyph:
        folder = SysDir;
        name = "nfont_00.fnt";
        temporaryNames = false;
        break;
      case UploadFamily::Firmware:
        folder = SysDir;
        name = "Firmware.dat";
        temporaryNames = false;
        break;
    }
    if (!IsBareFileName(name)) {
      // Later blocks of this upload must not land in the file of an earlier one.
      TransferPath.clear();
      WriteLog("", "Upload file name refused: " + PrintableName(name), kLogRed);
      return;
    }
    TransferPath = DataPath(folder, name);
    if (temporaryNames && PathExists(TransferPath)) {
      TransferPath = TemporaryUploadName(TransferPath);
    }
    if (family == UploadFamily::MainList) PlaylistFresh[0] = 1;
    if (family == UploadFamily::BgList) PlaylistFresh[1] = 1;
  }

  if (usable) {
    QByteArray head;
    if (family == UploadFamily::Glyph && TransferIndex == 0) {
      head = QByteArray(reinterpret_cast<const char*>(data + 9), kGlyphHeadSize);
    }
    WriteTransferBlock(TransferIndex, head, payload, length);
  }

  if (family == UploadFamily::Firmware && TransferIndex == 0 && Preview != nullptr) {
    // Playback stays stopped while the firmware arrives.
    Preview->setVisible(true);
    SetDisplayRunning(false);
  }
  if (last) {
    switch (family) {
      case UploadFamily::MainList:
        ImportPlaylistFile(0);
        break;
      case UploadFamily::BgList:
        ImportPlaylistFile(1);
        LoadSchedule(Setup.LastSchName);
        break;
      case UploadFamily::Firmware:
        LoadSchedule(Setup.LastSchName);
        ScheduleIndex = 0;
        SetDisplayRunning(true);
        break;
      default:
        break;
    }
  }

  const char* logKey = nullptr;
  switch (family) {
    case UploadFamily::MainList:
      logKey = "LogMessage57";
      break;
    case UploadFamily::BgList:
      logKey = "LogMessage59";
      break;
    case UploadFamily::Picture:
      logKey = "LogMessage58";
      break;
    case UploadFamily::Video:
      logKey = "LogMessage60";
      break;
    case UploadFamily::Glyph:
      logKey = "LogMessage63";
      break;
    case UploadFamily::Firmware:
      break;
  }
  if (logKey != nullptr && Setup.FlagPacketLogView == 0) {
    WriteLog("", QStringToCp949(Language.Text("Message", logKey)), kLogBlack);
  }
}

void TFormMain::CmdPlaylistBlockHandler() {
  const uint8_t cmd = HostRx.FrameCmd;
  const bool background = cmd == CmdBgPlaylistBlock99 || cmd == CmdBgPlaylistBlockA1;
  HandleUploadBlock(static_cast<int>(background ? UploadFamily::BgList : UploadFamily::MainList));
}
void TFormMain::CmdImageBlockHandler() {
  HandleUploadBlock(static_cast<int>(UploadFamily::Picture));
}
void TFormMain::CmdVideoBlockHandler() {
  HandleUploadBlock(static_cast<int>(UploadFamily::Video));
}
void TFormMain::CmdFontImageBlockHandler() {
  HandleUploadBlock(static_cast<int>(UploadFamily::Glyph));
}
void TFormMain::CmdFirmwareBlockHandler() {
  HandleUploadBlock(static_cast<int>(UploadFamily::Firmware));
}

void TFormMain::CmdNextBlockIndexHandler() {
  const uint32_t next = static_cast<uint32_t>(TransferIndex) + 1;
  const uint8_t reply[4] = {static_cast<uint8_t>(next), static_cast<uint8_t>(next >> 8),
                            static_cast<uint8_t>(next >> 16), static_cast<uint8_t>(next >> 24)};
  SendFrame(Setup.ComKind, HostRx.FrameAddr, HostRx.FrameCmd, reply, 4);
  if (Setup.FlagPacketLogView == 0) {
    WriteLog("", QStringToCp949(Language.Text("Message", "LogMessage74")), kLogBlack);
  }
}
