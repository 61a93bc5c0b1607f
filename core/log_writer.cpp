// The log writer: one stamped entry to the hidden log memo, to the log window while it is
// open, and with LogAutoSave to the day's log file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "core/form_main.h"
#include "platform/clock.h"
#include "platform/fspath.h"
#include "platform/std_streams.h"
#include "ui/form_log.h"

namespace {

// A file rolls over once its size after a write plus the bytes of that write pass 1 MiB.
constexpr qint64 kLogRollBytes = 1048576;
// The main memo is cleared before an entry once it holds more lines than this.
constexpr int kMemoMaxLines = 500;
constexpr qint64 kPurgeAgeSeconds = 30LL * 24 * 60 * 60;

// Lines the memo holds: every entry adds its own line and the empty line of its CR LF.
int MemoLines(const QTextEdit* memo) {
  return memo->document()->isEmpty() ? 0 : memo->document()->blockCount();
}

// The character format of a colour; the last one made is kept, since nearly every entry
// has the colour of the one before.
const QTextCharFormat& FormatOf(uint32_t colour) {
  static QTextCharFormat format;
  static uint32_t formatColour = 0;
  static bool made = false;
  if (!made || colour != formatColour) {
    format = QTextCharFormat();
    format.setForeground(QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
    formatColour = colour;
    made = true;
  }
  return format;
}

// `count` entries of `entries` as the memo's new last lines, each in its colour and followed
// by the empty line of its CR LF; then caret to the end and the last line scrolled into view.
// Entries of one colour go in as one text whose paragraph separators make the lines, one
// edit in all, so the memo lays out and reports the change once.  A memo that is not shown
// has no caret or scroll position anyone sees: it only takes the text.
void AppendEntries(QTextEdit* memo, const LogEntry* entries, size_t count) {
  if (count == 0) return;
  QTextCursor cursor(memo->document());
  cursor.movePosition(QTextCursor::End);
  cursor.beginEditBlock();
  // The last line is the empty line of the previous entry; the first entry goes below it.
  bool below = !memo->document()->isEmpty();
  QString run;
  for (size_t i = 0; i < count; ++i) {
    if (below) run += QChar::ParagraphSeparator;
    run += entries[i].line;
    run += QChar::ParagraphSeparator;  // the empty line of the entry's own CR LF
    below = true;
    if (i + 1 == count || entries[i + 1].colour != entries[i].colour) {
      cursor.insertText(run, FormatOf(entries[i].colour));
      run.clear();
    }
  }
  cursor.endEditBlock();
  if (!memo->isVisible()) return;
  memo->setTextCursor(cursor);
  memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
}

// The day's log file, kept open between entries: opening, looking up and closing it for
// every entry cost more than the entry itself while a host uploads (one entry per block).
// The file is locked only while an entry is written, as before, so another program that
// holds it locked still only costs that entry's copy.
//
// Whether the file held is still the one at its path (not deleted, renamed or replaced), and
// its size, are looked up again only after something happened in its folder: a file deleted,
// moved, created, or written and closed there.  The kernel queues the folder's change
// notices as each change is made, so one read of that queue per entry (empty while a host
// uploads) stands for the two look-ups per entry.  The entries' own writes notify nothing:
// the file is not closed after them.
class OpenLogFile {
 public:
  OpenLogFile() : notices_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~OpenLogFile() {
    Close();
    if (notices_ >= 0) ::close(notices_);
  }
  OpenLogFile(const OpenLogFile&) = delete;
  OpenLogFile& operator=(const OpenLogFile&) = delete;

  // The descriptor of `path`, opened (and created) when it is not the file held, or when the
  // file held was deleted or renamed meanwhile; -1 when it cannot be opened.  `created`
  // tells whether no file was at the path before.
  int Get(const QString& path, bool& created) {
    created = false;
    if (fd_ >= 0 && path == path_ && (!FolderChanged() || StillNamed())) return fd_;
    Close();
    const QByteArray name = path.toUtf8();
    // Watched before the look-ups, so no change after them goes unnoticed.
    Watch(QFileInfo(path).absolutePath().toUtf8());
    struct stat st {};
    created = ::stat(name.constData(), &st) != 0;
    fd_ = ::open(name.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      path_ = path;
      size_ = ::fstat(fd_, &st) == 0 ? st.st_size : 0;
    }
    return fd_;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
  }
  // The file's size as last looked up, plus the entries written since.
  qint64 Size() const { return size_; }
  // The file's size once `bytes` more were appended to it.
  qint64 Appended(qint64 bytes) { return size_ += bytes; }

 private:
  void Watch(const QByteArray& folder) {
    if (notices_ < 0) return;
    if (watch_ >= 0) inotify_rm_watch(notices_, watch_);
    watch_ = inotify_add_watch(notices_, folder.constData(),
                               IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF);
    Drain();
  }
  // Empties the queue; true when a notice was in it.  A notice that the watch ended (the
  // folder went) or that notices were lost drops the watch: then every entry looks, until
  // the next file opened watches its folder again.
  bool Drain() {
    alignas(inotify_event) char buffer[4096];
    bool any = false;
    for (;;) {
      const ssize_t n = ::read(notices_, buffer, sizeof buffer);
      if (n <= 0) return any;
      any = true;
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_Q_OVERFLOW) || ((event->mask & IN_IGNORED) && event->wd == watch_))
          watch_ = -1;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }
  // True when the folder may have changed since the last look.
  bool FolderChanged() {
    if (watch_ < 0) return true;
    return Drain();
  }
  // The file held is still the one at its path (not deleted, not replaced); takes its size.
  bool StillNamed() {
    struct stat held {
    }, named{};
    if (::fstat(fd_, &held) != 0 || held.st_nlink == 0 ||
        ::stat(path_.toUtf8().constData(), &named) != 0 || named.st_ino != held.st_ino ||
        named.st_dev != held.st_dev)
      return false;
    size_ = held.st_size;
    return true;
  }

  int notices_;     // the folder's change notices (inotify), -1 when the system gives none
  int watch_ = -1;  // the watch on the held file's folder, -1 when there is none
  int fd_ = -1;
  QString path_;
  qint64 size_ = 0;  // the file's size as last looked up, plus the entries written since
};
OpenLogFile openLogFile;

// Writes all of `bytes` at the end of the file under an exclusive lock: 0 when done, else the
// system's error (EWOULDBLOCK: another program holds the lock; a short write counts as a full
// disk).
int AppendLocked(int fd, const std::string& bytes) {
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return errno;
  const ssize_t written = ::write(fd, bytes.data(), bytes.size());
  const int error = written < 0                                     ? errno
                    : written != static_cast<ssize_t>(bytes.size()) ? ENOSPC
                                                                    : 0;
  flock(fd, LOCK_UN);
  return error;
}

// True while an entry is being written to its file: an entry written from inside that step
// (the settings save of a roll-over logs its own failure) goes to the memos only, so it
// cannot reset the counter of the file that is still open.
bool writingLogFile = false;

}  // namespace

AnsiString TFormMain::LogFileName(const AnsiString& date) const {
  return AppDir + WithSeparator(LogDir) + date + "_" + std::to_string(Setup.LogFileCnt) + ".log";
}

namespace {

// Entries held until the settings are read; more than start-up writes, so a runaway writer
// before then cannot grow the memory held.
constexpr size_t kEarlyEntriesKept = 200;

// The entry as the writer puts it out, stamped now.  Prefix and text are cleaned here, so no
// caller's name can forge an entry; the stamp's TAB and the closing CR LF are the writer's own.
LogEntry MakeLogEntry(const AnsiString& prefix, const AnsiString& text, uint32_t colour,
                      bool keepDumpBreaks = false) {
  // The stamp and the day's name are made once per second: entries come much faster while a
  // host uploads.  Fixed "/" and ":" separators, whatever the locale.
  static QDate stampDate;
  static QTime stampTime;
  static AnsiString stamp, today;
  const QDateTime now = Clock::NowToTheSecond();
  const QDate date = now.date();
  const QTime time = now.time();
  if (date != stampDate || time != stampTime || stamp.empty()) {
    stampDate = date;
    stampTime = time;
    stamp = now.toString("MM/dd hh:mm:ss").toStdString();
    today = date.toString("yyyyMMdd").toStdString();
  }
  // A path in the program folder names that folder in code page 949, as the rest of the line.
  const AnsiString shown =
      PrintableLogText(prefix) + " " + PrintableLogText(FolderBytesAsCp949(text), keepDumpBreaks);
  LogEntry entry{"[" + stamp + "]\t" + shown + "\r\n", {}, colour, today};
  // The memo shows the entry without its CR LF, which becomes the empty line.
  entry.line = Cp949ToQString(entry.bytes.substr(0, entry.bytes.size() - 2));
  return entry;
}

}  // namespace

AnsiString PrintableLogText(const AnsiString& text, bool keepDumpBreaks) {
  AnsiString shown = text;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (keepDumpBreaks &&
        std::string_view(shown).substr(i, kLogDumpBreak.size()) == kLogDumpBreak) {
      i += kLogDumpBreak.size() - 1;
      continue;
    }
    const auto byte = static_cast<unsigned char>(shown[i]);
    if (byte < 0x20 || byte == 0x7F) shown[i] = '?';
  }
  return shown;
}

void TFormMain::WriteLog(const AnsiString& prefix, const AnsiString& text, uint32_t colour) {
  FlushDeferredWrites();
  const LogEntry entry = MakeLogEntry(prefix, text, colour);
  ShowLogEntries(&entry, 1);
  SaveLogEntries(&entry, 1);
  // A standard stream given up (by this entry's echo or any line before) is said here, once:
  // the log is where its lines go on.
  if (StdStreamNoticeWaiting()) {
    const std::string notice = TakeStdStreamNotice();
    if (!notice.empty()) WriteLog("", notice, kLogRed);
  }
}

void TFormMain::WriteLogOncePerPass(PassLog& log, const AnsiString& text, uint32_t colour) {
  if (!CountForPass(log, text, colour)) return;
  WriteLog("", text, colour);
  QMetaObject::invokeMethod(
      this,
      [this, &log] {
        const uint64_t count = EndPassForLog(log);
        if (count == 0) return;
        WriteLog("", log.last + " (" + std::to_string(count) + " more since the line before)",
                 log.colour);
      },
      Qt::QueuedConnection);
}

void TFormMain::WriteFatalLog(const QString& text) {
  const AnsiString line = "Fatal error: " + QStringToCp949(text);
  if (QThread::currentThread() == thread()) {
    WriteLog("", line, kLogRed);
    return;
  }
  if (!Setup.LogAutoSave) return;
  const QDateTime now = Clock::NowToTheSecond();
  const std::string entry = "[" + now.toString("MM/dd hh:mm:ss").toStdString() + "]\t " +
                            PrintableLogText(line) + "\r\n\r\n";
  const QByteArray path =
      FsPath(LogFileName(now.date().toString("yyyyMMdd").toStdString())).toUtf8();
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t n = ::write(fd, entry.data(), entry.size());
  ::close(fd);
}

void TFormMain::WriteFrameDump(const AnsiString& dump) {
  FlushDeferredWrites();
  const LogEntry entry = MakeLogEntry("", dump, kLogBlack, true);
  ShowLogEntries(&entry, 1);
  SaveLogEntries(&entry, 1);
}

void TFormMain::WriteLogDeferred(const AnsiString& prefix, const AnsiString& text,
                                 uint32_t colour) {
  if (!DeferWrites) {
    WriteLog(prefix, text, colour);
    return;
  }
  DeferredLogEntries.push_back(MakeLogEntry(prefix, text, colour));
}

void TFormMain::FlushDeferredWrites() {
  HoldWritesPastRead = false;
  if (HeldWritesTimer && HeldWritesTimer->isActive()) HeldWritesTimer->stop();
  FlushHeldBlocks();
  if (DeferredLogEntries.empty()) return;
  // Taken out first: what the writing logs of itself (a failed settings save) comes after.
  const std::vector<LogEntry> entries = std::move(DeferredLogEntries);
  DeferredLogEntries.clear();
  ShowLogEntries(entries.data(), entries.size());
  SaveLogEntries(entries.data(), entries.size());
}

void TFormMain::ShowLogEntries(const LogEntry* entries, size_t count) {
  if (EchoLogToStderr) {
    for (size_t i = 0; i < count; ++i)
      WriteStandardError((entries[i].line + '\n').toLocal8Bit().toStdString());
  }
  try {
    if (LogForm && LogForm->LogMemo()) AppendEntries(LogForm->LogMemo(), entries, count);
    if (RichEditLog) {
      // The 500-line rule as each entry would meet it alone: an entry that finds more than
      // 500 lines clears the memo, so only the entries from the last such one on remain.
      // Each entry adds its own line and the empty line of its CR LF.
      int lines = MemoLines(RichEditLog);
      size_t from = 0;
      bool clear = false;
      for (size_t i = 0; i < count; ++i) {
        if (lines > kMemoMaxLines) {
          clear = true;
          from = i;
          lines = 0;
        }
        lines += 2;
      }
      if (clear) RichEditLog->clear();
      AppendEntries(RichEditLog, entries + from, count - from);
    }
  } catch (...) {
    if (RichEditLog) RichEditLog->clear();
  }
}

void TFormMain::SaveLogEntries(const LogEntry* entries, size_t count) {
  if (!SettingsRead && !Setup.LogAutoSave) {
    // Whether to save is not known yet: LoadSettings writes these once it is.
    for (size_t i = 0; i < count && EarlyLogEntries.size() < kEarlyEntriesKept; ++i)
      EarlyLogEntries.push_back(entries[i]);
    return;
  }
  if (!Setup.LogAutoSave || writingLogFile) return;
  writingLogFile = true;
  int outcome = -1;  // of the last write tried: 0 written, else the system's error
  // Entries of one day that go to one file are written together; a roll-over or a new day
  // ends the run, as each entry alone would have found it.
  for (size_t i = 0; i < count;) {
    const AnsiString& today = entries[i].day;
    if (today != OldLogDate) Setup.LogFileCnt = 1;
    const AnsiString path = LogFileName(today);
    bool created = false;
    const int fd = openLogFile.Get(FsPath(path), created);
    const int openError = fd < 0 ? errno : 0;
    // A new file is a new day or a roll-over: the time to remove old ones.
    if (created) PurgeOldLogs(AppDir + WithSeparator(LogDir));
    std::string bytes;
    bool rolls = false;
    const qint64 before = fd >= 0 ? openLogFile.Size() : 0;
    for (; i < count && entries[i].day == today && !rolls; ++i) {
      // Each entry goes to its file followed by one more CR LF.
      const qint64 n = static_cast<qint64>(entries[i].bytes.size()) + 2;
      bytes += entries[i].bytes;
      bytes += "\r\n";
      rolls = before + static_cast<qint64>(bytes.size()) + n > kLogRollBytes;
    }
    // Locked for this one write: a file that another program holds locked costs these
    // entries' copies in the file, and OldLogDate stays as it was.
    const int error = fd < 0 ? openError : AppendLocked(fd, bytes);
    if (error == EWOULDBLOCK) continue;
    outcome = error;
    if (error != 0) continue;
    openLogFile.Appended(static_cast<qint64>(bytes.size()));
    if (rolls) {
      ++Setup.LogFileCnt;
      openLogFile.Close();
      SaveSettings();  // a failed save is logged by itself; the counter still advances
    }
    OldLogDate = today;
  }
  writingLogFile = false;
  if (outcome >= 0 && WriteProblemsLookedAt) SayLogFileState(outcome);
}

void TFormMain::SayLogFileState(int error) {
  if ((error != 0) == LogFileFailing) return;
  LogFileFailing = error != 0;
  // As a line shows it (a line break in the name would split the line).
  const QString folder = FolderForALine(QFileInfo(FsPath(LogFileName(OldLogDate))).absolutePath());
  const QString line = LogFileFailing ? "Log cannot be written in " + folder + " (" +
                                            QString::fromLocal8Bit(std::strerror(error)) +
                                            "): it is kept in the window's log only, until it can"
                                      : "Log written again in " + folder;
  // In the file system's spelling, which the log's code page may not hold.
  WriteStandardError("zebl-display: " + line.toUtf8().toStdString() + "\n");
  // Its own write fails again, now said; or it is the first entry written again.
  WriteLog("", QStringToCp949(line), LogFileFailing ? kLogRed : kLogBlack);
}

void TFormMain::SaveEarlyLogEntries() {
  SettingsRead = true;
  const std::vector<LogEntry> entries = std::move(EarlyLogEntries);
  EarlyLogEntries.clear();
  SaveLogEntries(entries.data(), entries.size());
}

void TFormMain::PurgeOldLogs(const AnsiString& folder) {
  if (folder.empty() || folder == " ") return;
  const qint64 limit = Clock::Now().toSecsSinceEpoch() - kPurgeAgeSeconds;
  const QDir dir(FsPath(folder));
  const QFileInfoList entries =
      dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& info : entries) {
    if (info.isDir()) continue;  // a link to a folder is listed as a file; it stays
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf('.');
    if (dot < 0 || name.mid(dot).compare(".log", Qt::CaseInsensitive) != 0) continue;
    // File dates count in whole two-second steps.
    qint64 written = info.lastModified().toSecsSinceEpoch();
    written -= written % 2;
    if (limit >= written) QFile::remove(dir.filePath(name));
  }
  CapLogFolder(dir, static_cast<qint64>(Setup.LogFolderLimitMB) * 1024 * 1024);
}

void TFormMain::CapLogFolder(const QDir& dir, qint64 limitBytes) {
  if (limitBytes <= 0) return;
  // The log files, oldest first; the one being written is the newest and stays.
  QFileInfoList logs;
  qint64 total = 0;
  for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                                                 QDir::Time | QDir::Reversed)) {
    if (info.isDir() || !info.fileName().endsWith(".log", Qt::CaseInsensitive)) continue;
    logs.push_back(info);
    total += info.size();
  }
  for (qsizetype i = 0; i + 1 < logs.size() && total > limitBytes; ++i) {
    if (QFile::remove(logs[i].filePath())) total -= logs[i].size();
  }
}
