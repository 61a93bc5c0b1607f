// The stored-file commands: list the stored files a page at a time, read one in 1,024-byte
// blocks, delete by name.  Names from the host reach only the four data folders.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/form_main.h"
#include "hostlink/frame_codec.h"
#include "hostlink/upload_names.h"
#include "platform/file_cache.h"
#include "platform/fspath.h"

namespace {

constexpr int kEntriesPerPage = 13;
constexpr int kListEntrySize = 76;
constexpr int kReadBlockSize = 1024;
constexpr int kNameFieldSize = 70;
constexpr int kDeleteNameStride = 72;

void PutLittleEndian(uint8_t* out, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Every entry of a folder but "." and "..", files and subfolders alike, as the file system
// lists them.
QStringList FolderEntries(const AnsiString& folder) {
  return QDir(FsPath(folder))
      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                 QDir::Unsorted);
}

}  // namespace

AnsiString TFormMain::ResolveStoredFile(const AnsiString& name) const {
  // The folders are tried in their fixed order, so a name held by two folders is taken from
  // the first.  Inside a folder the exact name comes first; a Windows host does not mind
  // letter case, so the same name in another case in that folder serves too.
  const QString wanted = Cp949ToQString(name);
  for (const AnsiString* folder : {&PlaylistDir, &SysDir, &ImageDir, &VideoDir}) {
    const AnsiString exact = DataPath(*folder, name);
    if (FileExists(exact)) return exact;
    for (const QString& entry : FolderEntries(AppDir + *folder)) {
      if (entry.compare(wanted, Qt::CaseInsensitive) != 0) continue;
      const AnsiString path = DataPath(*folder, QStringToCp949(entry));
      if (FileExists(path)) return path;
    }
  }
  return {};
}

uint8_t TFormMain::RequestByte(int offset) const {
  return offset >= 0 && offset < RequestDataCount() ? HostRx.FrameData[offset] : 0;
}

AnsiString TFormMain::RequestName(int offset, bool* exact) {
  uint8_t field[kNameFieldSize];
  for (int i = 0; i < kNameFieldSize; ++i) field[i] = RequestByte(offset + i);
  const bool whole = StoreWideName(field, kNameFieldSize);
  if (exact) *exact = whole;
  const char* text = reinterpret_cast<const char*>(NameBuffer.data());
  return AnsiString(text, strnlen(text, NameBuffer.size()));
}

void TFormMain::CmdFileListHandler() {
  SaveQueuedFiles();  // what the host lists, reads or deletes is what a save queued holds
  std::vector<AnsiString> paths;
  for (const auto& [folder, name] :
       {std::pair{&PlaylistDir, "main_000.pla"}, std::pair{&PlaylistDir, "book_000.bgp"},
        std::pair{&SysDir, "param000.set"}, std::pair{&SysDir, "nfont_00.fnt"}}) {
    const AnsiString path = DataPath(*folder, name);
    if (FileExists(path)) paths.push_back(path);
  }
  for (const AnsiString* folder : {&ImageDir, &VideoDir}) {
    for (const QString& entry : FolderEntries(AppDir + *folder)) {
      AnsiString name;
      const bool exact = QStringToCp949Exact(entry, name);
      // An upload still arriving (or cut short) is no stored file.
      if (IsPartialUploadName(name)) continue;
      // A name the host could not ask for again (outside the code page, or holding a
      // character a Windows name may not hold) is listed without a name, like an entry that
      // cannot be opened: it still counts.
      paths.push_back(exact && IsBareFileName(name) ? DataPath(*folder, name) : AnsiString());
    }
  }

  const int count = static_cast<int>(paths.size());
  const int first = RequestByte(0) * kEntriesPerPage;
  const int n = std::clamp(count - first, 0, kEntriesPerPage);
  std::vector<uint8_t> reply(5 + kListEntrySize * n, 0);
  PutLittleEndian(reply.data(), static_cast<uint32_t>(count), 2);
  reply[2] = static_cast<uint8_t>(n);
  for (int k = 0; k < n; ++k) {
    const AnsiString& path = paths[first + k];
    uint8_t* entry = reply.data() + 5 + kListEntrySize * k;
    if (path.empty()) continue;
    QFileInfo info(FsPath(path));
    QFile file(FsPath(path));
    // A subfolder or a file that cannot be opened is listed as zero bytes: no size, no name.
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) continue;
    PutLittleEndian(entry, static_cast<uint32_t>(file.size()), 4);
    const WideNameField field = MakeWideNameField(info.fileName());
    std::memcpy(entry + 4, field.data(), std::min<size_t>(field.size(), kNameFieldSize));
  }
  SendFrame(Setup.ComKind, HostRx.FrameAddr, HostRx.FrameCmd, reply.data(),
            static_cast<int>(reply.size()));
}

void TFormMain::CmdFileReadHandler() {
  SaveQueuedFiles();  // what the host lists, reads or deletes is what a save queued holds
  // Each connection reads its own file: another host's read, delete or upload in between
  // changes nothing of it.
  HostTransfer& own = CurrentTransfer();
  own.ReadCount = static_cast<int32_t>(RequestByte(0) | (RequestByte(1) << 8) |
                                       (RequestByte(2) << 16) | (uint32_t{RequestByte(3)} << 24));
  const uint32_t index = RequestByte(4) | (RequestByte(5) << 8) | (RequestByte(6) << 16) |
                         (uint32_t{RequestByte(7)} << 24);
  own.TransferIndex = static_cast<int32_t>(index);
  if (index == 0) {
    // A new read: the file of an earlier one is let go.
    own.FileReadStream.reset();
    bool exact = false;
    const AnsiString name = RequestName(8, &exact);
    // A name the code page cannot hold exactly would find the file of another name.
    if (!exact || !IsBareFileName(name)) {
      own.FileReadPath.clear();
      WriteLog(
          "",
          "File read name refused: " + name + (exact ? "" : " (characters outside code page 949)"),
          kLogRed);
      return;
    }
    own.FileReadPath = ResolveStoredFile(name);
    // The file is opened once, by block 0, and held: later blocks read the same file, so a
    // read never returns a splice of two files that had the name in turn.
    const AnsiString& path = own.FileReadPath;
    if (!path.empty() && FileExists(path)) {
      auto file = std::make_unique<QFile>(FsPath(path));
      if (file->open(QIODevice::ReadOnly)) own.FileReadStream = HoldHostFile(std::move(file));
    }
  }
  // No file, no reply: the host's own time-out tells it.  Nor for the later blocks of a read
  // whose block 0 found none, or after a delete of this connection: the file that comes to
  // have the name since is not the one the read began with.
  if (!own.FileReadStream) return;
  QFile& file = *own.FileReadStream;
  // The size of the open file, not of whatever holds its name now.
  const qint64 size = file.size();
  const qint64 offset = static_cast<qint64>(index) * kReadBlockSize;
  int length = kReadBlockSize;
  if (size % kReadBlockSize != 0 && offset + kReadBlockSize > size) {
    length = static_cast<int>(size % kReadBlockSize);
  }
  // Bytes past the end of the file go as zeros.
  std::vector<uint8_t> reply(6 + length, 0);
  PutLittleEndian(reply.data(), index, 4);
  PutLittleEndian(reply.data() + 4, static_cast<uint32_t>(length), 2);
  if (offset < size) {
    // A block that cannot be read is not answered with zeros in place of the file's bytes.
    const qint64 wanted = std::min<qint64>(length, size - offset);
    if (!file.seek(offset) ||
        file.read(reinterpret_cast<char*>(reply.data() + 6), wanted) != wanted) {
      WriteLog("",
               "File read " + FileNamePart(own.FileReadPath) + " block " + std::to_string(index) +
                   ": " + QStringToCp949(file.errorString()) + " [FAIL]",
               kLogRed);
      return;
    }
  }
  SendFrame(Setup.ComKind, HostRx.FrameAddr, HostRx.FrameCmd, reply.data(),
            static_cast<int>(reply.size()));
}

void TFormMain::CmdFileDeleteHandler() {
  SaveQueuedFiles();  // what the host lists, reads or deletes is what a save queued holds
  const uint8_t n = RequestByte(0);
  std::vector<AnsiString> names;
  for (int k = 0; k < n; ++k) {
    // Name fields past the frame's data read as zeros: an empty name, refused below.  A
    // refused name deletes nothing; the others are deleted all the same, and the reply (the
    // requested count) always goes.
    bool exact = false;
    const AnsiString name = RequestName(1 + kDeleteNameStride * k, &exact);
    if (!exact || !IsBareFileName(name) || IsPartialUploadName(name)) {
      WriteLog("",
               "File delete name refused: " + name +
                   (exact ? "" : " (characters outside code page 949)"),
               kLogRed);
      continue;
    }
    names.push_back(name);
  }
  // The path of the last name resolved becomes this connection's read path; other
  // connections' reads go on.
  HostTransfer& own = CurrentTransfer();
  // This connection's own read under way ends: its file may be among those deleted.
  if (!names.empty()) own.FileReadStream.reset();
  for (const AnsiString& name : names) {
    own.FileReadPath = ResolveStoredFile(name);
    if (own.FileReadPath.empty()) continue;
    QFile::remove(FsPath(own.FileReadPath));
    ForgetCachedFile(own.FileReadPath);
  }
  SendFrame(Setup.ComKind, HostRx.FrameAddr, HostRx.FrameCmd, &n, 1);
}
