// Block uploads: play lists, pictures and text pages, animations and videos, the glyph file
// and the firmware file, each a run of frames of at most 1,024 file bytes; and the query of
// the next block index.
#include <QDir>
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

namespace {

// Compressed payloads below this length are RLE; from it on they are stored as sent.
constexpr int kRleLimit = 900;
constexpr int kScratchSize = 2048;
constexpr int kNameFieldSize = 70;
constexpr int kGlyphHeadSize = 16;
// Block offsets are signed 32-bit numbers on the host's side: index x 1,024 below 2 GiB.
constexpr qint64 kOffsetLimit = qint64{1} << 31;

enum class UploadFamily { MainList, BgList, Picture, Video, Glyph, Firmware };

// Where a family's numbers and payload sit in a block's data bytes.
struct FamilyLayout {
  int totalAt;
  int indexAt;
  int fieldSize;         // 1, 2 or 4 bytes, little-endian
  int payloadStart;      // every block
  int payloadStartZero;  // block 0 (after the name or the glyph head)
};

struct UploadFamilyInfo {
  FamilyLayout layout;
  bool windowed;                      // answered with window tokens while AckWindow > 0
  AnsiString SettingsState::*folder;  // the data folder the file goes into
  const char* fixedName;              // nullptr: block 0 carries the name
  int nameAt;                         // data byte of the name field (70 bytes, UTF-16)
  bool temporaryNames;                // a file in use is replaced through a "~" name
  int freshList;                      // the PlaylistFresh slot the upload sets; -1 none
  const char* logKey;                 // Message key of the log line; nullptr: none
};

// One row per family, in the order of UploadFamily.
const UploadFamilyInfo kFamilies[] = {
    {{0, 1, 1, 2, 2},
     false,
     &SettingsState::PlaylistDir,
     "main_000.pla",
     0,
     true,
     0,
     "LogMessage57"},
    {{0, 1, 1, 2, 2},
     false,
     &SettingsState::PlaylistDir,
     "book_000.bgp",
     0,
     true,
     1,
     "LogMessage59"},
    {{4, 6, 2, 9, 9 + kNameFieldSize},
     true,
     &SettingsState::ImageDir,
     nullptr,
     9,
     true,
     -1,
     "LogMessage58"},
    {{4, 8, 4, 13, 13 + kNameFieldSize},
     true,
     &SettingsState::VideoDir,
     nullptr,
     13,
     true,
     -1,
     "LogMessage60"},
    {{4, 6, 2, 9, 9 + kGlyphHeadSize},
     true,
     &SettingsState::SysDir,
     "nfont_00.fnt",
     0,
     false,
     -1,
     "LogMessage63"},
    {{0, 2, 2, 4, 4}, false, &SettingsState::SysDir, "Firmware.dat", 0, false, -1, nullptr},
};

const UploadFamilyInfo& InfoOf(UploadFamily family) {
  return kFamilies[static_cast<size_t>(family)];
}

uint32_t ReadLittleEndian(const uint8_t* data, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | data[i];
  return value;
}

// Wire layout: TransferTotal and TransferIndex from the block; true for the last block.
bool ReadBlockNumbers(TFormMain& main, const FamilyLayout& layout) {
  const uint8_t* data = main.HostRx.FrameData;
  main.TransferTotal =
      static_cast<int32_t>(ReadLittleEndian(data + layout.totalAt, layout.fieldSize));
  main.TransferIndex =
      static_cast<int32_t>(ReadLittleEndian(data + layout.indexAt, layout.fieldSize));
  // Compared as the unsigned wire values: a total of 0x80000000 must not overflow a signed
  // subtraction.
  return static_cast<uint32_t>(main.TransferIndex) ==
         static_cast<uint32_t>(main.TransferTotal) - 1u;
}

// The window token after every AckWindow-th block and after the last.  It acknowledges the
// frame's arrival, so it goes before the block is written.
void AcknowledgeWindow(TFormMain& main, const UploadFamilyInfo& info, bool last) {
  const int32_t window = main.Setup.AckWindow;
  if (!info.windowed || window <= 0) return;
  if (main.TransferIndex % window != window - 1 && !last) return;
  const auto token = WindowToken(window);
  main.SendRaw(main.Setup.ComKind, token.data(), static_cast<int>(token.size()));
}

// Block 0: the file's path into TransferPath.  False, with a red log line and TransferPath
// cleared, when the host's name is refused.
bool BeginUpload(TFormMain& main, UploadFamily family, const UploadFamilyInfo& info) {
  // An upload left unfinished ends here, refused or not, and its partial file with it.
  main.DropPartialUpload();
  main.TransferSource = main.HostRxSource;
  main.TransferFamily = static_cast<int>(family);
  AnsiString name;
  if (info.fixedName) {
    name = info.fixedName;
  } else {
    main.StoreWideName(main.HostRx.FrameData + info.nameAt, kNameFieldSize);
    const char* text = reinterpret_cast<const char*>(main.NameBuffer.data());
    name.assign(text, strnlen(text, main.NameBuffer.size()));
  }
  // A stored name that looks like a partial file would be taken for one: hidden from the
  // list and removed at the next start.
  if (!IsBareFileName(name) || IsPartialUploadName(name)) {
    // Later blocks of this upload must not land in the file of an earlier one.
    main.TransferPath.clear();
    main.WriteLog("", "Upload file name refused: " + PrintableName(name), kLogRed);
    return false;
  }
  const AnsiString target = main.DataPath(main.*info.folder, name);
  // Partial files of an earlier upload of this name, under either name, end here.
  for (const AnsiString& path : {target, TemporaryUploadName(target)}) {
    RemoveFile(PartialUploadName(path));
  }
  main.TransferPath = target;
  // A play list always arrives under its temporary name: the file of its own name is the
  // schedule converted from it, and must never hold the raw list, not even for a moment.
  if (info.temporaryNames && (info.freshList >= 0 || PathExists(target))) {
    main.TransferPath = TemporaryUploadName(target);
  }
  return true;
}

// A later block is written only into the upload that its own connection started with block
// 0 of the same family; anything else would land in another upload's file.
bool BlockBelongsToUpload(TFormMain& main, UploadFamily family) {
  if (main.TransferPath.empty()) return false;  // refused or never begun: logged at block 0
  if (main.TransferSource == main.HostRxSource && main.TransferFamily == static_cast<int>(family))
    return true;
  main.WriteLog("",
                "Upload block " + std::to_string(static_cast<uint32_t>(main.TransferIndex)) +
                    " refused: no upload of its kind under way on its connection",
                kLogRed);
  return false;
}

// What the last block of a family sets off.
void FinishUpload(TFormMain& main, UploadFamily family) {
  switch (family) {
    case UploadFamily::MainList:
      main.ImportPlaylistFile(0);
      break;
    case UploadFamily::BgList:
      main.ImportPlaylistFile(1);
      main.LoadSchedule(main.Setup.LastSchName);
      break;
    case UploadFamily::Firmware:
      main.LoadSchedule(main.Setup.LastSchName);
      main.ScheduleIndex = 0;
      main.SetDisplayRunning(true);
      break;
    default:
      break;
  }
}

void LogUploadBlock(TFormMain& main, const UploadFamilyInfo& info) {
  if (info.logKey == nullptr || main.Setup.FlagPacketLogView != 0) return;
  main.WriteLogDeferred("", QStringToCp949(main.Language.Text("Message", info.logKey)), kLogBlack);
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
  if (index == 0) {
    // The file arrives under its partial name and takes its own name with the last block,
    // so an upload cut short never leaves a half file where a whole one was.
    TransferStream = std::make_unique<QFile>(FsPath(PartialUploadName(TransferPath)));
    TransferFinished = false;
    if (!TransferStream->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      TransferStream.reset();
    }
  }
  // A failed open, seek or write is dropped: the generic reply has gone already and the
  // host learns of nothing.
  if (!TransferStream) return;
  // Blocks come in order: the file is mostly where the block goes already, and a seek there
  // would cost a system call for nothing.
  if (TransferStream->pos() != offset && !TransferStream->seek(offset)) return;
  if (!head.isEmpty()) TransferStream->write(head);
  if (length > 0) TransferStream->write(reinterpret_cast<const char*>(payload), length);
  // On disk with its block, as a reader of the file expects: at once, or with the other
  // blocks of the read before anything else runs or any reply leaves.
  if (DeferWrites) {
    TransferUnflushed = true;
  } else {
    TransferStream->flush();
  }
}

void TFormMain::FlushHeldBlocks() {
  if (!TransferUnflushed) return;
  TransferUnflushed = false;
  if (TransferStream) TransferStream->flush();
}

bool TFormMain::CompleteTransferFile() {
  TransferFinished = true;
  // Nothing open, or renamed already (the last block came again).
  if (!TransferStream || !FileExists(PartialUploadName(TransferPath))) return false;
  const bool written = TransferStream->flush() && TransferStream->error() == QFileDevice::NoError;
  // The file stays open under its new name: a block that arrives after the last one (out of
  // order) still goes into it, until the next upload begins.
  if (!written || !ReplaceFile(PartialUploadName(TransferPath), TransferPath)) {
    WriteLog("",
             "Upload " + PrintableName(FileNamePart(TransferPath)) + " could not be stored [FAIL]",
             kLogRed);
    return false;
  }
  // Readers that hold the file in memory (the glyph drawing) see it at their next use.
  ForgetCachedFile(TransferPath);
  return true;
}

void TFormMain::HandleUploadBlock(int familyCode) {
  const auto family = static_cast<UploadFamily>(familyCode);
  const UploadFamilyInfo& info = InfoOf(family);
  const bool last = ReadBlockNumbers(*this, info.layout);
  AcknowledgeWindow(*this, info, last);

  std::array<uint8_t, kScratchSize> scratch;
  const uint8_t* payload = nullptr;
  int length = 0;
  const int start = TransferIndex == 0 ? info.layout.payloadStartZero : info.layout.payloadStart;
  const bool usable = TransferPayload(start, payload, length, scratch.data());

  if (TransferIndex == 0 && !BeginUpload(*this, family, info)) return;
  if (TransferIndex != 0 && !BlockBelongsToUpload(*this, family)) return;
  if (usable) {
    QByteArray head;
    if (family == UploadFamily::Glyph && TransferIndex == 0) {
      head = QByteArray(reinterpret_cast<const char*>(HostRx.FrameData + 9), kGlyphHeadSize);
    }
    WriteTransferBlock(TransferIndex, head, payload, length);
  }
  // Playback stays stopped while the firmware arrives.
  if (family == UploadFamily::Firmware && TransferIndex == 0 && ShowPreview()) {
    SetDisplayRunning(false);
  }
  if (last) {
    // The whole file and the log before it is renamed and put to use.
    FlushDeferredWrites();
    // A list is new once it waits whole under its temporary name: that file alone tells the
    // conversion that a raw list is there.
    CompleteTransferFile();
    FinishUpload(*this, family);
  }
  LogUploadBlock(*this, info);
  // More blocks follow: this block's writes may wait for the next one's reply or token (the
  // block) and for the timer (its log line), receiver.cpp.  The firmware's go out at once.
  HoldWritesPastRead =
      DeferWrites && !last && !TransferFinished && family != UploadFamily::Firmware;
}

void TFormMain::DropPartialUpload() {
  FlushDeferredWrites();  // the log lines of the blocks that came
  TransferStream.reset();
  // Once the last block has come the file has its own name, and no partial file is left.
  if (!TransferPath.empty() && !TransferFinished) RemoveFile(PartialUploadName(TransferPath));
  if (TransferFamily >= 0) {
    const int fresh = kFamilies[static_cast<size_t>(TransferFamily)].freshList;
    if (fresh >= 0 && !TransferFinished) PlaylistFresh[static_cast<size_t>(fresh)] = 0;
  }
}

void TFormMain::AbandonTransfer(const void* source) {
  if (TransferSource != source) return;
  DropPartialUpload();
  TransferPath.clear();
  TransferSource = nullptr;
  TransferFamily = -1;
}

void TFormMain::RemovePartialUploads() {
  // An upload cut short by a kill leaves its partial file; no upload goes on across a start.
  for (const AnsiString* folder : {&PlaylistDir, &ImageDir, &VideoDir, &SysDir}) {
    const QDir dir(FsPath(AppDir + *folder));
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
      if (IsPartialUploadName(QStringToCp949(name))) QFile::remove(dir.filePath(name));
    }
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
