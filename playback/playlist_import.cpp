// Conversion of an uploaded play list (main_000.pla or book_000.bgp) into schedule rows, and
// of the list file itself into a schedule file.
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstring>
#include <string>

#include "core/form_main.h"
#include "effects/playlist_codes.h"
#include "hostlink/upload_names.h"
#include "platform/fspath.h"

namespace {

constexpr const char* kPlaylistNames[2] = {"main_000.pla", "book_000.bgp"};

// Header: entry count = byte 8 + byte 9; bit 1 of byte 10 selects the extended entries.
constexpr int kHeaderSize = 11;
constexpr int kExtendedStride = 104;
constexpr int kCompactStride = 95;
// Entry fields, relative to the entry's base (entry index x stride).
constexpr int kListType = 19;
constexpr int kKindNumber = 20;
constexpr int kBackgroundRow = 21;
constexpr int kExtraBytes = 39;
constexpr int kNameField = 48;
constexpr int kNameFieldSize = 70;
// An entry is taken when its fixed fields lie inside the file (bytes 19 to 38, and the extra
// bytes 39 to 47 of an extended entry).  Name bytes past the end of the file read as zero:
// in the compact form the last entry's name field runs four bytes past its own entry.
constexpr int kCompactFieldsEnd = 39;
constexpr int kExtendedFieldsEnd = 48;
constexpr size_t kStoredNameLimit = 70;

uint8_t FileTypeOfListType(uint8_t listType, uint8_t n) {
  switch (listType) {
    case 1:
      return 4;
    case 2:
      return 3;
    case 4:
    case 8:
      return 0;
    case 16:
    case 20:
      return static_cast<uint8_t>(20 + n);
    case 32:
    case 36:
      return static_cast<uint8_t>(25 + n);
    case 64:
    case 68:
      return static_cast<uint8_t>(50 + n);
    default:
      return 255;
  }
}

AnsiString TrimTrailingBlanks(AnsiString text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
  return text;
}

// A file's bytes, every offset past the end reading as zero.
struct BoundedBytes {
  const QByteArray& data;
  uint8_t at(qint64 offset) const {
    return offset >= 0 && offset < data.size() ? static_cast<uint8_t>(data[offset]) : 0;
  }
};
}  // namespace

int32_t TFormMain::MessagePageBackground(int slot) const {
  // Message slots 0 to 9 are the rows of the message page table that the settings file keeps
  // (its page blocks 2 to 11); another slot has no background.
  if (slot < 0 || slot > 9) return 0;
  return Setup.ProtocolInfo.BGImage[slot][0];
}

bool TFormMain::ImportPlaylistFile(int which) {
  const int list = which == 1 ? 1 : 0;
  const AnsiString path = DataPath(PlaylistDir, kPlaylistNames[list]);
  AnsiString& setting = list == 1 ? Setup.BlockImageFileName : Setup.LastSchName;

  // A new list always waits under its temporary name: the file of the list's own name is the
  // schedule converted from an earlier list, and converting it again as a list would destroy
  // it.  The waiting list is converted from there, and the schedule file of the list's own
  // name is replaced by the result in one rename (SaveSchedule): a stop at any moment leaves
  // the old schedule or the new one whole, never the raw list.
  const AnsiString waiting = TemporaryUploadName(path);
  if (!FileExists(waiting)) {
    // Its rows are what the callers expect.
    if (!LoadSchedule(path)) return false;
    setting = path;
    return true;
  }

  QFile file(FsPath(waiting));
  if (!file.open(QIODevice::ReadOnly)) {
    WriteLog("",
             "Playlist " + AnsiString(kPlaylistNames[list]) +
                 " refused: " + QStringToCp949(file.errorString()),
             kLogRed);
    return false;
  }
  const QByteArray data = file.readAll();
  file.close();
  const BoundedBytes bytes{data};
  const bool extended = (bytes.at(10) & 0x02) != 0;
  const int stride = extended ? kExtendedStride : kCompactStride;
  const int fieldsEnd = extended ? kExtendedFieldsEnd : kCompactFieldsEnd;
  const int announced = bytes.at(8) + bytes.at(9);
  int count = 0;
  while (count < announced && static_cast<qint64>(count) * stride + fieldsEnd <= data.size()) {
    ++count;
  }
  if (data.size() < kHeaderSize || count < announced) {
    // Cut short or not a list at all: converted, it would replace the stored schedule with a
    // part of a table or with rubbish.  The schedule file stays in use; a waiting list that
    // can never be converted goes.
    const AnsiString why = data.size() < kHeaderSize ? "too short"
                                                     : "holds " + std::to_string(count) + " of " +
                                                           std::to_string(announced) + " entries";
    WriteLog("",
             "Playlist " + AnsiString(kPlaylistNames[list]) + " refused: " + why +
                 "; the schedule stays as it was [FAIL]",
             kLogRed);
    QFile::remove(FsPath(waiting));
    return false;
  }

  // A save of the schedule still queued keeps the rows it was queued with.
  std::memset(Schedule.get(), 0, sizeof(_STItem) * kScheduleRows);
  for (int i = 0; i < count; ++i) {
    const qint64 base = static_cast<qint64>(i) * stride;
    auto field = [&](int offset) { return bytes.at(base + offset); };
    _STItem& row = Schedule[i];
    row.Number = i + 1;
    const uint8_t listType = field(kListType);
    const uint8_t n = field(kKindNumber);
    row.FileType = FileTypeOfListType(listType, n);
    row.BGIndex = field(kBackgroundRow);
    if (listType == 64 || listType == 68) row.BGIndex = MessagePageBackground(n);

    SplitEffectCode(field(22), row.MainEnterEffect.EffectType, row.MainEnterEffect.DirType);
    SplitEffectCode(field(23), row.Div2EnterEffect.EffectType, row.Div2EnterEffect.DirType);
    SplitEffectCode(field(24), row.MainLastEffect.EffectType, row.MainLastEffect.DirType);
    SplitEffectCode(field(32), row.DivEnterEffect.EffectType, row.DivEnterEffect.DirType);
    SplitEffectCode(field(33), row.Div2LastEffect.EffectType, row.Div2LastEffect.DirType);
    SplitEffectCode(field(34), row.DivLastEffect.EffectType, row.DivLastEffect.DirType);
    row.ItemSpeed = field(25);
    row.DivSpeed = field(27);
    row.StayTime = DurationCodeValue(field(28));
    row.Reserved251 = field(35);
    row.Reserved259 = field(37);
    row.DivStayTime = DurationCodeValue(field(38));
    if (extended) {
      for (int k = 0; k < 9; ++k) row.ExtraBytes[k] = field(kExtraBytes + k);
    }

    uint8_t nameField[kNameFieldSize];
    for (int k = 0; k < kNameFieldSize; ++k) nameField[k] = field(kNameField + k);
    StoreWideName(nameField, kNameFieldSize);
    const char* stored = reinterpret_cast<const char*>(NameBuffer.data());
    const AnsiString name =
        TrimTrailingBlanks(AnsiString(stored, strnlen(stored, NameBuffer.size())));
    AnsiString content = name;
    const auto kind = static_cast<int8_t>(row.FileType);
    if (kind >= 5 && kind <= 99) {
      const AnsiString label = TrimTrailingBlanks(QStringToCp949(FileTypeNames[row.FileType]));
      content = kind <= 49 ? label + "-" + name : label;
    }
    if (content.size() > kStoredNameLimit) content.resize(kStoredNameLimit);
    std::memcpy(row.ContentName, content.data(), content.size());

    // A fresh upload of the content waits under its temporary name; put it in place now.
    const AnsiString* folder = listType == 1                      ? &VideoDir
                               : (listType == 2 || listType == 4) ? &ImageDir
                                                                  : nullptr;
    if (folder != nullptr) {
      if (IsBareFileName(content)) {
        SwapInUpload(DataPath(*folder, content));
      } else {
        WriteLog("", "Playlist entry name refused: " + content, kLogRed);
      }
    }
  }

  ScheduleCount = count;
  const bool settingChanged = setting != path;
  setting = path;
  // Only once the schedule is in place does the list it came from go; a stop in between
  // converts the same list again at the next start.  A failed save is logged by itself and
  // keeps the list waiting.
  if (!SaveSchedule(path)) return true;
  QFile::remove(FsPath(waiting));
  // The new schedule is the one in use from now on, also after a kill: the settings name it.
  if (settingChanged) SaveSettings();
  return true;
}

void TFormMain::ConvertWaitingPlaylists() {
  for (int list : {0, 1}) {
    if (FileExists(TemporaryUploadName(DataPath(PlaylistDir, kPlaylistNames[list])))) {
      ImportPlaylistFile(list);
    }
  }
  std::memset(Schedule.get(), 0, sizeof(_STItem) * kScheduleRows);
  ScheduleCount = 0;
}
