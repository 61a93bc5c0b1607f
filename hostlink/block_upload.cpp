// Block uploads: play lists, pictures and text pages, animations and videos, the glyph file
// and the firmware file, each a run of frames of at most 1,024 file bytes; and the query of
// the next block index.
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/form_main.h"
#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/receive_loop.h"
#include "hostlink/upload_names.h"
#include "platform/clock.h"
#include "platform/event_loop_busy.h"
#include "platform/file_cache.h"
#include "platform/fspath.h"

namespace {

// A departed host's chunks wait while a frame is handled further up the stack: they are
// tried again after this (ms).
constexpr int kDepartedRetryMs = 10;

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
  bool playList;                      // a raw play list: always under its temporary name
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
     true,
     "LogMessage57"},
    {{0, 1, 1, 2, 2},
     false,
     &SettingsState::PlaylistDir,
     "book_000.bgp",
     0,
     true,
     true,
     "LogMessage59"},
    {{4, 6, 2, 9, 9 + kNameFieldSize},
     true,
     &SettingsState::ImageDir,
     nullptr,
     9,
     true,
     false,
     "LogMessage58"},
    {{4, 8, 4, 13, 13 + kNameFieldSize},
     true,
     &SettingsState::VideoDir,
     nullptr,
     13,
     true,
     false,
     "LogMessage60"},
    {{4, 6, 2, 9, 9 + kGlyphHeadSize},
     true,
     &SettingsState::SysDir,
     "nfont_00.fnt",
     0,
     false,
     false,
     "LogMessage63"},
    {{0, 2, 2, 4, 4}, false, &SettingsState::SysDir, "Firmware.dat", 0, false, false, nullptr},
};

const UploadFamilyInfo& InfoOf(UploadFamily family) {
  return kFamilies[static_cast<size_t>(family)];
}

uint32_t ReadLittleEndian(const uint8_t* data, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | data[i];
  return value;
}

// Wire layout: TransferTotal and the block's index from the block; true for the last block.
bool ReadBlockNumbers(TFormMain& main, const FamilyLayout& layout, uint32_t& index) {
  const uint8_t* data = main.HostRx.FrameData;
  main.TransferTotal =
      static_cast<int32_t>(ReadLittleEndian(data + layout.totalAt, layout.fieldSize));
  index = ReadLittleEndian(data + layout.indexAt, layout.fieldSize);
  // Compared as the unsigned wire values: a total of 0x80000000 must not overflow a signed
  // subtraction.
  return index == static_cast<uint32_t>(main.TransferTotal) - 1u;
}

// Whether another connection is writing the partial file of `target` (under its own name or
// its temporary one): a second upload of it would share that partial file.
// A connection that went and waits for its release still holds its partial file.
bool UploadedElsewhere(const TFormMain& main, const HostTransfer& own, const AnsiString& target) {
  const AnsiString temporary = TemporaryUploadName(target);
  const auto writes = [&](const HostTransfer& other) {
    return &other != &own && other.TransferStream &&
           (other.TransferPath == target || other.TransferPath == temporary);
  };
  for (const auto& [source, other] : main.Transfers) {
    if (writes(other)) return true;
  }
  for (const auto& gone : main.GoneTransfers) {
    if (writes(gone.mapped())) return true;
  }
  return false;
}

// Block 0: the file's path into the connection's TransferPath.  False, with a red log line
// and TransferPath cleared, when the host's name is refused.
bool BeginUpload(TFormMain& main, HostTransfer& up, UploadFamily family,
                 const UploadFamilyInfo& info) {
  // An upload of this connection left unfinished ends here, refused or not, and its partial
  // file with it.  Other connections' uploads go on.
  main.DropPartialUpload(up);
  up.TransferFamily = static_cast<int>(family);
  up.TransferFinished = false;
  up.TransferFailed = false;
  up.TransferCount = static_cast<uint32_t>(main.TransferTotal);
  up.TransferStored.clear();
  up.TransferStoredCount = 0;
  AnsiString name;
  bool exact = true;
  if (info.fixedName) {
    name = info.fixedName;
  } else {
    exact = main.StoreWideName(main.HostRx.FrameData + info.nameAt, kNameFieldSize);
    const char* text = reinterpret_cast<const char*>(main.NameBuffer.data());
    name.assign(text, strnlen(text, main.NameBuffer.size()));
  }
  // Later blocks of a refused upload must not land in the file of an earlier one.
  up.TransferPath.clear();
  // A name the code page cannot hold would be stored under another one ("?" for each
  // character it lacks), which two names of the host could share.  A stored name that looks
  // like a partial file would be taken for one: hidden from the list and removed at the next
  // start.
  if (!exact || !IsBareFileName(name) || IsPartialUploadName(name)) {
    main.WriteLog(
        "",
        "Upload file name refused: " + name + (exact ? "" : " (characters outside code page 949)"),
        kLogRed);
    return false;
  }
  if (up.TransferCount == 0) {
    main.WriteLog("", "Upload " + name + " refused: it declares no blocks", kLogRed);
    return false;
  }
  const AnsiString target = main.DataPath(main.*info.folder, name);
  if (UploadedElsewhere(main, up, target)) {
    main.WriteLog("", "Upload " + name + " refused: another connection is uploading it", kLogRed);
    return false;
  }
  // Partial files of an earlier upload of this name, under either name, end here.
  for (const AnsiString& path : {target, TemporaryUploadName(target)}) {
    RemoveFile(PartialUploadName(path));
  }
  up.TransferPath = target;
  up.TransferName = name;
  up.TransferBeganAt = Clock::MillisecondTick();
  up.TransferBytes = 0;
  // A play list always arrives under its temporary name: the file of its own name is the
  // schedule converted from it, and must never hold the raw list, not even for a moment.
  if (info.temporaryNames && (info.playList || PathExists(target))) {
    up.TransferPath = TemporaryUploadName(target);
  }
  return true;
}

// A later block is written only into the upload that its own connection started with block
// 0 of the same family, while that upload still lacks blocks, and only within its count;
// anything else would land in another upload's file or past the file's end.
bool BlockBelongsToUpload(TFormMain& main, const HostTransfer& up, UploadFamily family,
                          uint32_t index) {
  const auto refuse = [&](const std::string& why) {
    main.WriteLog("", "Upload block " + std::to_string(index) + " refused: " + why, kLogRed);
    return false;
  };
  if (up.TransferFamily != static_cast<int>(family))
    return refuse("no upload of its kind under way on its connection");
  if (up.TransferPath.empty()) return false;  // refused or never begun: logged at block 0
  if (up.TransferFinished) {
    return refuse("its upload " + FileNamePart(up.TransferPath) + " is complete");
  }
  if (index >= up.TransferCount) {
    return refuse("past the " + std::to_string(up.TransferCount) + " blocks of its upload");
  }
  return true;
}

bool IsStored(const HostTransfer& up, uint32_t index) {
  auto after = up.TransferStored.upper_bound(index);
  if (after == up.TransferStored.begin()) return false;
  return index < std::prev(after)->second;
}

// Block `index` joins the stored runs, merged with its neighbours.
void MarkStored(HostTransfer& up, uint32_t index) {
  if (IsStored(up, index)) return;
  auto& runs = up.TransferStored;
  auto next = runs.upper_bound(index);
  uint32_t first = index;
  uint32_t end = index + 1;
  if (next != runs.begin() && std::prev(next)->second == index) {
    first = std::prev(next)->first;
    runs.erase(std::prev(next));
  }
  if (next != runs.end() && next->first == end) {
    end = next->second;
    runs.erase(next);
  }
  runs[first] = end;
  ++up.TransferStoredCount;
}

// The blocks stored from block 0 on without a gap: the block the host is to send next.
uint32_t StoredPrefix(const HostTransfer& up) {
  const auto& runs = up.TransferStored;
  return runs.empty() || runs.begin()->first != 0 ? 0 : runs.begin()->second;
}

// What the last block of a family sets off.  A firmware upload's end gives back its hold
// (`hold`), and the screen plays again when what stands says so.
void FinishUpload(TFormMain& main, UploadFamily family, uint64_t hold) {
  switch (family) {
    case UploadFamily::MainList:
      main.ImportPlaylistFile(0);
      break;
    case UploadFamily::BgList:
      main.ImportPlaylistFile(1);
      main.LoadSchedule(main.Setup.LastSchName);
      break;
    case UploadFamily::Firmware:
      main.EndFirmwareHold(hold);
      break;
    default:
      break;
  }
}

// A firmware upload of this connection is under way: its block 0 was stored and it has
// neither completed nor failed (a failed one said so when it failed).  It ends early when
// its connection goes or another block 0 of its connection replaces it.
bool FirmwareUnderWay(const HostTransfer& up) {
  return up.TransferFamily == static_cast<int>(UploadFamily::Firmware) && up.TransferStream &&
         !up.TransferFinished && !up.TransferFailed;
}

// Block 0 of a firmware upload, stored: the screen does not play until the file is stored,
// fails or is abandoned, whatever is said meanwhile.  An upload that begins the connection's
// firmware upload under way again carries on with its hold.
void HoldPlaybackForFirmware(TFormMain& main, HostTransfer& up) {
  if (up.FirmwareHold == 0) up.FirmwareHold = TakeFirmwareHold(main.Play);
  // Its host may fall silent without leaving: the upload is watched until none is under way.
  if (main.FirmwareSilenceTimer && !main.FirmwareSilenceTimer->isActive()) {
    main.FirmwareSilenceTimer->start();
  }
  main.AskPlayDecision(TFormMain::PlayBegin::AsSet);
}

// Bytes of `source` came and wait to be read: behind a frame being handled, or behind its
// own command that waits for the board.  Its host is not silent, whatever the display's
// reading of them waits for.
bool HasUnreadBytes(const TFormMain& main, const void* source) {
  const auto hold = main.HostRxHolds.find(source);
  if (hold != main.HostRxHolds.end() && !hold->second.chunks.empty()) return true;
  return std::any_of(main.HostRxPending.begin(), main.HostRxPending.end(),
                     [source](const auto& chunk) { return chunk.source == source; });
}

// The milliseconds since `up`'s last block during which the display was free to read it.
int64_t SilenceOf(const HostTransfer& up, int64_t now, int64_t busy) {
  return now - up.LastBlockAt - (busy - up.LastBlockBusy);
}

// The line of an upload's block 0; its other blocks write none (a 4 MB video is some 4,000
// blocks), its end writes one (LogUploadStored).
void LogUploadBegun(TFormMain& main, const UploadFamilyInfo& info) {
  if (info.logKey == nullptr || main.Setup.FlagPacketLogView != 0) return;
  main.WriteLogDeferred("", QStringToCp949(main.Language.Text("Message", info.logKey)), kLogBlack);
}

// The upload is stored under its name: one line with its blocks, bytes and time.
void LogUploadStored(TFormMain& main, const HostTransfer& up) {
  const int64_t ms = std::max<int64_t>(0, Clock::MillisecondTick() - up.TransferBeganAt);
  main.WriteLog("",
                "Upload " + up.TransferName + " stored: " + std::to_string(up.TransferCount) +
                    (up.TransferCount == 1 ? " block, " : " blocks, ") +
                    std::to_string(up.TransferBytes) + " bytes in " +
                    QStringToCp949(QString::number(static_cast<double>(ms) / 1000.0, 'f', 1)) +
                    " s",
                kLogBlack);
}

}  // namespace

int TFormMain::RequestDataCount() const {
  return std::clamp(CommandLength - 1, 0, kFrameDataSize);
}

bool TFormMain::TransferPayload(int start, bool compressed, const uint8_t*& payload, int& length,
                                uint8_t* scratch) {
  const int count = RequestDataCount();
  const uint8_t* data = HostRx.FrameData;
  if (start > count) {
    WriteLog("", "Upload block shorter than its header [FAIL]", kLogRed);
    return false;
  }
  if (!compressed) {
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

HostTransfer& TFormMain::CurrentTransfer() {
  // A host that left before its frame was read goes on with its own record.
  if (HostSourceGone(*this) && !HostSourceDeparted(*this, HostRxSource)) return GoneSourceTransfer;
  const auto own = Transfers.find(HostRxSource);
  if (own != Transfers.end()) return own->second;
  // Frames of no link follow the settings as they stand (AckWindow and ImageComp -1).
  if (!HostRxSource) return Transfers[HostRxSource];
  ConnectionMade(HostRxSource);
  return Transfers[HostRxSource];
}

void TFormMain::ConnectionMade(const void* source) {
  // A record still kept under this source belongs to a connection whose end was not reported
  // (a socket at a reused address): that one is over, and nothing of it passes to this one.
  if (Transfers.contains(source)) ConnectionGone(source);
  // The settings of this moment: another host's information request later changes neither
  // this connection's window nor its compression, and an upload is decoded as its own host
  // expects, whoever asked for what before or after this connection was made.
  HostTransfer& own = Transfers[source];
  own.AckWindow = Setup.AckWindow;
  own.ImageComp = Setup.ImageComp;
}

bool TFormMain::IsConnectionSource(const void* source) const {
  if (!source || source == ComPort1 || source == UdpBinding) return false;
  // A host that left is of the kind it was.
  if (const auto departed = DepartedHosts.find(source); departed != DepartedHosts.end())
    return departed->second.connection;
  return true;  // the client link, or a client of the server link
}

int32_t TFormMain::AckWindowOf(const void* source) const {
  const auto own = Transfers.find(source);
  if (own != Transfers.end() && own->second.AckWindow >= 0) return own->second.AckWindow;
  // A connection that has not asked for anything yet starts at the setting's value.
  return Setup.AckWindow;
}

void TFormMain::WriteTransferBlock(HostTransfer& up, uint32_t block, const QByteArray& head,
                                   const uint8_t* payload, int length) {
  const qint64 offset = static_cast<qint64>(block) * TransferBlockSize;
  if (up.TransferPath.empty() || up.TransferFailed) return;
  if (offset >= kOffsetLimit) {
    WriteLog("", "Upload block " + std::to_string(block) + " refused: past 2 GiB", kLogRed);
    return;
  }
  const AnsiString partial = PartialUploadName(up.TransferPath);
  if (block == 0) {
    // The file arrives under its partial name and takes its own name once every block has
    // come, so an upload cut short never leaves a half file where a whole one was.
    up.TransferStream = HoldHostFile(std::make_unique<QFile>(FsPath(partial)));
    if (!up.TransferStream->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      FailUpload(
          up, "cannot create " + partial + ": " + QStringToCp949(up.TransferStream->errorString()));
      return;
    }
  }
  QFile* const stream = up.TransferStream.get();
  if (!stream) return;
  // Blocks come in order: the file is mostly where the block goes already, and a seek there
  // would cost a system call for nothing.
  const bool written =
      (stream->pos() == offset || stream->seek(offset)) &&
      (head.isEmpty() || stream->write(head) == head.size()) &&
      (length <= 0 || stream->write(reinterpret_cast<const char*>(payload), length) == length);
  if (!written) {
    FailUpload(up, "cannot write " + partial + ": " + QStringToCp949(stream->errorString()));
    return;
  }
  if (!IsStored(up, block)) up.TransferBytes += head.size() + length;
  MarkStored(up, block);
  // On disk with its block, as a reader of the file expects: at once, or with the other
  // blocks of the read before anything else runs or any reply leaves.
  HoldBlocks(up);
  if (!DeferWrites) FlushHeldBlocks();
}

void TFormMain::FlushHeldBlocks() {
  // Only the records that hold blocks: the others have nothing to write.  One at a time off
  // the list: a failure's log line may flush in turn, and a record that ends meanwhile
  // leaves the list.  Each is taken off before its flush, whatever its flag says: a record
  // whose flag was lost (one moved or copied over) would otherwise stay first for good.
  while (!HeldBlockTransfers.empty()) {
    HostTransfer& up = *HeldBlockTransfers.front();
    HeldBlockTransfers.erase(HeldBlockTransfers.begin());
    FlushHeldBlocksOf(up);
  }
}

void TFormMain::FlushHeldBlocksOf(HostTransfer& up) {
  // Off the list first, whatever the flush does: the list holds only records with blocks
  // left to write.
  if (!up.TransferUnflushed) return;
  LetGoOfHeldBlocks(up);
  // A full disk shows here: the blocks were only in the buffer until now.
  if (up.TransferStream && !up.TransferStream->flush()) {
    FailUpload(up, "cannot write " + PartialUploadName(up.TransferPath) + ": " +
                       QStringToCp949(up.TransferStream->errorString()));
  }
}

void TFormMain::FailUpload(HostTransfer& up, const AnsiString& why) {
  LetGoOfHeldBlocks(up);
  up.TransferStream.reset();
  up.TransferFailed = true;
  up.TransferStored.clear();
  up.TransferStoredCount = 0;
  // Removed at once: a partial file holds its disk space and is never listed.
  RemoveFile(PartialUploadName(up.TransferPath));
  WriteLog("", "Upload " + FileNamePart(up.TransferPath) + " not stored: " + why + " [FAIL]",
           kLogRed);
}

bool TFormMain::CompleteTransferFile(HostTransfer& up) {
  if (!up.TransferStream || up.TransferFailed) return false;
  const AnsiString partial = PartialUploadName(up.TransferPath);
  // The data on disk before the name: after a power cut the name holds the whole file or
  // is not there.
  AnsiString why;
  if (!up.TransferStream->flush()) {
    why = "cannot write " + partial + ": " + QStringToCp949(up.TransferStream->errorString());
  } else if (!SyncFile(*up.TransferStream)) {
    why = "cannot sync " + partial + ": " + SystemError();
  }
  LetGoOfHeldBlocks(up);
  up.TransferStream.reset();
  if (why.empty() && !ReplaceFile(partial, up.TransferPath)) {
    why = "cannot rename " + partial + " to its name: " + SystemError();
  }
  if (!why.empty()) {
    FailUpload(up, why);
    return false;
  }
  up.TransferFinished = true;
  // Readers that hold the file in memory (the glyph drawing) see it at their next use.
  ForgetCachedFile(up.TransferPath);
  return true;
}

void TFormMain::AnswerUploadBlock(bool windowed, uint32_t index, uint32_t storedPrefix,
                                  bool completed) {
  if (UploadReplyHeld) {
    UploadReplyHeld = false;
    const uint8_t status = StatusReceived;
    SendFrame(Setup.ComKind, HostRx.FrameAddr, HostRx.FrameCmd, &status, 1);
  }
  // The window this connection asked for.  A token tells the host that every block up to its
  // own is stored: at every window-th block only when no block before it is missing, and the
  // final one once the file is stored under its name, whichever block completed it (a lost
  // block sent again).  Without a token the host's time-out and the next-block query tell it
  // where to resume.
  const int32_t window = AckWindowOf(HostRxSource);
  if (!windowed || window <= 0) return;
  const auto w = static_cast<uint32_t>(window);
  const bool windowEnd = index % w == w - 1 && storedPrefix > index;
  if (!windowEnd && !completed) return;
  const auto token = WindowToken(window);
  SendRaw(Setup.ComKind, token.data(), static_cast<int>(token.size()));
}

void TFormMain::HandleUploadBlock(int familyCode) {
  const auto family = static_cast<UploadFamily>(familyCode);
  const UploadFamilyInfo& info = InfoOf(family);
  HostTransfer& up = CurrentTransfer();
  // Any block of the connection, refused or not, shows its host is still there.
  up.LastBlockAt = Clock::MillisecondTick();
  up.LastBlockBusy = EventLoopBusyMs();
  // Whatever block 0 comes now ends it (or, a firmware block 0 that is stored, continues it).
  const bool firmwareBefore = FirmwareUnderWay(up) || up.FirmwareHold != 0;
  uint32_t index = 0;
  const bool last = ReadBlockNumbers(*this, info.layout, index);

  std::array<uint8_t, kScratchSize> scratch;
  const uint8_t* payload = nullptr;
  int length = 0;
  const int start = index == 0 ? info.layout.payloadStartZero : info.layout.payloadStart;
  // Each connection's own choice: another host's information request between two blocks
  // changes nothing of this upload.
  const bool compressed = up.ImageComp >= 0 ? up.ImageComp == 1 : Setup.ImageComp == 1;
  const bool usable = TransferPayload(start, compressed, payload, length, scratch.data());

  bool accepted = index == 0 ? BeginUpload(*this, up, family, info)
                             : BlockBelongsToUpload(*this, up, family, index);
  // A block 0 that cannot be read begins no file: the blocks after it have none to go to.
  if (index == 0 && accepted && !usable) {
    up.TransferPath.clear();
    accepted = false;
  }
  // The block that completes the file is answered once the file is stored under its name;
  // every other block once it is written (into the file's buffer, which goes to the disk
  // before the next reply leaves).
  const bool completes = accepted && usable && !up.TransferFailed && !IsStored(up, index) &&
                         up.TransferStoredCount + 1 == up.TransferCount;
  if (accepted && usable) {
    QByteArray head;
    if (family == UploadFamily::Glyph && index == 0) {
      head = QByteArray(reinterpret_cast<const char*>(HostRx.FrameData + 9), kGlyphHeadSize);
    }
    WriteTransferBlock(up, index, head, payload, length);
    // A firmware block is on its disk before its handler returns (one block per reply, no
    // window to gather, and none without a reply either): a write that fails shows here,
    // where the upload's hold on playback is given back, never in another frame's handler.
    if (family == UploadFamily::Firmware) FlushHeldBlocksOf(up);
  }
  // A block that was refused, could not be read or could not be written is not answered:
  // the host's own time-out tells it, as for a read that fails.
  const bool stored = accepted && usable && !up.TransferFailed && IsStored(up, index);
  if (stored && !completes) AnswerUploadBlock(info.windowed, index, StoredPrefix(up), false);
  // The screen does not play while the firmware arrives.  A block 0 ends the connection's
  // firmware upload under way: a firmware block 0 that is stored carries it on, any other
  // block 0 (refused or failed ones too) ends it, said once its hold is given back after
  // this block's own work.
  bool replaced = false;
  uint64_t replacedHold = 0;
  if (index == 0) {
    if (family == UploadFamily::Firmware && stored) {
      HoldPlaybackForFirmware(*this, up);
    } else {
      replaced = firmwareBefore;
      replacedHold = std::exchange(up.FirmwareHold, 0);
    }
  }
  // Before the closing line of an upload of one block.
  if (accepted && index == 0) LogUploadBegun(*this, info);
  bool finished = false;
  if (completes) {
    if (!up.TransferFailed) {
      // The whole file and the log before it is renamed and put to use.
      FlushDeferredWrites();
    }
    // A list is new once it waits whole under its temporary name: that file alone tells the
    // conversion that a raw list is there.
    // Stored: now the host may hear so; a file that could not be stored gets no answer.
    finished = CompleteTransferFile(up);
    if (finished) {
      LogUploadStored(*this, up);
      AnswerUploadBlock(info.windowed, index, up.TransferCount, true);
    }
  }
  // A firmware upload whose file could not be stored holds nothing: its hold goes back now,
  // after its failure line, which says all there is to say.
  const uint64_t failedHold =
      family == UploadFamily::Firmware && up.TransferFailed ? std::exchange(up.FirmwareHold, 0) : 0;
  UploadReplyHeld = false;
  // The next-block query answers the first block the file lacks.
  up.TransferIndex = static_cast<int32_t>(StoredPrefix(up)) - 1;
  // More blocks follow: this block's writes may wait for the next one's reply or token (the
  // block) and for the timer (its log line), receiver.cpp.  The firmware's go out at once.
  HoldWritesPastRead = DeferWrites && up.TransferStream != nullptr && !up.TransferFinished &&
                       family != UploadFamily::Firmware;
  // The last-block action, also at the end of an upload that failed; but a firmware upload's
  // hold ends here only once its file is stored (one that failed gave it back above).  It
  // may start playback, whose events may end this connection and its record: `up` is not
  // used after it.
  const bool ends = family == UploadFamily::Firmware
                        ? finished
                        : completes || (accepted && up.TransferFailed && last);
  const uint64_t endedHold = ends ? std::exchange(up.FirmwareHold, 0) : 0;
  if (ends) FinishUpload(*this, family, endedHold);
  // After the new upload's own last-block action: a play list that restarted playback has
  // given it back already.
  if (replaced) EndFirmwareUpload(replacedHold, "another upload of its host replaced it");
  if (failedHold != 0) EndFirmwareHold(failedHold);
}

void TFormMain::DropPartialUpload(HostTransfer& up) {
  FlushDeferredWrites();  // the log lines of the blocks that came
  up.TransferStream.reset();
  LetGoOfHeldBlocks(up);
  // Once the upload is stored the file has its own name, and no partial file is left.
  if (!up.TransferPath.empty() && !up.TransferFinished) {
    RemoveFile(PartialUploadName(up.TransferPath));
  }
  // Nothing of an unfinished upload is stored any more.
  if (up.TransferFamily >= 0 && !up.TransferFinished) {
    up.TransferStored.clear();
    up.TransferStoredCount = 0;
  }
}

void TFormMain::AbandonTransfer(const void* source) {
  const auto own = Transfers.find(source);
  if (own == Transfers.end()) return;
  ReleaseConnection(own->second);
  Transfers.erase(own);
}

void TFormMain::ConnectionGone(const void* source) {
  // Its bytes never run as another's: what it sent before it went goes on under a source of
  // its own, carried out in order with the replies dropped, and its record with them.
  const bool connection = IsConnectionSource(source);
  const RxSource departed = ForgetHostSource(*this, source);
  if (departed) DepartedHosts[departed].connection = connection;
  // Its command under way with the board finishes for nobody; of those queued, what changes
  // the board or the display goes, the latest of each kind.
  MarkBoardRequestsGone(source);
  const auto own = Transfers.find(source);
  if (departed) {
    if (own != Transfers.end()) {
      // The node keeps its place in memory: a handler up the stack may hold the record.
      auto node = Transfers.extract(own);
      node.key() = departed;
      Transfers.insert(std::move(node));
    }
    QTimer::singleShot(0, this, [this] { FeedDepartedHosts(); });
    return;
  }
  if (own == Transfers.end()) return;
  if (!SourcesInHandler.contains(source)) {
    ReleaseConnection(own->second);
    Transfers.erase(own);
    return;
  }
  // A frame of this connection is being handled, and its handler may be the one whose write
  // ended it (the output cap, a write error, a reset by the peer): it goes on with the record
  // it holds until it returns.  The record leaves Transfers now, so a connection that comes
  // later, even at the same address, starts afresh.
  GoneTransfers.push_back(Transfers.extract(own));
}

void TFormMain::FeedDepartedHosts() {
  if (ClosingDown || DepartedHosts.empty()) return;
  if (HostRxRunning) {
    // A frame is handled further up the stack (a board request finishing, or a read whose
    // loop then feeds these itself): tried again shortly, from the event loop.
    QTimer::singleShot(kDepartedRetryMs, this, [this] { FeedDepartedHosts(); });
    return;
  }
  ReceiveHostData(0, nullptr, nullptr);
}

void TFormMain::PostGoneRelease() {
  if (GoneReleasePosted) return;
  if (GoneTransfers.empty() && !GoneSourceTransfer.TransferStream &&
      GoneSourceTransfer.TransferFamily < 0 && DepartedHosts.empty()) {
    return;
  }
  GoneReleasePosted = true;
  QMetaObject::invokeMethod(
      this, [this] { ReleaseGoneConnections(); }, Qt::QueuedConnection);
}

void TFormMain::ReleaseGoneConnections() {
  GoneReleasePosted = false;
  // Each record goes as soon as no frame of its own connection is being handled, whatever
  // other connections' frames are doing; LeaveFrameHandler posts this again for the rest.
  std::vector<TransferMap::node_type> gone = std::move(GoneTransfers);
  GoneTransfers.clear();
  for (auto& node : gone) {
    if (SourcesInHandler.contains(node.key())) {
      GoneTransfers.push_back(std::move(node));
      continue;
    }
    ReleaseConnection(node.mapped());
  }
  // A departed host goes once what it left is fed and handled.  Its key is freed only after
  // the records under it: nothing names a freed key.
  std::vector<RxSource> done;
  for (const auto& [key, host] : DepartedHosts) {
    if (host.chunks > 0 || SourcesInHandler.contains(key)) continue;
    if (HostRxRunning && HostRxSource == key) continue;
    // Its bytes wait for its turn (it gave way to the others) or for the board: still owed.
    if (HostRxHolds.contains(key) || HostRxHeldForTakeUp.contains(key)) continue;
    done.push_back(key);
  }
  for (const RxSource key : done) {
    if (const auto own = Transfers.find(key); own != Transfers.end()) {
      ReleaseConnection(own->second);
      Transfers.erase(own);
    }
    ForgetDepartedHost(*this, key);
  }
  // The record of nobody's serves any handler whose connection went.
  if (SourcesInHandler.empty()) {
    ReleaseConnection(GoneSourceTransfer);
    GoneSourceTransfer = HostTransfer{};
  }
}

void TFormMain::ReleaseConnection(HostTransfer& up) {
  EndUploadEarly(up, "its connection ended");
}

void TFormMain::EndUploadEarly(HostTransfer& up, const AnsiString& why) {
  // A firmware upload holds the screen from its block 0 to its last: one that ends here will
  // not complete, and its hold ends.
  const bool firmwareAbandoned = FirmwareUnderWay(up) || up.FirmwareHold != 0;
  const uint64_t hold = std::exchange(up.FirmwareHold, 0);
  DropPartialUpload(up);
  // Nothing of it is under way any more: a later block of it is refused with its line, and
  // the next-block query tells the host to begin again from block 0.
  up.TransferFamily = -1;
  up.TransferPath.clear();
  up.TransferIndex = -1;
  if (firmwareAbandoned) EndFirmwareUpload(hold, why);
}

void TFormMain::EndFirmwareHold(uint64_t hold) {
  ReleaseFirmwareHold(Play, hold);
  AskPlayDecision(PlayBegin::FileFirstRow);
}

void TFormMain::EndFirmwareUpload(uint64_t hold, const AnsiString& why) {
  // The program's own end: its exit line says why, and nothing restarts.
  if (ClosingDown) return;
  // Said once the pass that follows has carried out what stands, with what playback did:
  // stopped by a host's word or the on/off schedule, or held by another upload or the fill
  // test, the screen stays as what stands says.
  FirmwareAbandonsToSay.push_back(why);
  EndFirmwareHold(hold);
}

void TFormMain::FirmwareSilenceTimerTimer() {
  const int64_t now = Clock::MillisecondTick(), busy = EventLoopBusyMs();
  bool underWay = false;
  std::vector<const void*> silent;
  for (const auto& [source, up] : Transfers) {
    if (!FirmwareUnderWay(up) && up.FirmwareHold == 0) continue;
    underWay = true;
    if (SourcesInHandler.contains(source) || HasUnreadBytes(*this, source)) continue;
    if (SilenceOf(up, now, busy) >= kFirmwareSilenceMs) silent.push_back(source);
  }
  if (!underWay || ClosingDown) {
    FirmwareSilenceTimer->stop();
    return;
  }
  for (const void* source : silent) {
    // Looked up again: the end of one upload may start playback, whose events may end
    // connections and their records.
    const auto own = Transfers.find(source);
    if (own == Transfers.end()) continue;
    HostTransfer& up = own->second;
    if (!FirmwareUnderWay(up) && up.FirmwareHold == 0) continue;
    EndUploadEarly(up, "no block came for " + std::to_string(kFirmwareSilenceMs / 1000) + " s");
  }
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
  const uint32_t next = static_cast<uint32_t>(CurrentTransfer().TransferIndex) + 1;
  const uint8_t reply[4] = {static_cast<uint8_t>(next), static_cast<uint8_t>(next >> 8),
                            static_cast<uint8_t>(next >> 16), static_cast<uint8_t>(next >> 24)};
  SendFrame(Setup.ComKind, HostRx.FrameAddr, HostRx.FrameCmd, reply, 4);
  if (Setup.FlagPacketLogView == 0) {
    WriteLog("", QStringToCp949(Language.Text("Message", "LogMessage74")), kLogBlack);
  }
}
